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
#include <vector>

#include "shell/app_handle.h"

namespace shell {

// Bytes kept alive by whatever produced them.
struct SharedBytes {
  std::span<const std::uint8_t> data;
  std::shared_ptr<const void> owner;
};

class ArgRecord;

// One value of the argument record, as far as argument decoding needs to know it.
struct ArgValue {
  // BigInt: a script BigInt, which JSON cannot carry; only the script engine's records have one.
  enum class Kind { Null, Bool, Number, String, Array, Object, BigInt };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  // The members of an object or the elements of an array; null for every other kind.
  std::shared_ptr<const ArgRecord> nested;

  // "null", "a boolean", "a number", "a string", "an array", "an object", "a bigint": for error
  // texts.
  std::string_view describe() const;
};

// The arguments of one call as the decoder in args.h reads them, whichever form they came in:
// the script value itself (JscArgs) or JSON text (JsonArgs). Both read the same record alike:
// an undefined or function member is absent, as JSON leaves it out, and such an array element
// reads as null.
class ArgRecord {
 public:
  virtual ~ArgRecord() = default;
  // True when the page passed bytes (an ArrayBuffer or typed array) instead of a JSON value.
  virtual bool is_bytes() const = 0;
  virtual std::span<const std::uint8_t> bytes() const = 0;
  // What the record itself is: Object for named arguments, Null when the call had none.
  virtual ArgValue::Kind kind() const = 0;
  // The value under `key` (compared exactly); nullopt when the key is absent, when the record is
  // bytes, or when the record is not an object.
  virtual std::optional<ArgValue> get(std::string_view key) const = 0;
  // The elements of an array record, or the number of members of an object record.
  virtual std::size_t size() const = 0;
  // The element at `index` of an array record; nullopt past the end or for other records.
  virtual std::optional<ArgValue> at(std::size_t index) const = 0;
  // Every element of an array record, or every index-keyed member 0, 1, ... of a typed array's
  // record, when each is a number; nullopt otherwise. For long lists of numbers, which readers
  // may hand over at once rather than value by value.
  virtual std::optional<std::vector<double>> numbers() const;
  // The value under `key` as JSON text; nullopt when absent or when it has no JSON form.
  virtual std::optional<std::string> json_text(std::string_view key) const = 0;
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

// An argument record held as parsed JSON, or as bytes. A JSON binary value stands for a BigInt,
// which no JSON text can give.
class JsonArgs final : public ArgRecord {
 public:
  explicit JsonArgs(const nlohmann::json& value);
  explicit JsonArgs(nlohmann::json&& value);
  explicit JsonArgs(std::string bytes);
  ~JsonArgs() override;

  bool is_bytes() const override;
  std::span<const std::uint8_t> bytes() const override;
  ArgValue::Kind kind() const override;
  std::optional<ArgValue> get(std::string_view key) const override;
  std::size_t size() const override;
  std::optional<ArgValue> at(std::size_t index) const override;
  std::optional<std::string> json_text(std::string_view key) const override;

 private:
  // A member or element of `root`, which it keeps alive.
  JsonArgs(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node);
  ArgValue value_of(const nlohmann::json& node) const;

  std::shared_ptr<const nlohmann::json> root_;
  const nlohmann::json* node_ = nullptr;
  std::optional<std::string> bytes_;
};

// `text` as a JSON string, for Responder::resolve; invalid UTF-8 becomes U+FFFD rather than fail.
std::string json_string(std::string_view text);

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
  // Shares the ownership of `responder`, for a handler that answers after it has returned: it
  // keeps a copy and answers through it once its work is done. The call is still answered exactly
  // once: the runtime's responder rejects the call when its last copy goes unanswered.
  std::shared_ptr<Responder> owner;
};

// The program's command handler: answers the call (before it returns, or later through `owner`)
// and returns true when it knows the command, returns false without touching the call otherwise.
using CommandHandler = bool (*)(CommandCall& call);

}  // namespace shell
