#include "main/update/update_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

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

namespace {

// Opens an existing folder and checks it the way every update folder is checked. Nothing when it
// is not safe for us.
shell::Result<std::optional<UpdateFolder>> open_checked(std::string folder) {
  // O_NOFOLLOW refuses a link in the last component; O_NONBLOCK keeps a planted FIFO from
  // blocking the open.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    const int err = errno;
    if (err == ELOOP || err == ENOTDIR) return std::optional<UpdateFolder>();
    return shell::make_error(process::os_error(err));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return shell::make_error(process::os_error(errno));
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::optional<UpdateFolder>();
  }
  return std::optional<UpdateFolder>(UpdateFolder{std::move(folder), std::move(fd)});
}

// The private folders made in this process, by the shared folder they stand in for, so that every
// download of the process lands in the same one.
std::mutex private_folders_mutex;
std::map<std::string, std::string> private_folders;

// A folder of our own beside the shared one, for when another account (or anyone else) has the
// shared name: mkdtemp creates it 0700 under a name with a random part, so no one can take the
// name first.
shell::Result<UpdateFolder> open_private_folder(const std::string& shared) {
  std::lock_guard lock(private_folders_mutex);
  if (auto known = private_folders.find(shared); known != private_folders.end()) {
    // One that has gone or no longer passes is replaced by a new one.
    auto folder = open_checked(known->second);
    if (folder && *folder) return std::move(**folder);
    private_folders.erase(known);
  }
  std::string name = shared + '-' + std::to_string(::geteuid()) + "-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return shell::make_error(process::os_error(errno));
  auto folder = open_checked(name);
  if (!folder) return shell::make_error(folder.error());
  if (!*folder) return shell::make_error(kUnsafeUpdateFolder);
  private_folders[shared] = name;
  return std::move(**folder);
}

}  // namespace

shell::Result<UpdateFolder> open_update_folder() {
  std::string folder = temporary_folder();
  if (folder != "/") folder += '/';
  folder += "fomel-update";

  if (const int err = make_folder(folder, 0700); err != 0) {
    return shell::make_error(process::os_error(err));
  }
  auto shared = open_checked(folder);
  if (!shared) return shell::make_error(shared.error());
  if (*shared) return std::move(**shared);
  return open_private_folder(folder);
}

}  // namespace fomel::update
