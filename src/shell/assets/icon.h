#pragma once
// A decoded icon as the build embeds it: RGBA rows from top to bottom, 4 bytes per pixel, alpha not
// premultiplied.

#include <cstdint>
#include <span>

namespace shell::assets {

struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width;
  std::uint32_t height;
};

}  // namespace shell::assets
