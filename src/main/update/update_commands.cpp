#include "main/update/update_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "main/process/spawn.h"
#include "main/process/unique_fd.h"
#include "main/update/base64.h"
#include "main/update/download_lock.h"
#include "main/update/installer_handler.h"
#include "main/update/installer_name.h"
#include "main/update/path_text.h"
#include "main/update/progress.h"
#include "main/update/stream_progress.h"
#include "main/update/update_folder.h"
#include "main/update/update_signature.h"
#include "main/update/write_all.h"
#include "main/update/read_back.h"

namespace fomel::update {
namespace {

void finish_after_delay(const shell::AppHandle& app) {
  if (!app.request_exit(0)) app.exit_process(0);
}

void start_delayed_exit(const shell::AppHandle& app) {
  try {
    std::thread([app] {
      std::this_thread::sleep_for(kExitDelay);
      finish_after_delay(app);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: the installer already runs, so end now rather than never.
    finish_after_delay(app);
  }
}

}  // namespace

shell::Result<std::string> update_begin(UpdateSession& slot, const std::string& filename,
                                        std::uint64_t total) {
  if (slot.handed_off()) return shell::make_error(kInstallStarted);
  auto name = sanitize_installer_name(filename);
  if (!name) return shell::make_error(name.error());

  auto folder = open_update_folder();
  if (!folder) return shell::make_error(folder.error());
  std::string path = folder->path + '/' + name->name;
  std::shared_ptr<const DownloadLock> current;
  if (auto guard = slot.lock(); guard.ok()) current = guard->fields().lock;
  auto lock = DownloadLock::create_empty(folder->fd.get(), name->name, current.get());
  current.reset();
  if (!lock) return shell::make_error(lock.error());

  std::string answer = lossy_utf8(path);
  auto guard = slot.lock();
  if (!guard) return shell::make_error(guard.error());
  guard->fields() = UpdateFields{std::move(path), total, 0, filename, std::move(*lock)};
  return answer;
}

shell::Result<std::uint64_t> update_chunk(const shell::AppHandle& app, UpdateSession& slot,
                                          const std::string& data) {
  if (slot.handed_off()) return shell::make_error(kInstallStarted);
  const auto bytes = decode_base64(data);
  if (!bytes) {
    end_stream_progress(app);
    return shell::make_error(bytes.error());
  }
  return update_chunk_decoded(app, slot, *bytes);
}

namespace {

// Appends the piece, then tells the page and the dock.
shell::Result<std::uint64_t> append_piece(const shell::AppHandle& app, UpdateSession& slot,
                                          std::span<const std::uint8_t> bytes) {
  if (slot.handed_off()) return shell::make_error(kInstallStarted);
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  {
    auto guard = slot.lock();
    if (!guard) return shell::make_error(guard.error());
    UpdateFields& fields = guard->fields();
    if (!fields.path) return shell::make_error(kNoDownload);

    process::UniqueFd file(
        ::open(fields.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return shell::os_failure(errno);
    // Another file in its place: the locked download is no longer at its path.
    if (fields.lock && !fields.lock->holds(file.get())) return shell::os_failure(ENOENT);
    if (auto written = write_all(file.get(), bytes.data(), bytes.size()); !written) {
      // Cut back what part of the piece was written, so that the file holds exactly what was
      // received and the page can send the piece again. Should even that fail, the write's error
      // is still the one to report, and install refuses the longer file as incomplete.
      if (::ftruncate(file.get(), static_cast<off_t>(fields.received)) != 0) {
      }
      return shell::make_error(written.error());
    }
    fields.received += bytes.size();
    received = fields.received;
    total = fields.total;
  }

  app.emit(kProgressEvent, progress_payload(received, total));
  report_stream_progress(app, received, total);
  return received;
}

}  // namespace

shell::Result<std::uint64_t> update_chunk_decoded(const shell::AppHandle& app, UpdateSession& slot,
                                                  std::span<const std::uint8_t> bytes) {
  auto received = append_piece(app, slot, bytes);
  // The file now lacks the piece: the stream has failed as it stands. A page that sends the piece
  // again shows the bar again.
  if (!received) end_stream_progress(app);
  return received;
}

shell::Result<std::string> update_install(const shell::AppHandle& app, UpdateSession& slot,
                                          const std::optional<std::string>& signature) {
  if (slot.handed_off()) return shell::make_error(kInstallStarted);
  UpdateFields copy;
  {
    auto guard = slot.lock();
    if (!guard) return shell::make_error(guard.error());
    if (!guard->fields().path) return shell::make_error(kNoDownload);
    copy = guard->fields();
  }
  const std::string& path = *copy.path;

  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || status.st_size <= 0 ||
      static_cast<std::uint64_t>(status.st_size) != copy.received ||
      (copy.lock && !copy.lock->is_file(status))) {
    return shell::make_error(kIncompleteDownload);
  }
  if (copy.total != 0 && copy.total != copy.received) return shell::make_error(kSizeMismatch);

  // The hand-off ends the shell, which would cancel the download without asking.
  if (app.downloads_under_way()) return shell::make_error(kDownloadUnderWay);

  const std::size_t slash = path.find_last_of('/');
  const std::string_view file_name = slash == std::string::npos
                                         ? std::string_view(path)
                                         : std::string_view(path).substr(slash + 1);
  const InstallerKind kind = installer_kind(file_name).value_or(InstallerKind::Deb);
  // A signed build checks the file as it is now, read back through the session's own
  // descriptor, and starts an AppImage from the sealed copy of exactly those bytes.
  std::optional<ReadBack> checked;
  if (!slot.trusted_keys().empty()) {
    if (!signature) return shell::make_error(kSignatureRequired);
    if (!copy.lock) return shell::make_error(kIncompleteDownload);
    auto read = read_back(copy.lock->fd(), copy.received, kind == InstallerKind::AppImage);
    if (!read) return shell::make_error(read.error());
    auto trusted = check_signature(slot.trusted_keys(), signature, copy.filename, copy.received,
                                   read->digest);
    if (!trusted) return shell::make_error(trusted.error());
    checked = std::move(*read);
  }

  std::vector<std::string> argv;
  process::SpawnOptions options;
  options.out = process::Stdio::Null;
  options.err = process::Stdio::Null;
  switch (kind) {
    case InstallerKind::Exe:
    case InstallerKind::Msi:
      argv = {path, "/S", "/UPDATE", "/R"};
      options.search_path = false;
      break;
    case InstallerKind::AppImage:
      // A failure here shows up as the start's own error, so it is not reported separately.
      if (::stat(path.c_str(), &status) == 0) (void)::chmod(path.c_str(), 0755);
      argv = {path};
      options.search_path = false;
      if (checked) options.exec_fd = checked->copy.get();
      break;
    case InstallerKind::Deb:
      if (!desktop_has_installer_for(path)) return shell::make_error(kNoInstallerForPackage);
      argv = {"xdg-open", path};
      options.search_path = true;
      break;
  }
  const auto started = process::spawn_detached(argv, options);
  if (!started) return shell::make_error(started.error());

  slot.mark_handed_off();
  start_delayed_exit(app);
  return lossy_utf8(path);
}

}  // namespace fomel::update
