#include "main/update/update_commands.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "main/process/unique_fd.h"
#include "main/update/installer_handler.h"
#include "main/update/update_folder.h"
#include "private_desktop.h"
#include "update_test_keys.h"

namespace fomel::update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class FakeCore : public shell::AppCore {
 public:
  explicit FakeCore(bool exit_accepted = true) : exit_accepted_(exit_accepted) {}

  void emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::string(payload));
  }
  bool request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_requests_.push_back({code, Clock::now()});
    changed_.notify_all();
    return exit_accepted_;
  }
  [[noreturn]] void exit_process(int code) override {
    {
      std::lock_guard lock(mutex_);
      process_exit_ = code;
      changed_.notify_all();
    }
    // The thread must not return, and the test process must go on: park it.
    for (;;) std::this_thread::sleep_for(1h);
  }
  std::shared_ptr<void> state(std::type_index) override { return nullptr; }
  bool downloads_under_way() override { return downloading; }
  std::atomic<bool> downloading{false};  // a download of the window's pages, as the test says
  void progress(std::string_view task, std::optional<double> fraction) override {
    std::lock_guard lock(mutex_);
    progress_.emplace_back(std::string(task), fraction);
  }

  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  struct ExitRequest {
    int code;
    Clock::time_point at;
  };
  // What the dock was asked to show: per report the task and its share, none when it ended.
  std::vector<std::pair<std::string, std::optional<double>>> progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  std::vector<ExitRequest> exit_requests() {
    std::lock_guard lock(mutex_);
    return exit_requests_;
  }
  std::optional<int> wait_for_process_exit(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return process_exit_.has_value(); });
    return process_exit_;
  }
  bool wait_for_exit_request(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !exit_requests_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool exit_accepted_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<ExitRequest> exit_requests_;
  std::vector<std::pair<std::string, std::optional<double>>> progress_;
  std::optional<int> process_exit_;
};

// The whole process sees a desktop with a program for Debian packages, so that a ".deb" is handed
// to the stand-in opener; GLib reads these folders once, before the first look-up.
class DesktopWithDebInstaller : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "update-desktop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const auto& [name, value] : fomel::testing::private_desktop(
             root_, {{"installer", "application/vnd.debian.binary-package;"}})) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  fs::path root_;
};

[[maybe_unused]] ::testing::Environment* const desktop =
    ::testing::AddGlobalTestEnvironment(new DesktopWithDebInstaller);

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string result = text;
  g_free(text);
  return result;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const fs::path& path, std::string_view content, fs::perms perms) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, perms);
}

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A program that records, one per line, where its standard output and error go, how it was
// called and its arguments.
std::string recorder_script(const fs::path& record) {
  return "#!/bin/sh\n"
         "o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)\n"
         "{ printf '%s\\n' \"$o\" \"$e\" \"$0\";\n"
         "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
         record.string() + ".part' && mv '" + record.string() + ".part' '" + record.string() +
         "'\n";
}

