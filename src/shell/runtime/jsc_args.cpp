#include "shell/runtime/jsc_args.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/runtime/record_json.h"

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

// The elements [from, from + count) of a typed array as numbers; nullopt past the end and for
// the BigInt arrays, which hold no numbers.
std::optional<std::vector<double>> typed_elements(JSCValue* array, std::size_t from,
                                                  std::size_t count) {
  const std::size_t length = jsc_value_typed_array_get_length(array);
  if (from > length || count > length - from) return std::nullopt;
  const void* data = jsc_value_typed_array_get_data(array, nullptr);
  if (!data && length) return std::nullopt;
  std::vector<double> out(count);
  auto read = [&]<typename T>(T) {
    const T* elements = static_cast<const T*>(data) + from;
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(elements[i]);
    return std::optional<std::vector<double>>(std::move(out));
  };
  switch (jsc_value_typed_array_get_type(array)) {
    case JSC_TYPED_ARRAY_INT8:
      return read(std::int8_t{});
    case JSC_TYPED_ARRAY_UINT8:
    case JSC_TYPED_ARRAY_UINT8_CLAMPED:
      return read(std::uint8_t{});
    case JSC_TYPED_ARRAY_INT16:
      return read(std::int16_t{});
    case JSC_TYPED_ARRAY_UINT16:
      return read(std::uint16_t{});
    case JSC_TYPED_ARRAY_INT32:
      return read(std::int32_t{});
    case JSC_TYPED_ARRAY_UINT32:
      return read(std::uint32_t{});
    case JSC_TYPED_ARRAY_FLOAT32:
      return read(float{});
    case JSC_TYPED_ARRAY_FLOAT64:
      return read(double{});
    default:
      return std::nullopt;
  }
}

// Reads JSON text that is one flat array of numbers straight into `numbers`; anything else stops
// the reading.
struct NumberList final : nlohmann::json_sax<nlohmann::json> {
  std::vector<double> numbers;
  int depth = 0;
  bool whole = false;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t n) override { return add(static_cast<double>(n)); }
  bool number_unsigned(number_unsigned_t n) override { return add(static_cast<double>(n)); }
  bool number_float(number_float_t n, const string_t&) override { return add(n); }
  bool string(string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return depth++ == 0; }
  bool end_array() override { return whole = --depth == 0; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool add(double n) {
    if (depth != 1) return false;
    numbers.push_back(n);
    return true;
  }
};

// `text` as a canonical array index ("0", "17", not "017" or "1e1").
std::optional<std::size_t> index_of(std::string_view text) {
  if (text.empty() || text.size() > 15 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// How many UTF-16 code units the UTF-8 text `text` takes: one per character, two for one beyond
// the Basic Multilingual Plane.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) != 0x80) ++units;
    if (byte >= 0xf0) ++units;
  }
  return units;
}

// The string's UTF-8 as the engine converts it; nullopt when it has no text.
std::optional<std::string> engine_text(JSCValue* value) {
  GBytesPtr text(jsc_value_to_string_as_bytes(value));
  if (!text) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(text.get(), &size));
  return std::string(data ? data : "", size);
}

}  // namespace

std::string string_text(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return {};
  std::string text = engine_text(value).value_or(std::string());
  // The engine's conversion ends the text at its first lone surrogate (WebKitGTK 2.50), and says
  // nothing: a text of fewer code units than the string has was cut, and is converted again
  // from the string's well-formed copy, which has U+FFFD in their place.
  if (utf16_units(text) == static_cast<std::size_t>(number_property(value, "length"))) {
    return text;
  }
  GObjectPtr<JSCValue> whole(jsc_value_object_invoke_method(value, "toWellFormed", G_TYPE_NONE));
  JSCContext* context = jsc_value_get_context(value);
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  if (whole && jsc_value_is_string(whole.get())) {
    if (auto again = engine_text(whole.get())) return std::move(*again);
  }
  return text;
}

