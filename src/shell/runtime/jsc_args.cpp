#include "shell/runtime/jsc_args.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace shell {
namespace {

// Plain base64 is decoded by the engine's Uint8Array.prototype.setFromBase64 with loose handling
// of the last group, called straight from here: no script of ours runs per call, so nothing is
// compiled however many pieces arrive. The bytes land in one buffer per script context, kept for
// the next call, so a stream of pieces leaves no decoded array per piece for the collector; a call
// that comes while the kept buffer is still lent out gets one of its own. A buffer with room for
// every symbol makes the decoder read the whole text, as Uint8Array.fromBase64 would.
//
// A script value holds its context, so values kept on the context keep it, and its whole heap,
// alive. WebKit lets its context go after some seconds without messages; the kept values are
// dropped a second after the last call, well before, and with them the buffer.
constexpr const char* kPlainBase64Key = "shell-plain-base64";
// Larger pieces get a buffer of their own rather than one kept between calls.
constexpr gsize kKeptBufferLimit = 8u << 20;
constexpr guint kKeptForMs = 1000;

struct PlainBase64 {
  GObjectPtr<JSCValue> options;  // { lastChunkHandling: 'loose' }, or null
  GObjectPtr<JSCValue> kept;     // Uint8Array, or null
  gsize kept_room = 0;
  std::weak_ptr<const void> lent;
  guint release = 0;  // the pending timeout that drops the values above

  ~PlainBase64() {
    if (release) g_source_remove(release);
  }
  // Keeps the values for another kKeptForMs from now.
  void touch() {
    if (release) g_source_remove(release);
    release = g_timeout_add(
        kKeptForMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<PlainBase64*>(data);
          self->release = 0;
          self->kept.reset();
          self->kept_room = 0;
          self->options.reset();
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

// The decoder state of a script context; null when the engine has no setFromBase64.
PlainBase64* plain_base64_state(JSCContext* context) {
  auto* state = static_cast<PlainBase64*>(g_object_get_data(G_OBJECT(context), kPlainBase64Key));
  if (!state) {
    GObjectPtr<JSCValue> probe(jsc_context_evaluate(
        context, "typeof Uint8Array.prototype.setFromBase64 === 'function'", -1));
    jsc_context_clear_exception(context);
    if (!probe || !jsc_value_to_boolean(probe.get())) return nullptr;
    state = new PlainBase64;
    g_object_set_data_full(G_OBJECT(context), kPlainBase64Key, state,
                           [](gpointer p) { delete static_cast<PlainBase64*>(p); });
  }
  if (!state->options) {
    state->options.reset(jsc_value_new_from_json(context, R"({"lastChunkHandling":"loose"})"));
    if (!state->options) return nullptr;
  }
  state->touch();
  return state;
}

// A number property of `object`, or -1.
double number_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
  return v && jsc_value_is_number(v.get()) ? jsc_value_to_double(v.get()) : -1;
}

}  // namespace

JscArgs::JscArgs(JSCValue* value, bool bytes, std::vector<std::string> bigints)
    : value_(value ? JSC_VALUE(g_object_ref(value)) : nullptr),
      bytes_(bytes && value && jsc_value_is_string(value)),
      bigints_(std::move(bigints)) {
  if (!bytes_) return;
  // The string arrives as UTF-8; every char code is below 256, so each is one or two bytes.
  GBytes* text = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* in = static_cast<const unsigned char*>(g_bytes_get_data(text, &size));
  byte_payload_.reserve(size);
  for (gsize i = 0; i < size; ++i) {
    const unsigned char c = in[i];
    if (c < 0x80) {
      byte_payload_.push_back(static_cast<char>(c));
    } else if ((c == 0xc2 || c == 0xc3) && i + 1 < size) {
      byte_payload_.push_back(static_cast<char>(((c & 0x03) << 6) | (in[++i] & 0x3f)));
    } else {
      // Not a byte string after all: refuse it as bytes rather than guess.
      byte_payload_.clear();
      bytes_ = false;
      break;
    }
  }
  g_bytes_unref(text);
}

std::span<const std::uint8_t> JscArgs::bytes() const {
  if (!bytes_) return {};
  return {reinterpret_cast<const std::uint8_t*>(byte_payload_.data()), byte_payload_.size()};
}

std::optional<ArgValue> JscArgs::get(std::string_view key) const {
  JSCValue* record = value_.get();
  if (bytes_ || !record || !jsc_value_is_object(record) || jsc_value_is_array(record)) {
    return std::nullopt;
  }
  const std::string name(key);
  if (std::find(bigints_.begin(), bigints_.end(), name) != bigints_.end()) {
    ArgValue out;
    out.kind = ArgValue::Kind::BigInt;
    return out;
  }
  if (!jsc_value_object_has_property(record, name.c_str())) return std::nullopt;
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(record, name.c_str()));
  // Records arrive as plain structured clones: a function can only be inherited from the
  // prototype, and undefined is what JSON leaves out.
  if (!v || jsc_value_is_undefined(v.get()) || jsc_value_is_function(v.get())) return std::nullopt;
  ArgValue out;
  if (jsc_value_is_null(v.get())) {
    out.kind = ArgValue::Kind::Null;
  } else if (jsc_value_is_boolean(v.get())) {
    out.kind = ArgValue::Kind::Bool;
    out.boolean = jsc_value_to_boolean(v.get());
  } else if (jsc_value_is_number(v.get())) {
    out.kind = ArgValue::Kind::Number;
    out.number = jsc_value_to_double(v.get());
  } else if (jsc_value_is_string(v.get())) {
    out.kind = ArgValue::Kind::String;
    // As bytes: a C string would end at the first NUL of the text.
    if (GBytes* text = jsc_value_to_string_as_bytes(v.get())) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(text, &size));
      out.string.assign(data ? data : "", size);
      g_bytes_unref(text);
    }
  } else if (jsc_value_is_array(v.get())) {
    out.kind = ArgValue::Kind::Array;
  } else {
    out.kind = ArgValue::Kind::Object;
  }
  return out;
}