std::optional<std::vector<std::string>> wait_for_record(const fs::path& record,
                                                        std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!fs::exists(record)) {
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  std::vector<std::string> lines;
  std::istringstream in(read_file(record));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A holder that fails while it holds the lock.
void poison(UpdateSession& session) {
  try {
    auto guard = session.lock();
    if (guard.ok()) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
}

class UpdateCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "update-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    tmp_ = root_ / "tmp";
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    record_ = root_ / "record";
    write_file(bin_ / "xdg-open", recorder_script(record_), fs::perms::owner_all);
    tmpdir_.emplace("TMPDIR", tmp_.string());
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  void TearDown() override {
    path_.reset();
    tmpdir_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path folder() const { return tmp_ / "fomel-update"; }

  UpdateFields fields() { return fields(session_); }
  UpdateFields fields(UpdateSession& session) {
    auto guard = session.lock();
    EXPECT_TRUE(guard.ok());
    return guard.ok() ? guard->fields() : UpdateFields{};
  }

  // Begins `name` and appends `content` in one piece.
  void download(UpdateSession& session, const std::string& name, std::string_view content,
                std::uint64_t total) {
    const auto begun = update_begin(session, name, total);
    ASSERT_TRUE(begun.ok()) << begun.error();
    if (!content.empty()) {
      const auto appended = update_chunk(app_, session, base64(content));
      ASSERT_TRUE(appended.ok()) << appended.error();
    }
  }

  fs::path root_, tmp_, bin_, record_;
  std::optional<ScopedEnv> tmpdir_, path_;
  std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
  shell::AppHandle app_{core_};
  UpdateSession session_;
};

// --- begin ---

TEST_F(UpdateCommandsTest, BeginCreatesAnEmptyPrivateFileAndResetsTheSession) {
  const auto path = update_begin(session_, "../../x/My Setup (2).AppImage", 1000);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, (folder() / "MySetup2.AppImage").string());
  EXPECT_EQ(fs::file_size(*path), 0u);
  EXPECT_EQ(mode_of(folder()) & 077, 0u);
  const UpdateFields after = fields();
  EXPECT_EQ(after.path, *path);
  EXPECT_EQ(after.total, 1000u);
  EXPECT_EQ(after.received, 0u);
}

TEST_F(UpdateCommandsTest, BeginWithTheSameNameEmptiesTheFileAndAnotherNameKeepsIt) {
  download(session_, "a.deb", "hello", 0);
  const auto again = update_begin(session_, "a.deb", 7);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(fs::file_size(folder() / "a.deb"), 0u);
  EXPECT_EQ(fields().received, 0u);
  EXPECT_EQ(fields().total, 7u);

  download(session_, "a.deb", "hello", 0);
  ASSERT_TRUE(update_begin(session_, "b.deb", 0).ok());
  EXPECT_EQ(read_file(folder() / "a.deb"), "hello");
  EXPECT_EQ(fields().path, (folder() / "b.deb").string());
}

TEST_F(UpdateCommandsTest, BadNamesTouchNeitherDiskNorSession) {
  download(session_, "a.deb", "hi", 0);
  const UpdateFields before = fields();
  fs::remove_all(folder());
  for (const char* name : {"", "....", "x.rpm", ".deb"}) {
    const auto result = update_begin(session_, name, 5);
    EXPECT_FALSE(result.ok()) << name;
  }
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(fields().path, before.path);
  EXPECT_EQ(fields().received, before.received);
}

TEST(TemporaryFolder, ComesFromTmpdirUnlessUnsetOrEmpty) {
  const struct {
    std::optional<std::string> tmpdir;
    std::string folder;
  } cases[] = {
      {std::nullopt, "/tmp"}, {"", "/tmp"}, {"/var/tmp", "/var/tmp"},
      {"/x/y//", "/x/y"},     {"/", "/"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(temporary_folder(), c.folder) << c.tmpdir.value_or("(unset)");
  }
}

// A shared folder that is not safe for us (another account's, most often, when TMPDIR is unset)
// is left alone: the downloads go to a private folder beside it, the same one for every download
// of the process.
TEST_F(UpdateCommandsTest, UnsafeSharedFolderGivesWayToAPrivateOne) {
  const fs::path elsewhere = root_ / "elsewhere";
  const struct {
    const char* what;
    std::function<void()> plant;
    bool needs_root;
  } cases[] = {
      {"link to a private folder",
       [&] {
         fs::create_directories(elsewhere);
         fs::permissions(elsewhere, fs::perms::owner_all);
         fs::create_directory_symlink(elsewhere, folder());
       },
       false},
      {"writable by everyone",
       [&] {
         fs::create_directory(folder());
         fs::permissions(folder(), fs::perms::all);
       },
       false},
      {"writable by the group",
       [&] {
         fs::create_directory(folder());
         fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_write);
       },
       false},
      {"a plain file", [&] { write_file(folder(), "", fs::perms::owner_read); }, false},
      {"a link to nowhere", [&] { fs::create_symlink(root_ / "missing", folder()); }, false},
      {"owned by another user id",
       [&] {
         fs::create_directories(folder());
         fs::permissions(folder(), fs::perms::owner_all);
         ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
       },
       true},
  };
  const std::string prefix = "fomel-update-" + std::to_string(::geteuid()) + "-";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("[ skipped  ] %s: giving a folder away needs root\n", c.what);
      continue;
    }
    fs::remove_all(tmp_);
    fs::remove_all(elsewhere);
    fs::create_directories(tmp_);
    c.plant();
    const auto first = update_begin(session_, "a.deb", 0);
    ASSERT_TRUE(first.ok()) << first.error();
    const fs::path own = fs::path(*first).parent_path();
    EXPECT_EQ(own.parent_path(), tmp_);
    const std::string name = own.filename().string();
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_EQ(name.size(), prefix.size() + 6) << name;
    EXPECT_EQ(mode_of(own), 0700u);
    EXPECT_EQ(fs::symlink_status(own).type(), fs::file_type::directory);
    EXPECT_FALSE(fs::exists(elsewhere / "a.deb"));
    EXPECT_FALSE(fs::exists(folder() / "a.deb"));

    ASSERT_TRUE(update_chunk(app_, session_, "aGVsbG8=").ok());
    EXPECT_EQ(read_file(own / "a.deb"), "hello");
    const auto second = update_begin(session_, "b.deb", 0);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, (own / "b.deb").string());

    // A private folder that has gone is replaced by a new one.
    fs::remove_all(own);
    const auto third = update_begin(session_, "c.deb", 0);
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_NE(fs::path(*third).parent_path(), own);
    EXPECT_EQ(fs::path(*third).parent_path().filename().string().substr(0, prefix.size()), prefix);
  }
}

