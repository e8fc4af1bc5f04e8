#pragma once
// An image made by page script from raw pixels: RGBA, 8 bits per channel, rows top to bottom,
// alpha not premultiplied.

#include <cstdint>
#include <vector>

#include "shell/result.h"
#include "shell/runtime/resource_table.h"

namespace shell {

struct Image : Resource {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Checks that the pixels fill the size exactly.
Result<std::shared_ptr<Image>> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                          std::uint64_t height);

}  // namespace shell