nlohmann::json JscArgs::to_json() const {
  if (bytes_) {
    nlohmann::json array = nlohmann::json::array();
    for (std::uint8_t b : bytes()) array.push_back(b);
    return array;
  }
  if (!value_ || jsc_value_is_undefined(value_.get())) return nullptr;
  GCharPtr text(jsc_value_to_json(value_.get(), 0));
  if (!text) return nullptr;
  nlohmann::json record = nlohmann::json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
  // A BigInt has no JSON form; it stands as a binary value, which no JSON text can give.
  if (record.is_object()) {
    for (const std::string& key : bigints_) record[key] = nlohmann::json::binary({});
  }
  return record;
}

std::optional<SharedBytes> JscArgs::plain_base64(std::string_view key) const {
  JSCValue* record = value_.get();
  if (bytes_ || !record || !jsc_value_is_object(record) || jsc_value_is_array(record)) {
    return std::nullopt;
  }
  JSCContext* context = jsc_value_get_context(record);
  PlainBase64* state = plain_base64_state(context);
  if (!state) return std::nullopt;
  const std::string name(key);
  GObjectPtr<JSCValue> text(jsc_value_object_get_property(record, name.c_str()));
  if (!text || !jsc_value_is_string(text.get())) return std::nullopt;
  // Form feed is the one blank that the engine skips and plain base64 does not.
  GObjectPtr<JSCValue> has_form_feed(
      jsc_value_object_invoke_method(text.get(), "includes", G_TYPE_STRING, "\f", G_TYPE_NONE));
  jsc_context_clear_exception(context);
  if (!has_form_feed || !jsc_value_is_boolean(has_form_feed.get()) ||
      jsc_value_to_boolean(has_form_feed.get())) {
    return std::nullopt;
  }
  const double symbols = number_property(text.get(), "length");
  if (symbols < 0) return std::nullopt;
  const gsize room = (static_cast<gsize>(symbols) + 3) / 4 * 3;

  const bool reuse = state->lent.expired() && room <= kKeptBufferLimit;
  GObjectPtr<JSCValue> target;
  if (reuse && state->kept && state->kept_room >= room) {
    target.reset(JSC_VALUE(g_object_ref(state->kept.get())));
  } else {
    target.reset(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, room));
    if (!target) return std::nullopt;
    if (reuse) {
      state->kept.reset(JSC_VALUE(g_object_ref(target.get())));
      state->kept_room = room;
    }
  }
  GObjectPtr<JSCValue> counts(
      jsc_value_object_invoke_method(target.get(), "setFromBase64", JSC_TYPE_VALUE, text.get(),
                                     JSC_TYPE_VALUE, state->options.get(), G_TYPE_NONE));
  // The engine refuses with an exception: another character, text after the padding, a last
  // group of one symbol.
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    return std::nullopt;
  }
  if (!counts || !jsc_value_is_object(counts.get())) return std::nullopt;
  const double read = number_property(counts.get(), "read");
  const double written = number_property(counts.get(), "written");
  if (read != symbols || written < 0 || written > static_cast<double>(room)) return std::nullopt;
  gsize length = 0;
  const auto* data =
      static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(target.get(), &length));
  std::shared_ptr<const void> owner(target.release(), g_object_unref);
  if (reuse) state->lent = owner;
  return SharedBytes{{data, static_cast<std::size_t>(written)}, std::move(owner)};
}

}  // namespace shell