JscArgs::JscArgs(JSCValue* value, bool bytes, std::vector<std::string> bigints)
    : value_(value ? JSC_VALUE(g_object_ref(value)) : nullptr),
      bytes_(bytes && value && jsc_value_is_string(value)),
      bigints_(std::move(bigints)) {
  if (!bytes_) return;
  // The string arrives as UTF-8; every char code is below 256, so each is one or two bytes.
  GBytesPtr text(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* in = static_cast<const unsigned char*>(g_bytes_get_data(text.get(), &size));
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
}

JscArgs::JscArgs(JSCValue* value, std::size_t depth)
    : value_(value ? JSC_VALUE(g_object_ref(value)) : nullptr), depth_(depth) {}

std::span<const std::uint8_t> JscArgs::bytes() const {
  if (!bytes_) return {};
  return {reinterpret_cast<const std::uint8_t*>(byte_payload_.data()), byte_payload_.size()};
}

JSCValue* JscArgs::object() const {
  JSCValue* record = value_.get();
  if (bytes_ || !record || !jsc_value_is_object(record) || jsc_value_is_array(record)) {
    return nullptr;
  }
  return record;
}

std::optional<ArgValue> JscArgs::value_of(JSCValue* v) const {
  // Records arrive as plain structured clones: a function can only be inherited from the
  // prototype, and undefined is what JSON leaves out.
  if (!v || jsc_value_is_undefined(v) || jsc_value_is_function(v)) return std::nullopt;
  ArgValue out;
  if (jsc_value_is_null(v)) {
    out.kind = ArgValue::Kind::Null;
  } else if (jsc_value_is_boolean(v)) {
    out.kind = ArgValue::Kind::Bool;
    out.boolean = jsc_value_to_boolean(v);
  } else if (jsc_value_is_number(v)) {
    // NaN and the infinities are null in JSON, and so they are here.
    const double n = jsc_value_to_double(v);
    if (std::isfinite(n)) {
      out.kind = ArgValue::Kind::Number;
      out.number = n;
    }
  } else if (jsc_value_is_string(v)) {
    out.kind = ArgValue::Kind::String;
    out.string = string_text(v);
  } else {
    if (depth_ >= kMaxRecordDepth) return std::nullopt;
    out.kind = jsc_value_is_array(v) ? ArgValue::Kind::Array : ArgValue::Kind::Object;
    out.nested = std::make_shared<JscArgs>(v, depth_ + 1);
  }
  return out;
}

ArgValue::Kind JscArgs::kind() const {
  JSCValue* v = value_.get();
  if (bytes_ || !v || jsc_value_is_undefined(v) || jsc_value_is_null(v))
    return ArgValue::Kind::Null;
  if (jsc_value_is_boolean(v)) return ArgValue::Kind::Bool;
  if (jsc_value_is_number(v)) return ArgValue::Kind::Number;
  if (jsc_value_is_string(v)) return ArgValue::Kind::String;
  if (jsc_value_is_array(v)) return ArgValue::Kind::Array;
  // A function has no JSON form: JSON text would carry no record at all.
  if (jsc_value_is_function(v)) return ArgValue::Kind::Null;
  return ArgValue::Kind::Object;
}

std::optional<ArgValue> JscArgs::get(std::string_view key) const {
  JSCValue* record = object();
  if (!record) return std::nullopt;
  const std::string name(key);
  if (std::find(bigints_.begin(), bigints_.end(), name) != bigints_.end()) {
    ArgValue out;
    out.kind = ArgValue::Kind::BigInt;
    return out;
  }
  // A typed array's elements are read from its buffer, not one script value each.
  if (jsc_value_is_typed_array(record)) {
    const auto index = index_of(key);
    const auto n = index ? typed_elements(record, *index, 1) : std::nullopt;
    if (n) {
      // JSON writes NaN and the infinities as null.
      ArgValue out;
      if (std::isfinite(n->front())) out.kind = ArgValue::Kind::Number, out.number = n->front();
      return out;
    }
    if (index) return std::nullopt;
  }
  if (!jsc_value_object_has_property(record, name.c_str())) return std::nullopt;
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(record, name.c_str()));
  return value_of(v.get());
}

std::size_t JscArgs::size() const {
  JSCValue* v = value_.get();
  if (bytes_ || !v || !jsc_value_is_object(v)) return 0;
  if (jsc_value_is_array(v)) {
    if (!length_) {
      GObjectPtr<JSCValue> length(jsc_value_object_get_property(v, "length"));
      length_ = length && jsc_value_is_number(length.get())
                    ? static_cast<std::size_t>(jsc_value_to_double(length.get()))
                    : 0;
    }
    return *length_;
  }
  if (jsc_value_is_typed_array(v)) return jsc_value_typed_array_get_length(v);
  // The members that JSON would keep.
  GStrvPtr names(jsc_value_object_enumerate_properties(v));
  std::size_t count = 0;
  for (char** name = names.get(); name && *name; ++name) {
    GObjectPtr<JSCValue> member(jsc_value_object_get_property(v, *name));
    if (value_of(member.get())) ++count;
  }
  return count;
}

std::optional<ArgValue> JscArgs::at(std::size_t index) const {
  JSCValue* v = value_.get();
  if (bytes_ || !v || !jsc_value_is_array(v) || index >= size()) return std::nullopt;
  GObjectPtr<JSCValue> element(
      jsc_value_object_get_property_at_index(v, static_cast<guint>(index)));
  // JSON writes a hole, undefined or a function in an array as null.
  if (auto out = value_of(element.get())) return out;
  return ArgValue{};
}

std::optional<std::vector<double>> JscArgs::numbers() const {
  JSCValue* v = value_.get();
  if (bytes_ || !v || !jsc_value_is_object(v)) return std::nullopt;
  if (jsc_value_is_typed_array(v)) {
    auto all = typed_elements(v, 0, jsc_value_typed_array_get_length(v));
    if (!all || !std::all_of(all->begin(), all->end(), [](double n) { return std::isfinite(n); })) {
      return std::nullopt;
    }
    return all;
  }
  if (!jsc_value_is_array(v)) return ArgRecord::numbers();
  // One script value per element costs an object each; the engine's JSON writer reads the whole
  // array in one pass, and JSON holds what the decoder may see of it.
  GCharPtr text(jsc_value_to_json(v, 0));
  JSCContext* context = jsc_value_get_context(v);
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  if (!text) return std::nullopt;
  NumberList list;
  if (!nlohmann::json::sax_parse(text.get(), &list) || !list.whole) return std::nullopt;
  return std::move(list.numbers);
}

std::optional<std::string> JscArgs::json_text(std::string_view key) const {
  JSCValue* record = object();
  if (!record) return std::nullopt;
  const std::string name(key);
  if (std::find(bigints_.begin(), bigints_.end(), name) != bigints_.end()) return std::nullopt;
  if (!jsc_value_object_has_property(record, name.c_str())) return std::nullopt;
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(record, name.c_str()));
  if (!value_of(v.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_json(v.get(), 0));
  // The engine refuses what has no JSON form (a BigInt inside, a cycle) with an exception.
  JSCContext* context = jsc_value_get_context(v.get());
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  if (!text) return std::nullopt;
  return std::string(text.get());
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
