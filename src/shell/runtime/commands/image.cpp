#include "shell/runtime/commands/image.h"

namespace shell {

Result<std::shared_ptr<Image>> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                          std::uint64_t height) {
  constexpr std::uint64_t kMaxSide = 16384;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return make_error("invalid image size " + std::to_string(width) + "x" + std::to_string(height));
  }
  const std::uint64_t expected = width * height * 4;
  if (rgba.size() != expected) {
    return make_error("invalid image: " + std::to_string(width) + "x" + std::to_string(height) +
                      " needs " + std::to_string(expected) + " bytes of RGBA, got " +
                      std::to_string(rgba.size()));
  }
  auto image = std::make_shared<Image>();
  image->width = static_cast<std::uint32_t>(width);
  image->height = static_cast<std::uint32_t>(height);
  image->rgba = std::move(rgba);
  return image;
}

}  // namespace shell
