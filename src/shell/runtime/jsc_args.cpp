#include "shell/runtime/jsc_args.h"

#include <nlohmann/json.hpp>
#include <string>

namespace shell {
namespace {

// Runs in the UI process's script context of the message, where no page code runs. Form feed is
// the one blank that the engine skips and plain base64 does not; everything the engine refuses
// (and every engine without the decoder) gives null.
constexpr const char* kPlainBase64 = R"((function (record, key) {
  'use strict';
  const text = record[key];
  if (typeof text !== 'string' || text.includes('\f')) return null;
  try {
    return Uint8Array.fromBase64(text, { lastChunkHandling: 'loose' });
  } catch (e) {
    return null;
  }
}))";

constexpr const char* kPlainBase64Key = "shell-plain-base64";

// The decoder function, compiled once per script context.
JSCValue* plain_base64_function(JSCContext* context) {
  if (auto* cached =
          static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kPlainBase64Key))) {
    return cached;
  }
  JSCValue* function = jsc_context_evaluate(context, kPlainBase64, -1);
  if (!function || !jsc_value_is_function(function)) {
    if (function) g_object_unref(function);
    jsc_context_clear_exception(context);
    return nullptr;
  }
  g_object_set_data_full(G_OBJECT(context), kPlainBase64Key, function, g_object_unref);
  return function;
}

}  // namespace

JscArgs::JscArgs(JSCValue* value, bool bytes)
    : value_(value ? JSC_VALUE(g_object_ref(value)) : nullptr),
      bytes_(bytes && value && jsc_value_is_string(value)) {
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
  return nlohmann::json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
}

std::optional<SharedBytes> JscArgs::plain_base64(std::string_view key) const {
  JSCValue* record = value_.get();
  if (bytes_ || !record || !jsc_value_is_object(record) || jsc_value_is_array(record)) {
    return std::nullopt;
  }
  JSCContext* context = jsc_value_get_context(record);
  JSCValue* function = plain_base64_function(context);
  if (!function) return std::nullopt;
  const std::string name(key);
  GObjectPtr<JSCValue> result(jsc_value_function_call(function, JSC_TYPE_VALUE, record,
                                                      G_TYPE_STRING, name.c_str(), G_TYPE_NONE));
  jsc_context_clear_exception(context);
  if (!result || !jsc_value_is_typed_array(result.get())) return std::nullopt;
  gsize length = 0;
  const auto* data =
      static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(result.get(), &length));
  std::shared_ptr<const void> owner(g_object_ref(result.get()), g_object_unref);
  return SharedBytes{{data, length}, std::move(owner)};
}

}  // namespace shell
