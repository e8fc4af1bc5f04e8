// Path operations as page script sees them: POSIX string semantics, and well-known directories.

#include <gtest/gtest.h>

#include "shell/runtime/commands/path_ops.h"

namespace {

using shell::paths::Places;

// Each row is one call and its answer. In normalize, `a/../../b/` loses `a` to the first `..`; the
// second has nothing left to cancel, so a relative path keeps it, and the trailing slash survives:
// `../b/`. From the root there is nothing above, so `/../..` is just `/`.
TEST(PathOps, StringOperations) {
  struct Case {
    // Matched by text in the loop below. A name that matches no branch leaves `got` empty, which
    // fails every row that expects some text.
    const char* op;
    // join and resolve take the whole list, so it may be empty for join. The other operations read
    // the first element through `at(0)` and need at least one; basename takes a second as the
    // ending to strip.
    std::vector<std::string> in;
    std::string expected;
  } cases[] = {
      {"normalize", {""}, "."},
      {"normalize", {"/a//b/../c/."}, "/a/c"},
      {"normalize", {"a/../../b/"}, "../b/"},
      {"normalize", {"/../.."}, "/"},
      {"normalize", {"./"}, "./"},
      {"normalize", {"a/.."}, "."},
      {"normalize", {"//x"}, "/x"},
      {"join", {}, "."},
      {"join", {"", ""}, "."},
      {"join", {"/a", "b/", "../c"}, "/a/c"},
      {"join", {"a", "", "/b"}, "a/b"},
      {"join", {"..", "x", "../.."}, "../.."},
      {"resolve", {"a", "/b", "c"}, "/b/c"},
      {"resolve", {"x/../.."}, "/w"},
      {"resolve", {"/", ".."}, "/"},
      {"resolve", {"", ""}, "/w/d"},
      {"resolve", {"/a/b/"}, "/a/b"},
      {"dirname", {""}, "."},
      {"dirname", {"/"}, "/"},
      {"dirname", {"/a"}, "/"},
      {"dirname", {"a"}, "."},
      {"dirname", {"/a/b/"}, "/a"},
      {"dirname", {"//a"}, "//"},
      {"dirname", {"a//b"}, "a"},  // POSIX; Node answers "a/" here
      {"dirname", {"///"}, "/"},
      {"basename", {"/a/b.txt"}, "b.txt"},
      {"basename", {"/a/b/"}, "b"},
      {"basename", {"/"}, ""},
      {"basename", {"b.txt", ".txt"}, "b"},
      {"basename", {".txt", ".txt"}, ""},
      {"basename", {"a.txt", "txt"}, "a."},
      {"basename", {"a.txt", "x"}, "a.txt"},
      {"extname", {"a.txt"}, ".txt"},
      {"extname", {".bashrc"}, ""},
      {"extname", {"a."}, "."},
      {"extname", {"a.b.c"}, ".c"},
      {"extname", {".."}, ""},
      {"extname", {"a/b.c/"}, ".c"},
      {"extname", {"a.b/c"}, ""},
      {"extname", {""}, ""},
      {"is_absolute", {"/x"}, "true"},
      {"is_absolute", {"x/y"}, "false"},
      {"is_absolute", {""}, "false"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& s : c.in) joined += "'" + s + "' ";
    // The quotes keep empty pieces visible in a failure message: `join '' ''`.
    SCOPED_TRACE(std::string(c.op) + " " + joined);
    const std::string op = c.op;
    std::string got;
    if (op == "normalize") got = shell::paths::normalize(c.in.at(0));
    if (op == "join") got = shell::paths::join(c.in);
    // `/w/d` plays the current directory. Pieces are applied to it from left to right: `x/../..`
    // climbs from `/w/d/x` to `/w`, while an absolute piece discards all before it, so `a`, `/b`,
    // `c` gives `/b/c`.
    if (op == "resolve") got = shell::paths::resolve("/w/d", c.in);
    if (op == "dirname") got = shell::paths::dirname(c.in.at(0));
    // With one input the ending is empty and nothing is stripped. An ending that does not match
    // leaves the name whole, and one equal to the name leaves nothing.
    if (op == "basename") got = shell::paths::basename(c.in.at(0), c.in.size() > 1 ? c.in[1] : "");
    if (op == "extname") got = shell::paths::extname(c.in.at(0));
    if (op == "is_absolute") got = shell::paths::is_absolute(c.in.at(0)) ? "true" : "false";
    EXPECT_EQ(got, c.expected);
  }
}

TEST(PathOps, WellKnownDirectories) {
  // The folders are filled in by hand, so the answers do not depend on the machine that runs the
  // test.
  Places places;
  places.home = "/h";
  places.config = "/h/.config";
  places.data = "/h/.local/share";
  places.cache = "/h/.cache";
  places.temp = "/t";
  places.runtime = "/run/user/0";
  places.download = "/h/Downloads";
  // document, picture, ... are left unset: the desktop defines no such folder.
  struct Case {
    const char* name;
    // Also selects the branch below: a row with a path must succeed, a row without one must fail
    // with `error`.
    const char* expected;  // null: an error
    const char* error;
  } cases[] = {
      {"appData", "/h/.local/share/io.x.y", nullptr},
      {"appLocalData", "/h/.local/share/io.x.y", nullptr},
      {"appConfig", "/h/.config/io.x.y", nullptr},
      {"appCache", "/h/.cache/io.x.y", nullptr},
      {"appLog", "/h/.local/share/io.x.y/logs", nullptr},
      {"home", "/h", nullptr},
      {"temp", "/t", nullptr},
      {"runtime", "/run/user/0", nullptr},
      {"download", "/h/Downloads", nullptr},
      {"font", "/h/.local/share/fonts", nullptr},
      {"document", nullptr, "the document folder is not set on this system"},
      {"AppData", nullptr, "unknown directory `AppData`"},
      {"", nullptr, "unknown directory ``"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The identifier is appended for the names that begin with `app`: `appLog` is the data folder,
    // then `io.x.y`, then `logs`. `font` lies under the data folder without it. Names are matched
    // by case, so `AppData` is unknown.
    auto got = shell::paths::known_directory(c.name, places, "io.x.y");
    if (c.expected) {
      // ASSERT, because the next line reads a value that only a successful result has; a failure
      // here ends the test and skips the remaining rows.
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, c.expected);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

}  // namespace