TEST_F(UpdateCommandsTest, CreationFailuresAnswerTheSystemError) {
  download(session_, "first.deb", "x", 0);
  const UpdateFields before = fields();

  // A plain file where a parent folder should be.
  write_file(root_ / "file", "", fs::perms::owner_all);
  {
    ScopedEnv tmpdir("TMPDIR", (root_ / "file" / "sub").string());
    const auto result = update_begin(session_, "a.deb", 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
  }
  // The download's name taken by a folder, and by a link that would lead out of the folder.
  fs::create_directory(folder() / "dir.deb");
  const auto on_folder = update_begin(session_, "dir.deb", 0);
  ASSERT_FALSE(on_folder.ok());
  EXPECT_EQ(on_folder.error(), "Is a directory (os error 21)");

  write_file(root_ / "victim", "keep", fs::perms::owner_all);
  fs::create_symlink(root_ / "victim", folder() / "link.deb");
  const auto on_link = update_begin(session_, "link.deb", 0);
  ASSERT_FALSE(on_link.ok());
  EXPECT_EQ(on_link.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(root_ / "victim"), "keep");

  EXPECT_EQ(fields().path, before.path);
  EXPECT_EQ(fields().received, before.received);
}

TEST_F(UpdateCommandsTest, PathBytesThatAreNotUtf8AreReplacedInTheAnswerOnly) {
  const fs::path odd = root_ / "t\xff";
  ScopedEnv tmpdir("TMPDIR", odd.string());
  const auto path = update_begin(session_, "a.deb", 0);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, (root_ / "t\xef\xbf\xbd" / "fomel-update" / "a.deb").string());
  EXPECT_EQ(fields().path, (odd / "fomel-update" / "a.deb").string());
  const auto appended = update_chunk(app_, session_, "QQ");
  ASSERT_TRUE(appended.ok()) << appended.error();
  EXPECT_EQ(read_file(odd / "fomel-update" / "a.deb"), "A");
}

// --- chunk ---

TEST_F(UpdateCommandsTest, ChunkBeforeAnyBeginAnswersNoDownload) {
  const auto result = update_chunk(app_, session_, "QQ");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no download in progress");
  EXPECT_TRUE(core_->events().empty());
}

TEST_F(UpdateCommandsTest, ChunksAppendAnswerAndReportProgress) {
  const struct {
    std::string data;
    std::string error;  // empty: succeeds
    std::string file;   // content afterwards
    std::uint64_t received;
  } steps[] = {
      {"aGVsbG8=", "", "hello", 5},
      {"aGVs bG8", "", "hellohello", 10},
      {"aGVsbG8=garbage!", "", "hellohellohello", 15},
      {"aGVsbG8*", "bad base64", "hellohellohello", 15},
      {"QQ", "", "hellohellohelloA", 16},
      {"Q", "", "hellohellohelloA", 16},
      {"", "", "hellohellohelloA", 16},
  };
  ASSERT_TRUE(update_begin(session_, "a.deb", 0).ok());
  std::size_t expected_events = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.data);
    const auto result = update_chunk(app_, session_, step.data);
    if (step.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, step.received);
      ++expected_events;
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), step.error);
    }
    EXPECT_EQ(read_file(folder() / "a.deb"), step.file);
    const auto events = core_->events();
    ASSERT_EQ(events.size(), expected_events);
    if (step.error.empty()) {
      EXPECT_EQ(events.back().first, "fomel://update-progress");
      EXPECT_EQ(events.back().second,
                "{\"received\":" + std::to_string(step.received) + ",\"total\":0,\"percent\":-1}");
    }
  }
}

TEST_F(UpdateCommandsTest, ProgressCarriesTheAnnouncedTotal) {
  ASSERT_TRUE(update_begin(session_, "a.deb", 10).ok());
  ASSERT_TRUE(update_chunk(app_, session_, "aGVsbG8=").ok());
  ASSERT_EQ(core_->events().size(), 1u);
  EXPECT_EQ(core_->events()[0].second, R"({"received":5,"total":10,"percent":50})");
}

