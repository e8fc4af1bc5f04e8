#pragma once
// The one decoder of named page arguments, over any ArgRecord, with the runtime's fixed error
// texts: "invalid args `<key>` for command `<command>`: <reason>". Every reader fails on a bytes
// payload, since there is no record to read the key from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"
#include "shell/runtime/command_call.h"

namespace shell::args {

std::string invalid(std::string_view command, std::string_view key, std::string_view reason);
// The text for a required key that the record lacks.
std::string missing(std::string_view command, std::string_view key);

// Succeeds when the record is one of named arguments (or there are none); a bytes payload or any
// other value is the error for `key`. For commands that tell such a record from a missing key.
Result<void> named_record(const ArgRecord& args, std::string_view command, std::string_view key);

// A required string, copied unchanged.
Result<std::string> required_string(const ArgRecord& args, std::string_view command,
                                    std::string_view key);
// A string; absent or null: not given.
Result<std::optional<std::string>> optional_string(const ArgRecord& args, std::string_view command,
                                                   std::string_view key);
// A required number, as given.
Result<double> required_number(const ArgRecord& args, std::string_view command,
                               std::string_view key);
// A number converted to the nearest 32-bit float; absent or null: not given.
Result<std::optional<float>> optional_f32(const ArgRecord& args, std::string_view command,
                                          std::string_view key);
// An unsigned integer (ids, counts, positions): a number without a fraction from 0 to 2^53, the
// integers that a script number holds exactly. Absent or null: not given.
Result<std::optional<std::uint64_t>> optional_u64(const ArgRecord& args, std::string_view command,
                                                  std::string_view key);
// A required unsigned integer, by the same rule.
Result<std::uint64_t> required_u64(const ArgRecord& args, std::string_view command,
                                   std::string_view key);
// One value read by the unsigned rule, reported as the argument `key`; for list entries.
Result<std::uint64_t> unsigned_value(const ArgValue& value, std::string_view command,
                                     std::string_view key);
// A boolean; absent or null: not given.
Result<std::optional<bool>> optional_bool(const ArgRecord& args, std::string_view command,
                                          std::string_view key);
// A required array of strings.
Result<std::vector<std::string>> string_list(const ArgRecord& args, std::string_view command,
                                             std::string_view key);
// A point or a size: {x, y} as numbers; absent or null: not given.
Result<std::optional<std::pair<double, double>>> optional_point(const ArgRecord& args,
                                                                std::string_view command,
                                                                std::string_view key);
// Required bytes 0 to 255, given as an array of numbers or as a typed array (an object keyed by
// index, as JSON writes one).
Result<std::vector<std::uint8_t>> byte_list(const ArgRecord& args, std::string_view command,
                                            std::string_view key);

}  // namespace shell::args
