#include "main/update/download_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "main/process/spawn.h"

namespace fomel::update {
namespace {

shell::Error os_failure(int err) { return shell::make_error(process::os_error(err)); }

}  // namespace

DownloadLock::DownloadLock(UniqueFd fd, const struct stat& status)
    : fd_(std::move(fd)), device_(status.st_dev), inode_(status.st_ino) {}

bool DownloadLock::is_file(const struct stat& status) const {
  return status.st_dev == device_ && status.st_ino == inode_;
}

bool DownloadLock::holds(int fd) const {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && is_file(status);
}

shell::Result<std::shared_ptr<const DownloadLock>> DownloadLock::create_empty(
    int folder_fd, const std::string& name, const DownloadLock* current) {
  // Opened without O_TRUNC: emptying the file comes after the lock, or a second instance would
  // cut off the download of the first. O_NONBLOCK keeps a planted FIFO from blocking the open.
  UniqueFd writable(::openat(folder_fd, name.c_str(),
                             O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!writable) return os_failure(errno);
  UniqueFd readable(
      ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!readable) return os_failure(errno);
  struct stat status {};
  struct stat readable_status {};
  if (::fstat(writable.get(), &status) != 0 || ::fstat(readable.get(), &readable_status) != 0) {
    return os_failure(errno);
  }
  // The name was swapped between the two opens.
  if (status.st_dev != readable_status.st_dev || status.st_ino != readable_status.st_ino) {
    return os_failure(ENOENT);
  }

  if (current != nullptr && current->is_file(status)) {
    // flock belongs to the open file description: a duplicate shares the lock already held.
    readable = UniqueFd(::fcntl(current->fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!readable) return os_failure(errno);
  } else {
    while (::flock(readable.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return shell::make_error(kDownloadInUse);
      if (errno != EINTR) return os_failure(errno);
    }
  }
  if (::ftruncate(writable.get(), 0) != 0) return os_failure(errno);
  return std::shared_ptr<const DownloadLock>(new DownloadLock(std::move(readable), status));
}

}  // namespace fomel::update