TEST_F(UpdateCommandsTest, TheDockShowsAStreamWithATotalUntilItIsCompleteOrAPieceFails) {
  // Pieces of one stream in order, and the share the dock is asked to show after each (none: the
  // bar goes).
  const std::optional<double> over;
  const struct {
    const char* step;
    std::string data;
    std::optional<double> shown;
  } steps[] = {
      {"5 of 20", "aGVsbG8=", 0.25},
      {"a bad piece", "aGVsbG8*", over},
      {"sent again", "aGVsbG8=", 0.5},
      {"an empty piece", "", 0.5},
      {"the last 10 of 20", base64("0123456789"), over},
      {"past the total", "QQ", over},
  };
  ASSERT_TRUE(update_begin(session_, "a.deb", 20).ok());
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    (void)update_chunk(app_, session_, s.data);
    ASSERT_FALSE(core_->progress().empty());
    EXPECT_EQ(core_->progress().back(), std::make_pair(std::string("update"), s.shown));
  }
  const std::size_t reports = core_->progress().size();
  EXPECT_EQ(reports, std::size(steps));

  // Without a total there is no share to show.
  ASSERT_TRUE(update_begin(session_, "b.deb", 0).ok());
  ASSERT_TRUE(update_chunk(app_, session_, "aGVsbG8=").ok());
  EXPECT_EQ(core_->progress().back(), std::make_pair(std::string("update"), over));

  // A piece the disk does not take ends the bar as well.
  ASSERT_TRUE(update_begin(session_, "c.deb", 100).ok());
  ASSERT_TRUE(update_chunk(app_, session_, "aGVsbG8=").ok());
  EXPECT_EQ(core_->progress().back(), std::make_pair(std::string("update"), std::optional(0.05)));
  fs::remove(folder() / "c.deb");
  ASSERT_FALSE(update_chunk(app_, session_, "aGVsbG8=").ok());
  EXPECT_EQ(core_->progress().back(), std::make_pair(std::string("update"), over));
  EXPECT_EQ(core_->progress().size(), reports + 3);
}

TEST_F(UpdateCommandsTest, RemovedFileFailsTheNextChunkAndKeepsTheCount) {
  download(session_, "a.deb", "hello", 0);
  fs::remove(folder() / "a.deb");
  const auto result = update_chunk(app_, session_, "aGVsbG8=");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(fields().received, 5u);
  EXPECT_FALSE(fs::exists(folder() / "a.deb"));  // appending never creates the file
  EXPECT_EQ(core_->events().size(), 1u);
}

// Lowers the file-size limit of this process, with SIGXFSZ ignored so that a write past it fails
// with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_limit_{};
  sighandler_t old_handler_;
};

TEST_F(UpdateCommandsTest, WritePastTheFileSizeLimitIsCutBackToTheCount) {
  const std::string first(3000, 'a');
  const std::string second(3000, 'b');
  ASSERT_TRUE(update_begin(session_, "a.deb", 6000).ok());
  std::optional<shell::Result<std::uint64_t>> fits, too_big;
  {
    FileSizeLimit limit(4096);
    fits = update_chunk(app_, session_, base64(first));
    too_big = update_chunk(app_, session_, base64(second));
  }
  ASSERT_TRUE(fits->ok()) << fits->error();
  EXPECT_EQ(**fits, 3000u);
  ASSERT_FALSE(too_big->ok());
  EXPECT_EQ(too_big->error(), "File too large (os error 27)");
  EXPECT_EQ(fields().received, 3000u);
  EXPECT_EQ(read_file(folder() / "a.deb"), first) << "the part written before the failure stays";
  EXPECT_EQ(core_->events().size(), 1u);

  // Without the limit the same piece goes through.
  const auto retried = update_chunk(app_, session_, base64(second));
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_EQ(*retried, 6000u);
  EXPECT_EQ(read_file(folder() / "a.deb"), first + second);
}

// Runs a command line through the shell and returns its exit status (-1 when it could not run).
int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Whether a process other than this one could take the lock on the file now (util-linux flock).
bool others_can_lock(const fs::path& file) {
  return run_command("flock -n -x " + quoted(file) + " true") == 0;
}

// Another process (another instance of the shell, as far as the lock is concerned) that holds the
// lock on a file until it is destroyed.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    const fs::path marker = file.string() + ".held";
    const std::string command = "flock -x " + quoted(file) + " sh -c 'echo > " + quoted(marker) +
                                "; exec sleep 600' & echo $!";
    FILE* out = ::popen(command.c_str(), "r");
    if (out != nullptr) {
      if (std::fscanf(out, "%d", &pid_) != 1) pid_ = -1;
      ::pclose(out);
    }
    const auto deadline = Clock::now() + 5s;
    while (!fs::exists(marker) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    held_ = fs::exists(marker);
    fs::remove(marker);
  }
  ~LockHolder() {
    // flock runs its command as a child and ends when it ends.
    if (pid_ > 0) run_command("pkill -KILL -P " + std::to_string(pid_));
    const auto deadline = Clock::now() + 5s;
    while (pid_ > 0 && ::kill(pid_, 0) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }
  bool held() const { return held_; }

 private:
  int pid_ = -1;
  bool held_ = false;
};

