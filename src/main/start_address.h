#pragma once
// Which address the main window opens: the remote start address, or the embedded page.

#include <string>
#include <string_view>

#include "shell/result.h"

namespace fomel {

struct WindowAddress {
  bool embedded = false;  // true: `address` is a path into the embedded pages
  std::string address;
};

// A start address whose first four bytes are exactly "http" is parsed as an absolute URL (the
// error is the parser's reason); anything else opens the embedded page "index.html".
shell::Result<WindowAddress> decide_window_address(std::string_view start_address);

}  // namespace fomel
