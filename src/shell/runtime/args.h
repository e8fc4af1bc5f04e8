#pragma once
// Decoding of named page arguments with the runtime's fixed error texts:
// "invalid args `<key>` for command `<command>`: <reason>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"
#include "shell/runtime/command_call.h"

namespace shell::args {

std::string invalid(std::string_view command, std::string_view key, std::string_view reason);

// A required JSON string, copied unchanged.
Result<std::string> required_string(const ArgRecord& args, std::string_view command,
                                    std::string_view key);
// A JSON string; absent or null: not given.
Result<std::optional<std::string>> optional_string(const ArgRecord& args, std::string_view command,
                                                   std::string_view key);
// A JSON number converted to the nearest 32-bit float; absent or null: not given.
Result<std::optional<float>> optional_f32(const ArgRecord& args, std::string_view command,
                                          std::string_view key);
// A JSON number without a fraction from 0 to 2^64-1; absent or null: not given.
Result<std::optional<std::uint64_t>> optional_u64(const ArgRecord& args, std::string_view command,
                                                  std::string_view key);
// A required JSON number without a fraction from 0 to 2^64-1.
Result<std::uint64_t> required_u64(const ArgRecord& args, std::string_view command,
                                   std::string_view key);

}  // namespace shell::args
