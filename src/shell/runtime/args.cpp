#include "shell/runtime/args.h"

#include <cmath>
#include <cstdio>

namespace shell::args {
namespace {

// Present value for `key`, or the error; nullopt when absent (absent and null are the caller's
// business).
Result<std::optional<ArgValue>> lookup(const ArgRecord& args, std::string_view command,
                                       std::string_view key) {
  if (args.is_bytes()) {
    return make_error(invalid(command, key,
                              "command " + std::string(command) + " expected a value for key " +
                                  std::string(key) + " but the IPC call used a bytes payload"));
  }
  return args.get(key);
}

Error missing(std::string_view command, std::string_view key) {
  return make_error(
      invalid(command, key,
              "command " + std::string(command) + " missing required key " + std::string(key)));
}

Error wrong_type(std::string_view command, std::string_view key, const ArgValue& found,
                 std::string_view expected) {
  return make_error(invalid(
      command, key,
      "invalid type: " + std::string(found.describe()) + ", expected " + std::string(expected)));
}

std::string number_text(double n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", n);
  return buf;
}

Result<std::uint64_t> to_u64(const ArgValue& v, std::string_view command, std::string_view key) {
  constexpr std::string_view expected = "an unsigned 64-bit integer";
  if (v.kind != ArgValue::Kind::Number) return wrong_type(command, key, v, expected);
  const double n = v.number;
  if (!std::isfinite(n) || n != std::floor(n)) {
    return make_error(invalid(command, key,
                              "invalid value: a number with a fraction (" + number_text(n) +
                                  "), expected " + std::string(expected)));
  }
  if (n < 0) {
    return make_error(invalid(command, key,
                              "invalid value: a negative integer (" + number_text(n) +
                                  "), expected " + std::string(expected)));
  }
  if (n >= 18446744073709551616.0) {
    return make_error(invalid(command, key,
                              "invalid value: an integer out of range (" + number_text(n) +
                                  "), expected " + std::string(expected)));
  }
  return static_cast<std::uint64_t>(n);
}

}  // namespace

std::string invalid(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

Result<std::string> required_string(const ArgRecord& args, std::string_view command,
                                    std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!found->has_value()) return missing(command, key);
  ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::String) return wrong_type(command, key, v, "a string");
  return std::move(v.string);
}

Result<std::optional<std::string>> optional_string(const ArgRecord& args, std::string_view command,
                                                   std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!found->has_value() || (*found)->kind == ArgValue::Kind::Null) {
    return std::optional<std::string>();
  }
  ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::String) return wrong_type(command, key, v, "a string");
  return std::optional<std::string>(std::move(v.string));
}

Result<std::optional<float>> optional_f32(const ArgRecord& args, std::string_view command,
                                          std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!found->has_value() || (*found)->kind == ArgValue::Kind::Null) {
    return std::optional<float>();
  }
  const ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::Number) return wrong_type(command, key, v, "a 32-bit float");
  return std::optional<float>(static_cast<float>(v.number));
}

Result<std::optional<std::uint64_t>> optional_u64(const ArgRecord& args, std::string_view command,
                                                  std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!found->has_value() || (*found)->kind == ArgValue::Kind::Null) {
    return std::optional<std::uint64_t>();
  }
  auto n = to_u64(**found, command, key);
  if (!n) return make_error(n.error());
  return std::optional<std::uint64_t>(*n);
}

Result<std::uint64_t> required_u64(const ArgRecord& args, std::string_view command,
                                   std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!found->has_value()) return missing(command, key);
  return to_u64(**found, command, key);
}

}  // namespace shell::args
