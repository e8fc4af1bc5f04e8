// Argument decoding of the product's commands. The first byte picks the command, the rest is its
// argument record: JSON when it parses, else a bytes payload. Every call is answered exactly once
// and an error names the command. No program may start and nothing may be written outside a
// private folder: PATH is an empty folder and TMPDIR a fresh one, and the hand-off to an installer
// (which takes no arguments and would run the downloaded file) is left out.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "main/dispatcher.h"
#include "main/speech/tts.h"
#include "main/update/update_session.h"

namespace {

struct Recorder final : shell::Responder {
  int answers = 0;
  bool ok = false;
  std::string text;
  void resolve(std::string json) override {
    ++answers;
    ok = true;
    text = std::move(json);
  }
  void reject(std::string message) override {
    ++answers;
    text = std::move(message);
  }
};

struct FakeCore final : shell::AppCore {
  std::shared_ptr<void> session = std::make_shared<fomel::update::UpdateSession>();
  std::shared_ptr<void> speech = std::make_shared<fomel::speech::SpeechQueue>();
  void emit(std::string_view, std::string_view payload) override {
    FUZZ_CHECK(nlohmann::json::accept(payload));
  }
  bool request_exit(int) override { fuzz::fail("a command asked the application to end"); }
  [[noreturn]] void exit_process(int) override { fuzz::fail("a command ended the process"); }
  std::shared_ptr<void> state(std::type_index type) override {
    if (type == typeid(fomel::update::UpdateSession)) return session;
    return type == typeid(fomel::speech::SpeechQueue) ? speech : nullptr;
  }
  bool downloads_under_way() override { return false; }
};

constexpr std::string_view kCommands[] = {"tts_available", "tts_speak", "tts_stop",
                                          "fomel_update_begin", "fomel_update_chunk"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char empty_path[] = "/tmp/fomel-fuzz-path-XXXXXX";
  static char tmpdir[] = "/tmp/fomel-fuzz-tmp-XXXXXX";
  if (!mkdtemp(empty_path) || !mkdtemp(tmpdir)) fuzz::fail("no private folders");
  setenv("PATH", empty_path, 1);
  setenv("TMPDIR", tmpdir, 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(empty_path, ignored);
    std::filesystem::remove_all(tmpdir, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view command = kCommands[data[0] % std::size(kCommands)];
  const std::string_view rest = fuzz::text(data + 1, size - 1);
  auto parsed = nlohmann::json::parse(rest, nullptr, false);
  const bool bytes = parsed.is_discarded();
  const shell::JsonArgs args = bytes ? shell::JsonArgs(std::string(rest)) : shell::JsonArgs(parsed);

  static const auto core = std::make_shared<FakeCore>();
  auto recorder = std::make_shared<Recorder>();
  shell::CommandCall call{command,   args,    "main", "main", shell::AppHandle(core),
                          *recorder, recorder};
  FUZZ_CHECK(fomel::dispatch(call));
  // With no program on PATH the speech probe cannot start, so even the speech commands answer
  // before the dispatcher returns.
  FUZZ_CHECK(recorder->answers == 1);
  if (recorder->ok) {
    FUZZ_CHECK(nlohmann::json::accept(recorder->text));
  } else {
    FUZZ_CHECK(!recorder->text.empty());
    // Decoding errors name the key and the command they belong to.
    if (recorder->text.starts_with("invalid args `")) {
      FUZZ_CHECK(recorder->text.find("` for command `" + std::string(command) + "`: ") !=
                 std::string::npos);
    }
  }
  return 0;
}
