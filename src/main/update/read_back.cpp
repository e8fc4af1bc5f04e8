#include "main/update/read_back.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "main/update/update_commands.h"
#include "main/update/write_all.h"

namespace fomel::update {
namespace {

constexpr std::size_t kBlock = 1 << 20;

ssize_t read_at(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

shell::Result<ReadBack> read_back(int fd, std::uint64_t size, bool keep_copy) {
  process::UniqueFd copy;
  if (keep_copy) {
    copy = process::UniqueFd(::memfd_create("update", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy) return shell::os_failure(errno);
  }
  StreamDigest digest;
  std::vector<std::uint8_t> block(kBlock);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t got = read_at(fd, block.data(), block.size(), offset);
    if (got < 0) return shell::os_failure(errno);
    if (got == 0) break;
    offset += static_cast<std::uint64_t>(got);
    // Longer than the session wrote: a read past `size` stops here rather than copy the rest.
    if (offset > size) return shell::make_error(kIncompleteDownload);
    const std::span<const std::uint8_t> bytes(block.data(), static_cast<std::size_t>(got));
    digest.update(bytes);
    if (copy) {
      if (auto written = write_all(copy.get(), bytes.data(), bytes.size()); !written) {
        return shell::make_error(written.error());
      }
    }
  }
  if (offset != size) return shell::make_error(kIncompleteDownload);
  ReadBack out{digest.digest(), {}};
  if (!copy) return out;
  if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) !=
      0) {
    return shell::os_failure(errno);
  }
  // A descriptor open for writing makes starting the file fail with "Text file busy" on kernels
  // before 6.11; the sealed file is opened again for reading only.
  const std::string self = "/proc/self/fd/" + std::to_string(copy.get());
  out.copy = process::UniqueFd(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (!out.copy) return shell::os_failure(errno);
  return out;
}

}  // namespace fomel::update
