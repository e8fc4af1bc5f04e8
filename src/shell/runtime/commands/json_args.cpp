#include "shell/runtime/commands/json_args.h"

#include <cmath>

#include "shell/runtime/args.h"

namespace shell::args {
namespace {

using nlohmann::json;

std::string describe(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  if (v.is_binary()) return "a bigint";
  return "an object";
}

Error wrong_type(std::string_view command, std::string_view key, const json& found,
                 std::string_view expected) {
  return make_error(invalid(
      command, key, "invalid type: " + describe(found) + ", expected " + std::string(expected)));
}

Error missing(std::string_view command, std::string_view key) {
  return make_error(
      invalid(command, key,
              "command " + std::string(command) + " missing required key " + std::string(key)));
}

const json* find(const json& record, std::string_view key) {
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

bool is_byte(const json& v) {
  if (!v.is_number()) return false;
  const double n = v.get<double>();
  return n >= 0 && n <= 255 && n == std::floor(n);
}

}  // namespace

Result<json> record(const ArgRecord& args, std::string_view command, std::string_view key) {
  if (args.is_bytes()) {
    return make_error(invalid(command, key,
                              "command " + std::string(command) + " expected a value for key " +
                                  std::string(key) + " but the IPC call used a bytes payload"));
  }
  json value = args.to_json();
  if (value.is_null()) value = json::object();
  if (!value.is_object()) return wrong_type(command, key, value, "a record of arguments");
  return value;
}

Result<std::vector<std::string>> string_list(const json& record, std::string_view command,
                                             std::string_view key) {
  const json* v = find(record, key);
  if (!v) return missing(command, key);
  if (!v->is_array()) return wrong_type(command, key, *v, "an array of strings");
  std::vector<std::string> out;
  for (const json& entry : *v) {
    if (!entry.is_string()) return wrong_type(command, key, entry, "a string");
    out.push_back(entry.get<std::string>());
  }
  return out;
}

Result<double> required_number(const json& record, std::string_view command, std::string_view key) {
  const json* v = find(record, key);
  if (!v) return missing(command, key);
  if (!v->is_number()) return wrong_type(command, key, *v, "a number");
  return v->get<double>();
}

Result<std::uint64_t> required_id(const json& record, std::string_view command,
                                  std::string_view key) {
  const json* v = find(record, key);
  if (!v) return missing(command, key);
  if (!v->is_number_unsigned()) return wrong_type(command, key, *v, "a resource id");
  return v->get<std::uint64_t>();
}

Result<std::optional<std::string>> optional_text(const json& record, std::string_view command,
                                                 std::string_view key) {
  const json* v = find(record, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return wrong_type(command, key, *v, "a string");
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> optional_bool(const json& record, std::string_view command,
                                          std::string_view key) {
  const json* v = find(record, key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return wrong_type(command, key, *v, "a boolean");
  return std::optional<bool>(v->get<bool>());
}

Result<std::optional<std::pair<double, double>>> optional_point(const json& record,
                                                                std::string_view command,
                                                                std::string_view key) {
  const json* v = find(record, key);
  if (!v || v->is_null()) return std::optional<std::pair<double, double>>();
  const json* x = v->is_object() ? find(*v, "x") : nullptr;
  const json* y = v->is_object() ? find(*v, "y") : nullptr;
  if (!x || !y || !x->is_number() || !y->is_number()) {
    return wrong_type(command, key, *v, "a point {x, y} of numbers");
  }
  return std::optional<std::pair<double, double>>(std::pair{x->get<double>(), y->get<double>()});
}

Result<std::vector<std::uint8_t>> byte_list(const json& record, std::string_view command,
                                            std::string_view key) {
  const json* v = find(record, key);
  if (!v) return missing(command, key);
  std::vector<std::uint8_t> out;
  constexpr std::string_view expected = "an array of bytes (numbers 0 to 255)";
  if (v->is_array()) {
    out.reserve(v->size());
    for (const json& n : *v) {
      if (!is_byte(n)) return wrong_type(command, key, n, expected);
      out.push_back(static_cast<std::uint8_t>(n.get<double>()));
    }
    return out;
  }
  if (!v->is_object()) return wrong_type(command, key, *v, expected);
  // A typed array arrives as {"0": b0, "1": b1, ...}.
  out.resize(v->size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const json* n = find(*v, std::to_string(i));
    if (!n || !is_byte(*n)) return wrong_type(command, key, *v, expected);
    out[i] = static_cast<std::uint8_t>(n->get<double>());
  }
  return out;
}

}  // namespace shell::args
