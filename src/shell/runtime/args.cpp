#include "shell/runtime/args.h"

#include <cmath>
#include <cstdio>

namespace shell::args {
namespace {

constexpr std::string_view kUnsigned = "an unsigned 64-bit integer";
// The largest integer up to which every integer is a script number of its own.
constexpr double kUnsignedLimit = 9007199254740992.0;  // 2^53

Error bytes_payload(std::string_view command, std::string_view key) {
  return make_error(invalid(command, key,
                            "command " + std::string(command) + " expected a value for key " +
                                std::string(key) + " but the IPC call used a bytes payload"));
}

// Present value for `key`, or the error; nullopt when absent (absent and null are the caller's
// business).
Result<std::optional<ArgValue>> lookup(const ArgRecord& args, std::string_view command,
                                       std::string_view key) {
  if (args.is_bytes()) return bytes_payload(command, key);
  return args.get(key);
}

// Present and not null, or nullopt; the error of lookup otherwise.
Result<std::optional<ArgValue>> lookup_given(const ArgRecord& args, std::string_view command,
                                             std::string_view key) {
  auto found = lookup(args, command, key);
  if (found && *found && (**found).kind == ArgValue::Kind::Null) return std::optional<ArgValue>();
  return found;
}

Error wrong_type(std::string_view command, std::string_view key, const ArgValue& found,
                 std::string_view expected) {
  return make_error(invalid(
      command, key,
      "invalid type: " + std::string(found.describe()) + ", expected " + std::string(expected)));
}

Error wrong_type(std::string_view command, std::string_view key, ArgValue::Kind found,
                 std::string_view expected) {
  ArgValue v;
  v.kind = found;
  return wrong_type(command, key, v, expected);
}

std::string number_text(double n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", n);
  return buf;
}

bool is_byte(const std::optional<ArgValue>& v) {
  return v && v->kind == ArgValue::Kind::Number && v->number >= 0 && v->number <= 255 &&
         v->number == std::floor(v->number);
}

}  // namespace

std::string invalid(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string missing(std::string_view command, std::string_view key) {
  return invalid(command, key,
                 "command " + std::string(command) + " missing required key " + std::string(key));
}

Result<void> named_record(const ArgRecord& args, std::string_view command, std::string_view key) {
  if (args.is_bytes()) return bytes_payload(command, key);
  const ArgValue::Kind kind = args.kind();
  if (kind != ArgValue::Kind::Object && kind != ArgValue::Kind::Null) {
    return wrong_type(command, key, kind, "a record of arguments");
  }
  return {};
}

Result<std::string> required_string(const ArgRecord& args, std::string_view command,
                                    std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return make_error(missing(command, key));
  ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::String) return wrong_type(command, key, v, "a string");
  return std::move(v.string);
}

Result<std::optional<std::string>> optional_string(const ArgRecord& args, std::string_view command,
                                                   std::string_view key) {
  auto found = lookup_given(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return std::optional<std::string>();
  ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::String) return wrong_type(command, key, v, "a string");
  return std::optional<std::string>(std::move(v.string));
}

Result<double> required_number(const ArgRecord& args, std::string_view command,
                               std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return make_error(missing(command, key));
  const ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::Number) return wrong_type(command, key, v, "a number");
  return v.number;
}

Result<std::optional<float>> optional_f32(const ArgRecord& args, std::string_view command,
                                          std::string_view key) {
  auto found = lookup_given(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return std::optional<float>();
  const ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::Number) return wrong_type(command, key, v, "a 32-bit float");
  return std::optional<float>(static_cast<float>(v.number));
}

Result<std::uint64_t> unsigned_value(const ArgValue& v, std::string_view command,
                                     std::string_view key) {
  if (v.kind != ArgValue::Kind::Number) return wrong_type(command, key, v, kUnsigned);
  const double n = v.number;
  const auto refuse = [&](std::string_view what) {
    return make_error(invalid(command, key,
                              "invalid value: " + std::string(what) + " (" + number_text(n) +
                                  "), expected " + std::string(kUnsigned)));
  };
  if (!std::isfinite(n) || n != std::floor(n)) return refuse("a number with a fraction");
  if (n < 0) return refuse("a negative integer");
  if (n > kUnsignedLimit) return refuse("an integer out of range");
  return static_cast<std::uint64_t>(n);
}

