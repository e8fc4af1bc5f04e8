#pragma once
// An exclusive lock on a download file for the life of its download session, so that a second
// instance of the shell streaming an installer of the same name can neither empty nor append to
// the file this one is writing.

#include <sys/stat.h>

#include <memory>
#include <string>

#include "main/process/unique_fd.h"
#include "shell/result.h"

namespace fomel::update {

inline constexpr const char* kDownloadInUse = "download in use by another instance";

class DownloadLock {
 public:
  // Creates the file `name` in the open folder unless it is there, takes the lock without waiting
  // for it and only then empties the file. When the file is the one `current` holds (a new begin
  // with the name of the download in progress), that lock is shared rather than fought over.
  // Errors: "download in use by another instance", or the system's error description.
  static shell::Result<std::shared_ptr<const DownloadLock>> create_empty(
      int folder_fd, const std::string& name, const DownloadLock* current);

  // Whether `status` (of a path, or of another descriptor) is that of the locked file.
  bool is_file(const struct stat& status) const;
  // Whether the open descriptor refers to the locked file.
  bool holds(int fd) const;
  // The locked file, open read-only: the file itself whatever has become of its name since.
  int fd() const { return fd_.get(); }

 private:
  DownloadLock(process::UniqueFd fd, const struct stat& status);

  // Read-only: a descriptor open for writing would make starting the file fail with "Text file
  // busy" for as long as the lock is held.
  process::UniqueFd fd_;
  dev_t device_;
  ino_t inode_;
};

}  // namespace fomel::update
