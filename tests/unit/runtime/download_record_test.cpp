// The record of download temporaries: which names are a temporary's, and what a later start
// removes of what ended runs left, and what it leaves alone.

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <vector>

#include "shell/runtime/download_record.h"
#include "temp_folder.h"

namespace {

TEST(DownloadRecord, TemporaryNamesAreOnlyTheDownloadsOwn) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {".report.csv.0a1b2c3d.part", true},
      {".report.csv.0a1b2c3d.part.wkdownload", true},
      {".x.ABCDEF01.part", true},
      {"report.csv.0a1b2c3d.part", false},   // not hidden
      {".report.csv.0a1b2c3.part", false},   // seven digits
      {".report.csv.0a1b2c3g.part", false},  // not hex
      {".report.csv-0a1b2c3d.part", false},  // no dot before the digits
      {"..0a1b2c3d.part", false},            // no name
      {".report.csv.0a1b2c3d.part.bak", false},
      {".report.csv", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::is_download_temporary(c.name), c.temporary) << c.name;
}

// What a killed run recorded goes at the next start; a running run's entries, files the user
// made, links and names of another form stay.
TEST_F(Folder, RecordOfTemporariesRemovesOnlyWhatEndedRunsLeft) {
  const fs::path record = dir_ / "record";
  const std::string own = (dir_ / ".a.csv.0000beef.part").string();
  const std::string users = (dir_ / ".b.csv.0000cafe.part").string();
  const std::string link = (dir_ / ".c.csv.0000f00d.part").string();
  const std::string other_form = (dir_ / "notes.txt").string();
  const std::string running = (dir_ / ".d.csv.0000d00d.part").string();
  touch(own, "partial");
  touch(own + ".wkdownload", "partial");
  touch(users, "the user's own");  // never recorded
  touch(dir_ / "target", "x");
  fs::create_symlink(dir_ / "target", link);
  touch(other_form, "x");
  touch(running, "x");
  // A run that has ended (pid 1 never started at this time) and this one, still running.
  const shell::RunId me = shell::this_run();
  touch(record, "1 1 " + own + "\n1 1 " + link + "\n1 1 " + other_form + "\ngarbage\n" +
                    std::to_string(me.pid) + " " + std::to_string(me.started) + " " + running +
                    "\n");
  shell::TemporariesRecord later(record.string());
  const std::vector<std::string> removed = later.sweep();
  EXPECT_EQ(removed, (std::vector<std::string>{own, own + ".wkdownload"}));
  EXPECT_FALSE(fs::exists(own));
  for (const std::string& kept : {users, link, other_form, running})
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  EXPECT_TRUE(fs::exists(dir_ / "target"));
  // Only the running run's entry is left; removing it leaves no record at all.
  EXPECT_EQ(read(record),
            std::to_string(me.pid) + " " + std::to_string(me.started) + " " + running + "\n");
  later.remove(running);
  EXPECT_FALSE(fs::exists(record));
  later.add(own);
  EXPECT_EQ(mode(record), 0600u);
  EXPECT_TRUE(shell::is_running(me));
  EXPECT_FALSE(shell::is_running({me.pid, me.started + 1}));
}


}  // namespace
