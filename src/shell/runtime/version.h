#pragma once

namespace shell {
// The version of this shell runtime, reported to page script.
inline constexpr const char* kRuntimeVersion = "1.0.0";
}  // namespace shell
