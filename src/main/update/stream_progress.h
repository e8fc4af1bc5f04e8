#pragma once
// The update stream's progress on the desktop's dock, beside the application's launcher: shown
// while a stream with an announced total is under way, gone when the stream is complete (which
// install requires), when a piece fails and when a new download begins. A stream whose page stops
// sending loses its bar by the runtime's stall rule; the application's end takes it too.

#include <cstdint>
#include <string_view>

#include "shell/app_handle.h"

namespace fomel::update {

inline constexpr std::string_view kStreamTask = "update";

// After a piece: `received` of `total` bytes. Without a total there is no share to show.
void report_stream_progress(const shell::AppHandle& app, std::uint64_t received,
                            std::uint64_t total);

// The stream is over: complete, failed or replaced by a new one.
void end_stream_progress(const shell::AppHandle& app);

}  // namespace fomel::update
