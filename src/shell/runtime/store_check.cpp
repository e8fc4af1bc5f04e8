// The check and repair of the runtime's own website data stores (store_check.h).

#include "shell/runtime/store_check.h"

#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "shell/runtime/gobject_ptr.h"

namespace shell {
namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::optional<std::string> damaged_store(const std::string& path) {
  if (!exists(path)) return std::nullopt;
  sqlite3* raw = nullptr;
  // Read and write, as the engine opens it: a write-ahead log left by a killed run is taken in
  // the same way. No file is made.
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (opened != SQLITE_OK) {
    if (opened == SQLITE_NOTADB || opened == SQLITE_CORRUPT) return sqlite3_errstr(opened);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db.get(), 500);
  std::optional<std::string> verdict;
  sqlite3_stmt* raw_statement = nullptr;
  int step = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &raw_statement, nullptr);
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw_statement,
                                                                             &sqlite3_finalize);
  if (step == SQLITE_OK) step = sqlite3_step(statement.get());
  if (step == SQLITE_ROW) {
    const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    if (!answer || std::string_view(answer) != "ok") verdict = answer ? answer : "damaged";
  } else if (step == SQLITE_NOTADB || step == SQLITE_CORRUPT) {
    verdict = sqlite3_errstr(step);
  }
  return verdict;
}

Result<std::string> set_store_aside(const std::string& path, const std::string& time_stamp) {
  std::string aside = path + ".damaged-" + time_stamp;
  for (int n = 2; exists(aside); ++n) {
    if (n > 100) return make_error("no free name beside " + path);
    aside = path + ".damaged-" + time_stamp + "-" + std::to_string(n);
  }
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
    return os_failure(errno);
  }
  // The journal belongs to the damaged file: with the fresh store it would be read as its own.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string from = path + suffix;
    if (exists(from)) (void)::rename(from.c_str(), (aside + suffix).c_str());
  }
  return aside;
}

std::optional<std::string> repair_store(const std::string& path, const std::string& shown) {
  const std::optional<std::string> damage = damaged_store(path);
  if (!damage) return std::nullopt;
  GDateTime* raw_now = g_date_time_new_now_local();
  GCharPtr stamp(g_date_time_format(raw_now, "%Y%m%d-%H%M%S"));
  g_date_time_unref(raw_now);
  GCharPtr base(g_path_get_basename(path.c_str()));
  const std::string name = shown.empty() ? std::string(base.get()) : shown;
  const Result<std::string> aside = set_store_aside(path, stamp.get());
  if (!aside) return name + " cannot be read (" + *damage + ") nor moved aside: " + aside.error();
  GCharPtr kept(g_path_get_basename(aside->c_str()));
  return name + " could not be read (" + *damage + "); it is kept as " + kept.get();
}

std::optional<std::string> repair_stores_below(const std::string& root, const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> stores;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() == name && it->is_regular_file(error) && !it->is_symlink(error))
      stores.push_back(it->path());
  }
  std::string said;
  for (const fs::path& store : stores) {
    if (auto done = repair_store(store.string(), store.lexically_relative(root).string())) {
      said += (said.empty() ? "" : "; ") + *done;
    }
  }
  if (said.empty()) return std::nullopt;
  return said;
}

}  // namespace shell
