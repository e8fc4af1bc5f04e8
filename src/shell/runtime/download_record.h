#pragma once
// The record of the download temporaries under way, kept in the website data folder, so that a
// later start removes what a killed run left (`.<name>.<random>.part` and the engine's
// `.wkdownload` beside it) and never a file the user made: only names the record holds, of a run
// that has ended, of a temporary's form, regular files of this user.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Whether `base` is a temporary's name as the downloads make it: "." name "." 8 hex digits
// ".part", with the engine's ".wkdownload" after it or not.
bool is_download_temporary(std::string_view base);

// The run a record entry belongs to: its process id and the time it started (clock ticks since
// boot, from /proc), so that a reused process id is not taken for the run.
struct RunId {
  pid_t pid = 0;
  unsigned long long started = 0;
  bool operator==(const RunId&) const = default;
};
RunId this_run();
// Whether `run` is still under way.
bool is_running(const RunId& run);

class TemporariesRecord {
 public:
  // `path` is the record's file; an empty path records nothing.
  explicit TemporariesRecord(std::string path = {});

  // Removes the temporaries of the runs that have ended and forgets them; returns what it
  // removed.
  std::vector<std::string> sweep();
  void add(const std::string& temporary);
  void remove(const std::string& temporary);

 private:
  struct Entry {
    RunId run;
    std::string path;
  };
  std::vector<Entry> read() const;
  void write(const std::vector<Entry>& entries) const;

  std::string path_;
  RunId run_;
};

}  // namespace shell
