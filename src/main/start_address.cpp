#include "main/start_address.h"

#include "shell/url/url.h"

namespace fomel {

shell::Result<WindowAddress> decide_window_address(std::string_view start_address) {
  if (start_address.size() >= 4 && start_address.substr(0, 4) == "http") {
    auto url = shell::url::parse(start_address);
    if (!url) return shell::make_error(url.error());
    return WindowAddress{false, url->href()};
  }
  return WindowAddress{true, "index.html"};
}

}  // namespace fomel
