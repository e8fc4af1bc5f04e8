#pragma once
// Decoding of the argument shapes that args.h does not cover (lists, booleans, nested records),
// read from the record as JSON, with the same fixed error texts.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/runtime/command_call.h"

namespace shell::args {

// The record as a JSON object; a bytes payload or a non-object is the error for `key`.
Result<nlohmann::json> record(const ArgRecord& args, std::string_view command,
                              std::string_view key);

Result<std::vector<std::string>> string_list(const nlohmann::json& record, std::string_view command,
                                             std::string_view key);
Result<double> required_number(const nlohmann::json& record, std::string_view command,
                               std::string_view key);
// A resource id: a JSON number without a fraction, 0 or more.
Result<std::uint64_t> required_id(const nlohmann::json& record, std::string_view command,
                                  std::string_view key);
Result<std::optional<std::string>> optional_text(const nlohmann::json& record,
                                                 std::string_view command, std::string_view key);
Result<std::optional<bool>> optional_bool(const nlohmann::json& record, std::string_view command,
                                          std::string_view key);
// A point or a size: {x, y} as numbers.
Result<std::optional<std::pair<double, double>>> optional_point(const nlohmann::json& record,
                                                                std::string_view command,
                                                                std::string_view key);
// Bytes 0 to 255 given as an array of numbers, or as the index-keyed object that a typed array
// becomes on its way from the page.
Result<std::vector<std::uint8_t>> byte_list(const nlohmann::json& record, std::string_view command,
                                            std::string_view key);

}  // namespace shell::args
