#pragma once
// One page command call as the handlers see it: the argument record (JSON values read on demand,
// or a byte payload), the calling window, and the responder that answers the call exactly once.
// Free of GTK and WebKit so that command modules and their tests stay plain C++.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/app_handle.h"

namespace shell {

// Bytes kept alive by whatever produced them.
struct SharedBytes {
  std::span<const std::uint8_t> data;
  std::shared_ptr<const void> owner;
};

// One value of the argument record, as far as argument decoding needs to know it.
struct ArgValue {
  // BigInt: a script BigInt, which JSON cannot carry; only the script engine's records have one.
  enum class Kind { Null, Bool, Number, String, Array, Object, BigInt };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;

  // "null", "a boolean", "a number", "a string", "an array", "an object", "a bigint": for error
  // texts.
  std::string_view describe() const;
};

class ArgRecord {
 public:
  virtual ~ArgRecord() = default;
  // True when the page passed bytes (an ArrayBuffer or typed array) instead of a JSON value.
  virtual bool is_bytes() const = 0;
  virtual std::span<const std::uint8_t> bytes() const = 0;
  // The value under `key` (compared exactly); nullopt when the key is absent, when the record is
  // bytes, or when the record is not a JSON object.
  virtual std::optional<ArgValue> get(std::string_view key) const = 0;
  // The whole record as JSON (bytes as an array of numbers). For the runtime's small commands.
  virtual nlohmann::json to_json() const = 0;
  // The string under `key` when it is plain base64, decoded by the script engine without the text
  // ever being copied out of it: the standard alphabet, tab, line feed, carriage return and space
  // skipped, a last group of 2 or 3 symbols, padding optional, left-over bits ignored. nullopt for
  // anything else (no such string, another character, text after the padding, a last group of one
  // symbol, an engine without such a decoder); callers with wider rules then read the text.
  virtual std::optional<SharedBytes> plain_base64(std::string_view key) const {
    (void)key;
    return std::nullopt;
  }
};

// An argument record held as parsed JSON, or as bytes.
class JsonArgs final : public ArgRecord {
 public:
  explicit JsonArgs(const nlohmann::json& value);
  explicit JsonArgs(std::string bytes);
  ~JsonArgs() override;

  bool is_bytes() const override;
  std::span<const std::uint8_t> bytes() const override;
  std::optional<ArgValue> get(std::string_view key) const override;
  nlohmann::json to_json() const override;

 private:
  std::unique_ptr<nlohmann::json> value_;
  std::optional<std::string> bytes_;
};

// Answers a call. The first answer wins; later ones are ignored.
class Responder {
 public:
  virtual ~Responder() = default;
  // `json` is the result as JSON text.
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string message) = 0;
};

struct CommandCall {
  std::string_view command;
  const ArgRecord& args;
  std::string_view window;   // label of the calling window
  std::string_view webview;  // label of the calling web view
  AppHandle app;
  Responder& responder;
};

// The program's command handler: answers the call and returns true when it knows the command,
// returns false without touching the call otherwise.
using CommandHandler = bool (*)(CommandCall& call);

}  // namespace shell