// Two instances streaming an installer of the same name must not interleave it: the download file
// is locked for as long as the session names it, and only then emptied.
TEST_F(UpdateCommandsTest, DownloadFileIsLockedForTheLifeOfTheSession) {
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  const fs::path file = folder() / "a.deb";
  write_file(file, "the other instance's bytes", fs::perms::owner_read | fs::perms::owner_write);
  {
    LockHolder other(file);
    ASSERT_TRUE(other.held());
    const auto refused = update_begin(session_, "a.deb", 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "download in use by another instance");
    EXPECT_EQ(read_file(file), "the other instance's bytes");
    EXPECT_FALSE(fields().path.has_value());
  }

  download(session_, "a.deb", "hello", 0);
  EXPECT_FALSE(others_can_lock(file));
  // A second session stands for a second shell: its begin is refused, its chunks find no download.
  UpdateSession second;
  const auto second_begin = update_begin(second, "a.deb", 0);
  ASSERT_FALSE(second_begin.ok());
  EXPECT_EQ(second_begin.error(), "download in use by another instance");
  ASSERT_TRUE(update_chunk(app_, session_, "aGVsbG8=").ok());
  EXPECT_EQ(read_file(file), "hellohello");

  // Beginning the same name again in the same session empties the file and keeps the lock.
  const auto again = update_begin(session_, "a.deb", 0);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_FALSE(others_can_lock(file));

  // Another name moves the lock with the session.
  ASSERT_TRUE(update_begin(session_, "b.deb", 0).ok());
  EXPECT_TRUE(others_can_lock(file));
  EXPECT_FALSE(others_can_lock(folder() / "b.deb"));
}

// Chunk and install keep to the locked file: a file put in its place is neither written nor run.
TEST_F(UpdateCommandsTest, FileReplacedBehindTheSessionIsNotUsed) {
  download(session_, "a.deb", "hello", 5);
  const fs::path file = folder() / "a.deb";
  fs::remove(file);
  write_file(file, "HELLO", fs::perms::owner_read | fs::perms::owner_write);

  const auto appended = update_chunk(app_, session_, "QQ");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(file), "HELLO");
  EXPECT_EQ(fields().received, 5u);

  const auto installed = update_install(app_, session_);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "incomplete download");
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(record_));
}

// The disk fills up in the middle of a piece: a tmpfs of 1.2 MB as TMPDIR, pieces of 512 KiB. The
// tmpfs is mounted in a private mount namespace, which needs root (as CI runs); the test runs
// itself once more inside one made by unshare(1).
TEST_F(UpdateCommandsTest, DiskFullInAPieceIsCutBackAndThePieceCanBeSentAgain) {
  const char* inside = std::getenv("FOMEL_TEST_PRIVATE_MOUNTS");
  if (inside == nullptr) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (run_command("unshare --mount --propagation private true 2>/dev/null") != 0) {
      GTEST_SKIP() << "no private mount namespace here (unshare --mount failed)";
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    const fs::path self = fs::read_symlink("/proc/self/exe");
    ScopedEnv marker("FOMEL_TEST_PRIVATE_MOUNTS", "1");
    // The fixture's TMPDIR does not exist yet; the inner run makes its own.
    FILE* out = ::popen(("env -u TMPDIR unshare --mount --propagation private " + quoted(self) +
                         " --gtest_filter=" + filter + " 2>&1")
                            .c_str(),
                        "r");
    ASSERT_NE(out, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), out) != nullptr) output += buffer.data();
    const int status = ::pclose(out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }

  const fs::path mount_point = root_ / "small";
  fs::create_directories(mount_point);
  ASSERT_EQ(::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1200k,mode=0700"), 0)
      << std::strerror(errno);
  ScopedEnv tmpdir("TMPDIR", mount_point.string());
  constexpr std::size_t kPiece = 512 * 1024;
  std::string pieces[3];
  for (std::size_t i = 0; i < 3; ++i) pieces[i] = std::string(kPiece, static_cast<char>('a' + i));
  const auto path = update_begin(session_, "big.deb", 3 * kPiece);
  ASSERT_TRUE(path.ok()) << path.error();

  for (std::size_t i = 0; i < 2; ++i) {
    const auto fitted = update_chunk(app_, session_, base64(pieces[i]));
    ASSERT_TRUE(fitted.ok()) << fitted.error();
    EXPECT_EQ(*fitted, (i + 1) * kPiece);
  }
  const auto full = update_chunk(app_, session_, base64(pieces[2]));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "No space left on device (os error 28)");
  EXPECT_EQ(fields().received, 2 * kPiece);
  EXPECT_EQ(fs::file_size(*path), 2 * kPiece) << "the part of the piece that fitted stayed";
  EXPECT_EQ(core_->events().size(), 2u);

  ASSERT_EQ(::mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT, "size=4m"), 0)
      << std::strerror(errno);
  const auto retried = update_chunk(app_, session_, base64(pieces[2]));
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_EQ(*retried, 3 * kPiece);
  EXPECT_TRUE(read_file(*path) == pieces[0] + pieces[1] + pieces[2]) << "the file's bytes differ";
  ::umount2(mount_point.c_str(), MNT_DETACH);
}

