#include "main/update/update_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "main/process/spawn.h"

namespace fomel::update {
namespace {

// mkdir with missing parents, in the manner of "mkdir -p": parents get 0777 (the file-creation mask
// applies), the folder itself `mode`. An existing folder is no error; whether it may be used is
// decided by the caller. Returns 0 or an error number.
int make_folder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return 0;
  const int err = errno;
  if (err != ENOENT) return err;
  std::size_t cut = path.find_last_not_of('/');
  cut = cut == std::string::npos ? std::string::npos : path.find_last_of('/', cut);
  if (cut == std::string::npos || cut == 0) return err;
  if (const int parent_err = make_folder(path.substr(0, cut), 0777); parent_err != 0) {
    return parent_err;
  }
  if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

std::string temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

shell::Result<UpdateFolder> open_update_folder() {
  std::string folder = temporary_folder();
  if (folder != "/") folder += '/';
  folder += "fomel-update";

  if (const int err = make_folder(folder, 0700); err != 0) {
    return shell::make_error(process::os_error(err));
  }
  // O_NOFOLLOW refuses a link in the last component; O_NONBLOCK keeps a planted FIFO from
  // blocking the open.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    const int err = errno;
    if (err == ELOOP || err == ENOTDIR) return shell::make_error(kUnsafeUpdateFolder);
    return shell::make_error(process::os_error(err));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return shell::make_error(process::os_error(errno));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return shell::make_error(kUnsafeUpdateFolder);
  }
  return UpdateFolder{std::move(folder), std::move(fd)};
}

}  // namespace fomel::update
