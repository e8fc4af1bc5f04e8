#pragma once
// An argument record read straight from the JavaScriptCore value that a call carried: values
// are converted only when a command asks for them, so a large string is copied once.

#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "shell/runtime/command_call.h"
#include "shell/runtime/gobject_ptr.h"

namespace shell {

// The text of a string value as UTF-8, every lone surrogate written as U+FFFD and NUL characters
// kept; empty for any other value.
std::string string_text(JSCValue* value);

class JscArgs final : public ArgRecord {
 public:
  // `value` may be null (no arguments). `bytes`: the page sent bytes, carried as a string of
  // char codes 0 to 255. `bigints`: the keys whose value the page gave as a BigInt, which arrive
  // as undefined.
  JscArgs(JSCValue* value, bool bytes, std::vector<std::string> bigints = {});
  // A member or element `depth` levels below the record (which is level 1). Below
  // kMaxRecordDepth (record_json.h) nothing more is read: arrays and objects there are absent.
  // The private world sends no record that deep; only a web process that went around it could,
  // and then no reader of the record (a menu's items, say) follows it down without end.
  JscArgs(JSCValue* value, std::size_t depth);

  bool is_bytes() const override { return bytes_; }
  std::span<const std::uint8_t> bytes() const override;
  ArgValue::Kind kind() const override;
  std::optional<ArgValue> get(std::string_view key) const override;
  std::size_t size() const override;
  std::optional<ArgValue> at(std::size_t index) const override;
  std::optional<std::vector<double>> numbers() const override;
  std::optional<std::string> json_text(std::string_view key) const override;
  std::optional<SharedBytes> plain_base64(std::string_view key) const override;

 private:
  // The record's value when it is an object other than an array, else null.
  JSCValue* object() const;
  // `v` as the decoder sees it; nullopt for what JSON leaves out (undefined, a function).
  std::optional<ArgValue> value_of(JSCValue* v) const;

  GObjectPtr<JSCValue> value_;
  bool bytes_ = false;
  std::vector<std::string> bigints_;
  std::string byte_payload_;
  mutable std::optional<std::size_t> length_;  // of an array, read once
  std::size_t depth_ = 1;
};

}  // namespace shell
