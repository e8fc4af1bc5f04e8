#include "shell/runtime/command_call.h"

#include <nlohmann/json.hpp>

#include "shell/runtime/record_json.h"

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

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<double>> ArgRecord::numbers() const {
  const ArgValue::Kind record = kind();
  if (record != ArgValue::Kind::Array && record != ArgValue::Kind::Object) return std::nullopt;
  std::vector<double> out(size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto n = record == ArgValue::Kind::Array ? at(i) : get(std::to_string(i));
    if (!n || n->kind != ArgValue::Kind::Number) return std::nullopt;
    out[i] = n->number;
  }
  return out;
}

JsonArgs::JsonArgs(const nlohmann::json& value)
    : root_(std::make_shared<const nlohmann::json>(value)), node_(root_.get()) {}
JsonArgs::JsonArgs(nlohmann::json&& value)
    : root_(std::make_shared<const nlohmann::json>(std::move(value))), node_(root_.get()) {}
JsonArgs::JsonArgs(std::string bytes) : bytes_(std::move(bytes)) {}
JsonArgs::JsonArgs(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node)
    : root_(std::move(root)), node_(node) {}
JsonArgs::~JsonArgs() = default;

bool JsonArgs::is_bytes() const { return bytes_.has_value(); }

std::span<const std::uint8_t> JsonArgs::bytes() const {
  if (!bytes_) return {};
  return {reinterpret_cast<const std::uint8_t*>(bytes_->data()), bytes_->size()};
}

ArgValue::Kind JsonArgs::kind() const {
  if (!node_) return ArgValue::Kind::Null;
  return value_of(*node_).kind;
}

ArgValue JsonArgs::value_of(const nlohmann::json& node) const {
  ArgValue v;
  switch (node.type()) {
    case nlohmann::json::value_t::boolean:
      v.kind = ArgValue::Kind::Bool;
      v.boolean = node.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      v.kind = ArgValue::Kind::Number;
      v.number = node.get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.kind = ArgValue::Kind::String;
      v.string = node.get<std::string>();
      break;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      v.kind = node.is_array() ? ArgValue::Kind::Array : ArgValue::Kind::Object;
      // Only nested values are wrapped; the root's own kind needs no record.
      if (&node != node_) v.nested.reset(new JsonArgs(root_, &node));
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

std::optional<ArgValue> JsonArgs::get(std::string_view key) const {
  if (!node_ || !node_->is_object()) return std::nullopt;
  auto it = node_->find(key);
  if (it == node_->end()) return std::nullopt;
  return value_of(*it);
}

std::size_t JsonArgs::size() const {
  return node_ && (node_->is_array() || node_->is_object()) ? node_->size() : 0;
}

std::optional<ArgValue> JsonArgs::at(std::size_t index) const {
  if (!node_ || !node_->is_array() || index >= node_->size()) return std::nullopt;
  return value_of((*node_)[index]);
}

std::optional<std::string> JsonArgs::json_text(std::string_view key) const {
  if (!node_ || !node_->is_object()) return std::nullopt;
  auto it = node_->find(key);
  if (it == node_->end()) return std::nullopt;
  // A BigInt, anywhere in the value, has no JSON form.
  if (holds_binary(*it)) return std::nullopt;
  return write_json(*it);
}

}  // namespace shell
