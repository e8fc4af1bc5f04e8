#include "main/update/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace fomel::update {

shell::Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return shell::os_failure(errno);
    }
    if (written == 0) return shell::make_error("write accepted no bytes");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace fomel::update