// --- install ---

TEST_F(UpdateCommandsTest, InstallChecksInTheirFixedOrder) {
  const struct {
    const char* what;
    std::function<void(UpdateSession&)> prepare;
    std::string error;
  } cases[] = {
      {"poisoned before any begin", [](UpdateSession& session) { poison(session); },
       "state poisoned"},
      {"poisoned with a complete download",
       [&](UpdateSession& session) {
         download(session, "a.deb", "12345", 5);
         poison(session);
       },
       "state poisoned"},
      {"no begin", [](UpdateSession&) {}, "no download in progress"},
      {"nothing received", [&](UpdateSession& session) { download(session, "a.deb", "", 0); },
       "incomplete download"},
      {"file removed",
       [&](UpdateSession& session) {
         download(session, "a.deb", "12345", 5);
         fs::remove(folder() / "a.deb");
       },
       "incomplete download"},
      {"file grown outside",
       [&](UpdateSession& session) {
         download(session, "a.deb", "12345", 5);
         std::ofstream(folder() / "a.deb", std::ios::app) << "6";
       },
       "incomplete download"},
      {"grown and short of the total: size first",
       [&](UpdateSession& session) {
         download(session, "a.deb", "12345678", 10);
         std::ofstream(folder() / "a.deb", std::ios::app) << "9";
       },
       "incomplete download"},
      {"more than announced",
       [&](UpdateSession& session) { download(session, "a.deb", "123456789012", 10); },
       "size mismatch"},
      {"less than announced",
       [&](UpdateSession& session) { download(session, "a.deb", "12345678", 10); },
       "size mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateSession session;
    c.prepare(session);
    const auto result = update_install(app_, session);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_TRUE(core_->exit_requests().empty());
}

TEST_F(UpdateCommandsTest, HandOffStartsTheRightProgramDetachedAndSilenced) {
  const std::string script = recorder_script(record_);
  const struct {
    std::string name;
    std::optional<fs::perms> perms_before_install;  // set on the file after the download
    bool runs_itself;
    std::vector<std::string> arguments;
  } cases[] = {
      {"x.deb", std::nullopt, false, {(folder() / "x.deb").string()}},
      {"x.AppImage", fs::perms::owner_read | fs::perms::owner_write, true, {}},
      {"y.appimage", fs::perms::all | fs::perms::set_uid, true, {}},
      {"Setup.EXE", fs::perms::owner_all, true, {"/S", "/UPDATE", "/R"}},
      {"pkg.msi", fs::perms::owner_all, true, {"/S", "/UPDATE", "/R"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    // A session hands off one installer only.
    UpdateSession session;
    download(session, c.name, script, script.size());
    const fs::path file = folder() / c.name;
    if (c.perms_before_install) fs::permissions(file, *c.perms_before_install);

    const auto result = update_install(app_, session);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, file.string());

    const auto record = wait_for_record(record_, 5s);
    ASSERT_TRUE(record.has_value()) << "nothing was started";
    std::vector<std::string> expected = {
        "/dev/null", "/dev/null", c.runs_itself ? file.string() : (bin_ / "xdg-open").string()};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(*record, expected);
    if (c.name.ends_with("ppImage") || c.name.ends_with("ppimage")) {
      EXPECT_EQ(mode_of(file), 0755u);
    }
    // The hand-off leaves the session and the file as they were.
    EXPECT_EQ(fields(session).path, file.string());
    EXPECT_EQ(fields(session).received, script.size());
    EXPECT_TRUE(fs::exists(file));
  }
}

TEST_F(UpdateCommandsTest, FailedStartAnswersTheSystemErrorAndAllowsARetry) {
  const std::string script = recorder_script(record_);
  download(session_, "Setup.EXE", script, 0);
  const fs::path file = folder() / "Setup.EXE";
  const mode_t created = mode_of(file);
  ASSERT_EQ(created & 0111, 0u) << "a new download must not be executable";

  const auto refused = update_install(app_, session_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
  EXPECT_EQ(mode_of(file), created);  // an ".exe" is never made executable by us
  EXPECT_EQ(fields().path, file.string());
  EXPECT_EQ(fields().received, script.size());

  fs::permissions(file, fs::perms::owner_all);
  const auto retried = update_install(app_, session_);
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_TRUE(wait_for_record(record_, 5s).has_value());
  // Only the successful call asked for the exit.
  ASSERT_TRUE(core_->wait_for_exit_request(3s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(core_->exit_requests().size(), 1u);
}

// The hand-off ends the shell, which would cancel a download of the window's pages: install
// waits until it has finished, with everything else left as it was.
TEST_F(UpdateCommandsTest, InstallWaitsWhileADownloadIsUnderWay) {
  const std::string script = recorder_script(record_);
  download(session_, "setup.AppImage", script, 0);
  core_->downloading = true;
  const auto refused = update_install(app_, session_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "a download is under way: install when it has finished");
  std::this_thread::sleep_for(1200ms);  // longer than the exit's delay
  EXPECT_TRUE(core_->exit_requests().empty());
  EXPECT_FALSE(wait_for_record(record_, 100ms).has_value()) << "the installer was started";

  core_->downloading = false;
  const auto started = update_install(app_, session_);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_TRUE(wait_for_record(record_, 5s).has_value());
}

TEST_F(UpdateCommandsTest, MissingOpenerAnswersTheSystemError) {
  fs::remove(bin_ / "xdg-open");
  ScopedEnv path("PATH", bin_.string());
  download(session_, "x.deb", "data", 0);
  const auto result = update_install(app_, session_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(core_->exit_requests().empty());
}

TEST_F(UpdateCommandsTest, AnswersAtOnceAndAsksForTheExitAfterTheDelay) {
  for (const bool exit_accepted : {true, false}) {
    SCOPED_TRACE(exit_accepted ? "request delivered" : "request undeliverable");
    auto core = std::make_shared<FakeCore>(exit_accepted);
    const shell::AppHandle app(core);
    UpdateSession session;
    download(session, "x.deb", "data", 4);

    const auto started = Clock::now();
    const auto result = update_install(app, session);
    const auto answered = Clock::now();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_LT(answered - started, 300ms);
    EXPECT_TRUE(core->exit_requests().empty());

    ASSERT_TRUE(core->wait_for_exit_request(3s));
    const auto requests = core->exit_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, 0);
    const auto delay = requests[0].at - started;
    EXPECT_GE(delay, 900ms);
    EXPECT_LT(delay, 1500ms);

    const auto process_exit = core->wait_for_process_exit(exit_accepted ? 300ms : 3s);
    if (exit_accepted) {
      EXPECT_FALSE(process_exit.has_value());
    } else {
      EXPECT_EQ(process_exit, 0);
    }
  }
}

// --- signed installers ---

TEST_F(UpdateCommandsTest, SignedSessionStartsOnlyWhatATrustedKeySignedAndChecksLast) {
  const update_test::TestKey trusted(1), other(2);
  const std::string script = recorder_script(record_);
  const std::string name = "../x.AppImage";
  const fs::path file = folder() / "x.AppImage";
  UpdateSession session({trusted.pub});
  // A download comes in many pieces: the whole is signed, not any piece.
  const auto stream = [&](std::uint64_t total, std::string_view content) {
    ASSERT_TRUE(update_begin(session, name, total).ok());
    for (std::size_t at = 0; at < content.size(); at += 7) {
      ASSERT_TRUE(update_chunk(app_, session, base64(content.substr(at, 7))).ok());
    }
  };
  struct Case {
    const char* what;
    std::uint64_t total;
    std::string content;
    std::optional<std::string> signature;
    const char* error;
  } refusals[] = {
      // The size checks come first, even with a valid signature or none.
      {"incomplete", 0, "", trusted.sign(name, ""), kIncompleteDownload},
      {"short of the total", script.size() + 1, script, trusted.sign(name, script), kSizeMismatch},
      {"no signature", 0, script, std::nullopt, kSignatureRequired},
      {"other key", 0, script, other.sign(name, script), kBadSignature},
      {"signed for the sanitised name", 0, script, trusted.sign("x.AppImage", script),
       kBadSignature},
      {"signed for another download", 0, script, trusted.sign(name, script + "#"), kBadSignature},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    stream(c.total, c.content);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const auto result = update_install(app_, session, c.signature);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(mode_of(file), 0600u) << "a refused download must not be made executable";
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_TRUE(core_->exit_requests().empty());

  // The session stays as it was, so the same download goes through with the right signature; a
  // begin starts the digest afresh.
  stream(0, "an earlier download");
  stream(script.size(), script);
  ASSERT_FALSE(update_install(app_, session, std::nullopt).ok());
  const auto started = update_install(app_, session, trusted.sign(name, script));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(*started, file.string());
  ASSERT_TRUE(wait_for_record(record_, 5s).has_value());
  EXPECT_EQ(mode_of(file), 0755u);
}

// What another process of the same account writes over the download in place (as
// `dd conv=notrunc` does: same size, other bytes) is what the signature is checked against, and
// an AppImage is started from the sealed copy of the bytes checked, so a change after the check
// reaches nothing that runs.
TEST_F(UpdateCommandsTest, SignedInstallChecksTheFileAsItIsAndStartsWhatItChecked) {
  const update_test::TestKey trusted(1);
  // Records how it was started and what its descriptor 3 is.
  const std::string script =
      "#!/bin/sh\n{ printf '%s\\n' \"$0\"; readlink /proc/$$/fd/3 || echo none; } > '" +
      record_.string() + ".part' && mv '" + record_.string() + ".part' '" + record_.string() +
      "'\n";
  std::string tampered = script;
  tampered.replace(tampered.find("$0"), 2, "XX");  // the same size, other bytes
  ASSERT_EQ(tampered.size(), script.size());
  write_file(bin_ / "xdg-open", script, fs::perms::owner_all);
  // Overwrites the file in place through a descriptor of its own.
  const auto overwrite = [&](const fs::path& file) {
    const process::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), tampered.data(), tampered.size(), 0),
              static_cast<ssize_t>(tampered.size()));
  };
  const struct {
    const char* name;
    bool before;                       // overwritten before install, else right after it
    const char* error;                 // nullptr: started
    std::vector<std::string> started;  // the record's lines; "@" is the download's path
  } cases[] = {
      {"x.AppImage", true, kBadSignature, {}},
      {"x.deb", true, kBadSignature, {}},
      {"x.AppImage", false, nullptr, {"/proc/self/fd/3", "/memfd:update (deleted)"}},
      {"x.deb", false, nullptr, {(bin_ / "xdg-open").string(), "none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.before ? " overwritten before" : " overwritten after"));
    fs::remove(record_);
    UpdateSession session({trusted.pub});
    download(session, c.name, script, script.size());
    const fs::path file = folder() / c.name;
    if (c.before) overwrite(file);
    const auto result = update_install(app_, session, trusted.sign(c.name, script));
    if (!c.before) overwrite(file);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
      std::this_thread::sleep_for(200ms);
      EXPECT_FALSE(fs::exists(record_)) << "a changed download was started";
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    const auto record = wait_for_record(record_, 5s);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, c.started);
  }
}

TEST_F(UpdateCommandsTest, UnsignedSessionIgnoresAnySignature) {
  download(session_, "x.deb", "data", 4);
  const auto result = update_install(app_, session_, std::string("not a signature"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(wait_for_record(record_, 5s).has_value());
}

// A double-click on the page's Install button sends several installs before the shell ends: the
// first one that starts the installer is the only one. After it, install, begin and chunk are all
// refused and start or touch nothing.
TEST_F(UpdateCommandsTest, OneUpdateStartsOneInstaller) {
  const fs::path starts = root_ / "starts";
  const std::string counter = "#!/bin/sh\necho started >> '" + starts.string() + "'\n";
  write_file(bin_ / "xdg-open", counter, fs::perms::owner_all);
  for (const std::string name : {"x.deb", "x.AppImage"}) {
    SCOPED_TRACE(name);
    fs::remove(starts);
    auto core = std::make_shared<FakeCore>();
    const shell::AppHandle app(core);
    UpdateSession session;
    download(session, name, counter, counter.size());
    const fs::path file = folder() / name;

    const auto first = update_install(app, session);
    ASSERT_TRUE(first.ok()) << first.error();
    const struct {
      const char* what;
      std::function<std::string()> call;
    } further[] = {
        {"install", [&] { return update_install(app, session).error(); }},
        {"begin of another name", [&] { return update_begin(session, "y.deb", 0).error(); }},
        {"begin of the same name", [&] { return update_begin(session, name, 0).error(); }},
        {"chunk", [&] { return update_chunk(app, session, "QQ").error(); }},
        {"bad chunk", [&] { return update_chunk(app, session, "*").error(); }},
    };
    for (const auto& call : further) {
      SCOPED_TRACE(call.what);
      EXPECT_EQ(call.call(), "install already started");
    }
    EXPECT_EQ(read_file(file), counter);
    EXPECT_FALSE(fs::exists(folder() / "y.deb"));
    ASSERT_TRUE(core->wait_for_exit_request(3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_file(starts), "started\n");
    EXPECT_EQ(core->exit_requests().size(), 1u);
    EXPECT_TRUE(core->events().empty()) << "a refused chunk sends no progress";
  }
}

// --- poisoned session ---

TEST_F(UpdateCommandsTest, PoisonedSessionRefusesEveryCommand) {
  download(session_, "a.deb", "hello", 5);
  poison(session_);
  ASSERT_TRUE(session_.poisoned());
  const auto begun = update_begin(session_, "b.deb", 0);
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.error(), "state poisoned");
  EXPECT_TRUE(fs::exists(folder() / "b.deb"));  // made before the lock was taken

  const auto appended = update_chunk(app_, session_, "QQ");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "state poisoned");
  EXPECT_EQ(read_file(folder() / "a.deb"), "hello");

  const auto installed = update_install(app_, session_);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "state poisoned");
  EXPECT_EQ(core_->events().size(), 1u);
}

}  // namespace
}  // namespace fomel::update
