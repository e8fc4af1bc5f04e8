// The shell process's script engine: the collector settings, and plain base64 decoded by the
// engine into a buffer kept for the next piece. No display is needed: the values live in a bare
// script context, as script messages do in WebKit's.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/runtime/jsc_args.h"
#include "shell/runtime/script_collector.h"

namespace {

using shell::GObjectPtr;
using shell::JscArgs;

// The settings go in before any context exists, as App::run applies them.
bool tuned = false;
struct TunedEngine : ::testing::Environment {
  void SetUp() override { tuned = shell::tune_script_collector(); }
};
[[maybe_unused]] auto* const kTuned = ::testing::AddGlobalTestEnvironment(new TunedEngine);

TEST(ScriptCollector, TheEngineTakesBothSettings) {
  EXPECT_TRUE(tuned);
  gboolean generational = TRUE;
  guint cycle = 0;
  ASSERT_TRUE(jsc_options_get_boolean("useGenerationalGC", &generational));
  ASSERT_TRUE(jsc_options_get_uint("gcMaxHeapSize", &cycle));
  EXPECT_FALSE(generational);
  EXPECT_EQ(cycle, shell::kCollectionCycleBytes);
  // Later calls change nothing and report the first outcome.
  EXPECT_EQ(shell::tune_script_collector(), tuned);
}

class PlainBase64 : public ::testing::Test {
 protected:
  GObjectPtr<JSCContext> context_{jsc_context_new()};

  // A record {data: <script expression>}.
  GObjectPtr<JSCValue> record(const std::string& expression) {
    GObjectPtr<JSCValue> value(
        jsc_context_evaluate(context_.get(), ("({ data: " + expression + " })").c_str(), -1));
    EXPECT_TRUE(value && jsc_value_is_object(value.get()));
    return value;
  }

  static std::string text(const shell::SharedBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data.data()), bytes.data.size()};
  }
};

TEST_F(PlainBase64, DecodesWhatTheEngineTakesAndRefusesTheRest) {
  struct Case {
    const char* expression;
    std::optional<std::string> bytes;  // nullopt: left to the full rules
  } cases[] = {
      {"'aGVsbG8='", "hello"},
      {"'aGVs bG8'", "hello"},
      {"'\\taGVs\\r\\nbG8=\\n'", "hello"},
      {"'QR'", "A"},
      {"''", ""},
      {"'aGVsbG8=garbage!'", std::nullopt},
      {"'QQ==QUJD'", std::nullopt},
      {"'QUJD='", std::nullopt},
      {"'Q'", std::nullopt},
      {"'aGVsbG8*'", std::nullopt},
      {"'aGVs\\fbG8'", std::nullopt},
      {"'aGVs\\u00e9bG8'", std::nullopt},
      {"12", std::nullopt},
      {"undefined", std::nullopt},
      {"['aGVsbG8=']", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const auto value = record(c.expression);
    const JscArgs args(value.get(), false);
    const auto decoded = args.plain_base64("data");
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
    if (decoded) {
      EXPECT_EQ(text(*decoded), *c.bytes);
    }
    EXPECT_FALSE(args.plain_base64("other").has_value());
  }
}

TEST_F(PlainBase64, APieceStillHeldKeepsItsBytesWhileTheNextDecodes) {
  const auto hello = record("'aGVsbG8='");
  const auto world = record("'d29ybGQ='");
  const JscArgs first_args(hello.get(), false), second_args(world.get(), false);

  auto first = first_args.plain_base64("data");
  ASSERT_TRUE(first);
  const std::uint8_t* kept = first->data.data();
  auto second = second_args.plain_base64("data");
  ASSERT_TRUE(second);
  EXPECT_EQ(text(*first), "hello");
  EXPECT_EQ(text(*second), "world");
  EXPECT_NE(second->data.data(), kept);

  // Once both are let go, the next piece lands in the kept buffer again.
  first.reset();
  second.reset();
  auto third = second_args.plain_base64("data");
  ASSERT_TRUE(third);
  EXPECT_EQ(text(*third), "world");
  EXPECT_EQ(third->data.data(), kept);
}

TEST_F(PlainBase64, PiecesOfEverySizeDecodeWhole) {
  // Growing pieces replace the kept buffer; one above the limit for keeping gets its own.
  for (const int size : {3, 1000, 1 << 20, (1 << 20) + 1, 9 << 20, 5}) {
    SCOPED_TRACE(size);
    const std::string make = "(() => { const b = new Uint8Array(" + std::to_string(size) +
                             "); for (let i = 0; i < b.length; i++) b[i] = (i * 7 + 3) & 255;"
                             " return b.toBase64(); })()";
    const auto value = record(make);
    const JscArgs args(value.get(), false);
    const auto decoded = args.plain_base64("data");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->data.size(), static_cast<std::size_t>(size));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < decoded->data.size(); ++i) {
      wrong += decoded->data[i] != static_cast<std::uint8_t>((i * 7 + 3) & 255);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(PlainBase64Context, GoesAfterTheLastHolderOnceTheDecoderIsIdle) {
  // WebKit drops its script context after some seconds without messages; what the decoder keeps
  // must not keep the context, and with it the heap, alive past its idle release.
  bool finalized = false;
  JSCContext* context = jsc_context_new();
  g_object_weak_ref(
      G_OBJECT(context), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
      &finalized);
  {
    GObjectPtr<JSCValue> value(jsc_context_evaluate(context, "({ data: 'aGVsbG8=' })", -1));
    const JscArgs args(value.get(), false);
    for (int i = 0; i < 2; ++i) {
      const auto decoded = args.plain_base64("data");
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->data.size(), 5u);
    }
  }
  g_object_unref(context);
  // The release is a timeout on the default main context; the guard only ends a broken run.
  bool gave_up = false;
  const guint guard = g_timeout_add_seconds(
      20,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &gave_up);
  while (!finalized && !gave_up) g_main_context_iteration(nullptr, TRUE);
  if (!gave_up) g_source_remove(guard);
  EXPECT_TRUE(finalized);
}

}  // namespace