Result<std::optional<std::uint64_t>> optional_u64(const ArgRecord& args, std::string_view command,
                                                  std::string_view key) {
  auto found = lookup_given(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return std::optional<std::uint64_t>();
  auto n = unsigned_value(**found, command, key);
  if (!n) return make_error(n.error());
  return std::optional<std::uint64_t>(*n);
}

Result<std::uint64_t> required_u64(const ArgRecord& args, std::string_view command,
                                   std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return make_error(missing(command, key));
  return unsigned_value(**found, command, key);
}

Result<std::optional<bool>> optional_bool(const ArgRecord& args, std::string_view command,
                                          std::string_view key) {
  auto found = lookup_given(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return std::optional<bool>();
  const ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::Bool) return wrong_type(command, key, v, "a boolean");
  return std::optional<bool>(v.boolean);
}

Result<std::vector<std::string>> string_list(const ArgRecord& args, std::string_view command,
                                             std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return make_error(missing(command, key));
  const ArgValue& v = **found;
  if (v.kind != ArgValue::Kind::Array) return wrong_type(command, key, v, "an array of strings");
  std::vector<std::string> out;
  out.reserve(v.nested->size());
  for (std::size_t i = 0; i < v.nested->size(); ++i) {
    auto entry = v.nested->at(i);
    if (!entry) break;
    if (entry->kind != ArgValue::Kind::String) return wrong_type(command, key, *entry, "a string");
    out.push_back(std::move(entry->string));
  }
  return out;
}

Result<std::optional<std::pair<double, double>>> optional_point(const ArgRecord& args,
                                                                std::string_view command,
                                                                std::string_view key) {
  auto found = lookup_given(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return std::optional<std::pair<double, double>>();
  const ArgValue& v = **found;
  std::optional<ArgValue> x, y;
  if (v.kind == ArgValue::Kind::Object) x = v.nested->get("x"), y = v.nested->get("y");
  if (!x || !y || x->kind != ArgValue::Kind::Number || y->kind != ArgValue::Kind::Number) {
    return wrong_type(command, key, v, "a point {x, y} of numbers");
  }
  return std::optional<std::pair<double, double>>(std::pair{x->number, y->number});
}

Result<std::vector<std::uint8_t>> byte_list(const ArgRecord& args, std::string_view command,
                                            std::string_view key) {
  auto found = lookup(args, command, key);
  if (!found) return make_error(found.error());
  if (!*found) return make_error(missing(command, key));
  const ArgValue& v = **found;
  constexpr std::string_view expected = "an array of bytes (numbers 0 to 255)";
  if (v.kind != ArgValue::Kind::Array && v.kind != ArgValue::Kind::Object) {
    return wrong_type(command, key, v, expected);
  }
  const ArgRecord& list = *v.nested;
  if (auto all = list.numbers()) {
    std::vector<std::uint8_t> out(all->size());
    std::size_t i = 0;
    for (; i < all->size(); ++i) {
      const double n = (*all)[i];
      if (!(n >= 0 && n <= 255 && n == std::floor(n))) break;
      out[i] = static_cast<std::uint8_t>(n);
    }
    if (i == all->size()) return out;
    // A number that is no byte: the reading below names what was found.
  }
  std::vector<std::uint8_t> out(list.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (v.kind == ArgValue::Kind::Array) {
      auto n = list.at(i);
      if (!is_byte(n)) return wrong_type(command, key, n ? *n : ArgValue{}, expected);
      out[i] = static_cast<std::uint8_t>(n->number);
    } else {
      // A typed array arrives as {"0": b0, "1": b1, ...}.
      auto n = list.get(std::to_string(i));
      if (!is_byte(n)) return wrong_type(command, key, v, expected);
      out[i] = static_cast<std::uint8_t>(n->number);
    }
  }
  return out;
}

}  // namespace shell::args
