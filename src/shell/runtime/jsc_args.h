#pragma once
// An argument record read straight from the JavaScriptCore value that a call carried: values
// are converted only when a command asks for them, so a large string is copied once.

#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "shell/runtime/command_call.h"
#include "shell/runtime/gobject_ptr.h"

namespace shell {

class JscArgs final : public ArgRecord {
 public:
  // `value` may be null (no arguments). `bytes`: the page sent bytes, carried as a string of
  // char codes 0 to 255. `bigints`: the keys whose value the page gave as a BigInt, which arrive
  // as undefined.
  JscArgs(JSCValue* value, bool bytes, std::vector<std::string> bigints = {});

  bool is_bytes() const override { return bytes_; }
  std::span<const std::uint8_t> bytes() const override;
  std::optional<ArgValue> get(std::string_view key) const override;
  nlohmann::json to_json() const override;
  std::optional<SharedBytes> plain_base64(std::string_view key) const override;

 private:
  GObjectPtr<JSCValue> value_;
  bool bytes_ = false;
  std::vector<std::string> bigints_;
  std::string byte_payload_;
};

}  // namespace shell
