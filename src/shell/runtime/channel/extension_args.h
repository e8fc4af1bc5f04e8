#pragma once
// The record of a call that came through the runtime's web-process extension: JSON text, with
// long texts beside it. A long text that is canonical base64 (padded, no blanks, no stray bits,
// as btoa writes it) came decoded by the page's engine, so the bytes are handed over as they are
// and the text is written back only when a command asks for it; being canonical, it comes out as
// the page sent it.

#include <map>
#include <string>
#include <string_view>

#include "shell/runtime/command_call.h"

namespace shell {

class ExtensionArgs final : public ArgRecord {
 public:
  // `record` holds null under each key of `decoded`.
  ExtensionArgs(nlohmann::json&& record, std::map<std::string, SharedBytes, std::less<>> decoded);

  bool is_bytes() const override { return false; }
  std::span<const std::uint8_t> bytes() const override { return {}; }
  ArgValue::Kind kind() const override { return json_.kind(); }
  std::optional<ArgValue> get(std::string_view key) const override;
  std::size_t size() const override { return json_.size(); }
  std::optional<ArgValue> at(std::size_t index) const override { return json_.at(index); }
  std::optional<std::vector<double>> numbers() const override { return json_.numbers(); }
  std::optional<std::string> json_text(std::string_view key) const override;
  std::optional<SharedBytes> plain_base64(std::string_view key) const override;

 private:
  // The base64 text of a decoded key, written once.
  const std::string* text_of(std::string_view key) const;

  JsonArgs json_;
  std::map<std::string, SharedBytes, std::less<>> decoded_;
  mutable std::map<std::string, std::string, std::less<>> texts_;
};

// `bytes` in canonical base64.
std::string base64_text(std::span<const std::uint8_t> bytes);

}  // namespace shell
