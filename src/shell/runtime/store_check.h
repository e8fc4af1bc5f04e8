#pragma once
// The website data stores the runtime owns (the cookie store), checked at start before the engine
// opens them. WebKitGTK 2.50 opens a cookie store it cannot read ("file is not a database") and
// then keeps cookies in memory only, run after run, so the user is logged out at every start and
// the file is never repaired. A store SQLite cannot read is moved aside, kept under a name with
// the time, so that the engine makes a fresh one. WebKitGTK 2.50 does not recover a damaged
// IndexedDB database either ("Unable to open database file on disk" at every start); it does
// make a fresh local storage file by itself.

#include <optional>
#include <string>

#include "shell/result.h"

namespace shell {

// Why SQLite cannot read the database at `path` (not a database, or one that fails its quick
// check), or nothing when it can or when there is no file (the engine makes one). A store that
// cannot be looked at now (locked by another start, unreadable folder) counts as readable.
std::optional<std::string> damaged_store(const std::string& path);

// Moves the store at `path` and its journal files (-wal, -shm, -journal) to
// "<path>.damaged-<YYYYMMDD-HHMMSS>" (with "-2", "-3", … when that name is taken). Returns the new
// path of the store.
Result<std::string> set_store_aside(const std::string& path, const std::string& time_stamp);

// Checks the store at `path` and sets it aside when it is damaged. Returns what happened in
// words (for the user, the store named `shown`, its file name by default), or nothing when the
// store was sound.
std::optional<std::string> repair_store(const std::string& path, const std::string& shown = {});

// repair_store for every file named `name` below `root` (links are not followed), each shown by
// its path from `root`; what happened, joined by "; ", or nothing when all were sound.
std::optional<std::string> repair_stores_below(const std::string& root, const std::string& name);

}  // namespace shell
