// The record of download temporaries under way (download_record.h). One line an entry:
// "<pid> <start time> <path>"; the file is replaced whole, so that a reader never sees half.

#include "shell/runtime/download_record.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace shell {
namespace {

unsigned long long start_time_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The name in parentheses may hold spaces; the fields after it are plain. Start time is the
  // 22nd field, the 20th after the name.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

// Removes `path` when it is a regular file of this user with a temporary's name.
bool remove_temporary(const std::string& path) {
  const std::string base = path.substr(path.rfind('/') + 1);
  struct stat status {};
  if (!is_download_temporary(base) || ::lstat(path.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode) || status.st_uid != ::getuid()) {
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

bool is_download_temporary(std::string_view base) {
  if (base.ends_with(".wkdownload")) base.remove_suffix(11);
  constexpr std::string_view kPart = ".part";
  // "." at least one character of name "." 8 hex digits ".part"
  if (base.size() < 1 + 1 + 1 + 8 + kPart.size() || base.front() != '.' || !base.ends_with(kPart))
    return false;
  base.remove_suffix(kPart.size());
  const std::string_view random = base.substr(base.size() - 8);
  if (!std::all_of(random.begin(), random.end(), [](char c) { return g_ascii_isxdigit(c); }))
    return false;
  return base[base.size() - 9] == '.' && base.find('/') == std::string_view::npos;
}

RunId this_run() { return {::getpid(), start_time_of(::getpid())}; }

bool is_running(const RunId& run) {
  return run.pid > 0 && start_time_of(run.pid) == run.started && run.started != 0;
}

TemporariesRecord::TemporariesRecord(std::string path) : path_(std::move(path)), run_(this_run()) {}

std::vector<TemporariesRecord::Entry> TemporariesRecord::read() const {
  std::vector<Entry> entries;
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry entry;
    if (!(fields >> entry.run.pid >> entry.run.started) || fields.get() != ' ') continue;
    std::getline(fields, entry.path);
    if (!entry.path.empty() && entry.path.front() == '/') entries.push_back(std::move(entry));
  }
  return entries;
}

void TemporariesRecord::write(const std::vector<Entry>& entries) const {
  if (entries.empty()) {
    (void)::unlink(path_.c_str());
    return;
  }
  std::string text;
  for (const Entry& e : entries) {
    text += std::to_string(e.run.pid) + " " + std::to_string(e.run.started) + " " + e.path + "\n";
  }
  // g_file_set_contents writes a temporary beside the record and renames it over.
  (void)g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

std::vector<std::string> TemporariesRecord::sweep() {
  std::vector<std::string> removed;
  if (path_.empty()) return removed;
  std::vector<Entry> kept;
  for (Entry& entry : read()) {
    // Another shell (one without a session bus) may still be writing its own.
    if (is_running(entry.run)) {
      kept.push_back(std::move(entry));
      continue;
    }
    for (const std::string& path : {entry.path, entry.path + ".wkdownload"}) {
      if (remove_temporary(path)) removed.push_back(path);
    }
  }
  write(kept);
  return removed;
}

void TemporariesRecord::add(const std::string& temporary) {
  if (path_.empty()) return;
  std::vector<Entry> entries = read();
  entries.push_back({run_, temporary});
  write(entries);
}

void TemporariesRecord::remove(const std::string& temporary) {
  if (path_.empty()) return;
  std::vector<Entry> entries = read();
  std::erase_if(entries, [&](const Entry& e) { return e.run == run_ && e.path == temporary; });
  write(entries);
}

}  // namespace shell
