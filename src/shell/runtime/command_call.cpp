#include "shell/runtime/command_call.h"

#include <nlohmann/json.hpp>

namespace shell {

std::string_view ArgValue::describe() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "a boolean";
    case Kind::Number:
      return "a number";
    case Kind::String:
      return "a string";
    case Kind::Array:
      return "an array";
    case Kind::Object:
      return "an object";
    case Kind::BigInt:
      return "a bigint";
  }
  return "a value";
}

JsonArgs::JsonArgs(const nlohmann::json& value) : value_(std::make_unique<nlohmann::json>(value)) {}
JsonArgs::JsonArgs(std::string bytes) : bytes_(std::move(bytes)) {}
JsonArgs::~JsonArgs() = default;

bool JsonArgs::is_bytes() const { return bytes_.has_value(); }

std::span<const std::uint8_t> JsonArgs::bytes() const {
  if (!bytes_) return {};
  return {reinterpret_cast<const std::uint8_t*>(bytes_->data()), bytes_->size()};
}

std::optional<ArgValue> JsonArgs::get(std::string_view key) const {
  if (!value_ || !value_->is_object()) return std::nullopt;
  auto it = value_->find(key);
  if (it == value_->end()) return std::nullopt;
  ArgValue v;
  switch (it->type()) {
    case nlohmann::json::value_t::boolean:
      v.kind = ArgValue::Kind::Bool;
      v.boolean = it->get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      v.kind = ArgValue::Kind::Number;
      v.number = it->get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.kind = ArgValue::Kind::String;
      v.string = it->get<std::string>();
      break;
    case nlohmann::json::value_t::array:
      v.kind = ArgValue::Kind::Array;
      break;
    case nlohmann::json::value_t::object:
      v.kind = ArgValue::Kind::Object;
      break;
    case nlohmann::json::value_t::binary:
      v.kind = ArgValue::Kind::BigInt;
      break;
    default:
      v.kind = ArgValue::Kind::Null;
      break;
  }
  return v;
}

nlohmann::json JsonArgs::to_json() const {
  if (bytes_) {
    nlohmann::json array = nlohmann::json::array();
    for (unsigned char c : *bytes_) array.push_back(c);
    return array;
  }
  return *value_;
}

}  // namespace shell
