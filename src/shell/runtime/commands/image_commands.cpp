// The image and resources groups: images from raw RGBA pixels, held by the calling document.

#include <nlohmann/json.hpp>

#include "shell/runtime/args.h"
#include "shell/runtime/commands/builtin.h"
#include "shell/runtime/commands/image.h"

namespace shell {

bool run_image_command(BuiltinCall& c) {
  const std::string_view name = c.name;
  const std::string_view cmd = c.call.command;
  if (name == "from_bytes" || name == "from_path") {
    return c.fail(std::string(name) + " is not supported: this program carries no image decoder");
  }
  if (name == "new") {
    if (auto record = args::named_record(c.call.args, cmd, "rgba"); !record) {
      return c.fail(record.error());
    }
    auto rgba = args::byte_list(c.call.args, cmd, "rgba");
    if (!rgba) return c.fail(rgba.error());
    auto width = args::required_u64(c.call.args, cmd, "width");
    if (!width) return c.fail(width.error());
    auto height = args::required_u64(c.call.args, cmd, "height");
    if (!height) return c.fail(height.error());
    auto image = make_image(std::move(rgba).value(), *width, *height);
    if (!image) return c.fail(image.error());
    const auto rid = c.app.resource_table().add(c.document, c.window.label, *image);
    c.out().resolve(std::to_string(rid));
    return true;
  }
  if (name != "rgba" && name != "size") return false;
  auto rid = args::required_u64(c.call.args, cmd, "rid");
  if (!rid) return c.fail(rid.error());
  auto image = c.app.resource_table().get<Image>(c.document, *rid, "an image");
  if (!image) return c.fail(image.error());
  const Image& img = **image;
  if (name == "size") {
    c.out().resolve(nlohmann::json{{"width", img.width}, {"height", img.height}}.dump());
  } else {
    c.out().resolve(nlohmann::json(img.rgba).dump());
  }
  return true;
}

bool run_resources_command(BuiltinCall& c) {
  if (c.name != "close") return false;
  auto rid = args::required_u64(c.call.args, c.call.command, "rid");
  if (!rid) return c.fail(rid.error());
  if (auto closed = c.app.resource_table().close(c.document, *rid); !closed)
    return c.fail(closed.error());
  c.out().resolve("null");
  return true;
}

}  // namespace shell
