#pragma once
// Helpers shared by the build-time generators that turn files into C++ sources.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell::assets::codegen {

// A function name, optionally namespace-qualified ("fomel::generated::assets"), split into its
// parts; fails unless every part is a C++ identifier.
Result<std::vector<std::string>> split_symbol(std::string_view symbol);

// A string literal that denotes exactly `bytes`.
std::string string_literal(std::string_view bytes);

// `constexpr std::uint8_t <name>[] = {...};` (never empty: C++ has no zero-length arrays).
std::string byte_array(std::string_view name, std::span<const std::uint8_t> bytes);

// Declares and defines `const <type>& <symbol>()` returning `object`, inside the symbol's
// namespaces.
std::string accessor(std::span<const std::string> symbol_parts, std::string_view type,
                     std::string_view object);

// "--name value" pairs; fails on unknown names, a missing value or a missing required name.
Result<std::map<std::string, std::string>> parse_options(int argc, char** argv,
                                                         std::span<const std::string_view> names);

// Writes through a temporary file and a rename, so a failed run never leaves a half-written
// source for the build to compile.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace shell::assets::codegen
