#pragma once
// The JSON of page records, read and written without recursion. A page, or a web process that a
// page has taken over, can send a record nested a million levels deep; any walk that took one
// call per level would overflow the UI process's stack and end the application for every user,
// so a record's depth is checked on its text before anything parses it, and every walk here
// keeps a stack of its own on the heap.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell {

// The deepest record a call may carry: arrays and objects within each other, the record itself
// being the first level. Far beyond what any command reads. One number of the build
// (src/shell/runtime/CMakeLists.txt), which the private world's script gets too.
inline constexpr std::size_t kMaxRecordDepth = SHELL_MAX_RECORD_DEPTH;

#define SHELL_RECORD_DEPTH_TEXT_(n) #n
#define SHELL_RECORD_DEPTH_TEXT(n) SHELL_RECORD_DEPTH_TEXT_(n)
// The refusal of a record nested deeper than kMaxRecordDepth.
inline constexpr std::string_view kTooDeepError =
    "the call's arguments are nested more than " SHELL_RECORD_DEPTH_TEXT(
        SHELL_MAX_RECORD_DEPTH) " levels deep";

// True when the JSON text `text` opens more than `limit` arrays and objects within each other.
// Brackets inside strings do not count; a text that is not JSON gives some answer, and its parse
// refuses it anyway.
bool nests_deeper_than(std::string_view text, std::size_t limit);

// True when `value` holds a binary value anywhere, which stands for a BigInt.
bool holds_binary(const nlohmann::json& value);

// `value` as compact JSON text, as nlohmann::json::dump writes it, invalid UTF-8 replaced by
// U+FFFD.
std::string write_json(const nlohmann::json& value);

}  // namespace shell
