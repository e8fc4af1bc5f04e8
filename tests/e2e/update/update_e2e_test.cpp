// The page-driven update in a real web view: page script streams base64 pieces, listens to the
// progress events and installs; stand-in installers and `xdg-open` on PATH record how they were
// started. Successful hand-offs end the shell, so they run in a shell process of their own
// (update_handoff_child) whose exit the test watches from outside.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "private_desktop.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Records one line per start: its own path, its arguments and where its output goes;
// then it runs on for a while and notes that it was still running.
constexpr const char* kRecorder = R"(#!/bin/sh
out=$(/bin/readlink /proc/$$/fd/1)
err=$(/bin/readlink /proc/$$/fd/2)
line="$0"
for a in "$@"; do line="$line	$a"; done
printf 'start	%s	out=%s	err=%s\n' "$line" "$out" "$err" >> "$FOMEL_E2E_RECORD"
/bin/sleep 2
echo "still running" >> "$FOMEL_E2E_RECORD"
)";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// A private folder with TMPDIR, the stand-ins on PATH and the record file; the environment points
// at it for the whole test.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/update-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    tmp_ = root_ / "tmp";
    bin_ = root_ / "bin";
    record_ = root_ / "record.txt";
    fs::create_directories(tmp_);
    fs::create_directories(bin_);
    write_file(bin_ / "xdg-open", kRecorder, fs::perms::owner_all);
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    // Only the stand-ins: a real opener elsewhere on the search path must not be found.
    ::setenv("PATH", bin_.c_str(), 1);
    ::setenv("FOMEL_E2E_RECORD", record_.c_str(), 1);
    use_desktop({{"installer", "application/vnd.debian.binary-package;"}});
  }
  // The desktop whose programs the shell processes started by this test see.
  void use_desktop(const std::vector<fomel::testing::DesktopApp>& apps) {
    static int count = 0;
    for (const auto& [name, value] :
         fomel::testing::private_desktop(root_ / ("desktop" + std::to_string(++count)), apps)) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("TMPDIR");
    ::unsetenv("FOMEL_E2E_RECORD");
    for (const char* name :
         {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
      ::unsetenv(name);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path folder() const { return tmp_ / "fomel-update"; }

  // The start lines of the record file once `starts` starts have finished their work (or the
  // timeout passed).
  std::vector<std::string> records(std::size_t starts, std::chrono::seconds timeout = 6s) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < end) {
      lines.clear();
      std::istringstream in(read_file(record_));
      std::size_t finished = 0;
      for (std::string line; std::getline(in, line);) {
        if (line == "still running") {
          ++finished;
        } else {
          lines.push_back(line);
        }
      }
      if (finished >= starts) break;
      std::this_thread::sleep_for(50ms);
    }
    return lines;
  }

  fs::path root_, tmp_, bin_, record_;
  std::string saved_path_;
};

// What the shell process reported, and how it ended.
struct ChildRun {
  std::map<std::string, std::string> lines;  // first word → rest
  std::int64_t answered_us = 0, ended_us = 0;
  std::int64_t exited_us = 0;  // when the parent saw the process end
  int status = -1;
};

// `installs`: a count, or a JSON array of install records.
ChildRun run_child_program(const char* program, const std::string& name, const fs::path& payload,
                           const std::string& installs, bool make_executable) {
  ChildRun run;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<std::string> args = {program, name, payload.string(), installs,
                                   make_executable ? "1" : "0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return run;
  }
  FILE* out = ::fdopen(pipe_fds[0], "r");
  char* line = nullptr;
  std::size_t capacity = 0;
  while (::getline(&line, &capacity, out) > 0) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const auto space = text.find(' ');
    const std::string word = text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    if (word == "answered" || word == "ended") {
      const auto gap = rest.find(' ');
      (word == "answered" ? run.answered_us : run.ended_us) = std::stoll(rest.substr(0, gap));
      rest = gap == std::string::npos ? "" : rest.substr(gap + 1);
    }
    run.lines[word] = rest;
    // The WebKit helpers may hold the pipe a little longer; the shell itself is what counts.
    if (word == "ended") break;
  }
  std::free(line);
  ::waitpid(pid, &run.status, 0);
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // the clock of g_get_monotonic_time in the child
  run.exited_us = std::int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  std::fclose(out);
  return run;
}

ChildRun run_child(const std::string& name, const fs::path& payload, int installs,
                   bool make_executable) {
  return run_child_program(HANDOFF_CHILD, name, payload, std::to_string(installs), make_executable);
}

json parsed(const ChildRun& run, const std::string& word) {
  const auto it = run.lines.find(word);
  return it == run.lines.end() ? json() : json::parse(it->second, nullptr, false);
}

TEST_F(Update, EveryChunkAnswerIsMatchedByItsProgressEvent) {
  // Pieces of 4, 1, 990 and 205 bytes against a total of 1000: percent 0, 1 (0.5 rounds up),
  // 100 (99.5 rounds up) and 100 (120 capped). A bad piece in the middle gets no event. Without
  // a total every event carries -1.
  struct Case {
    std::string name;
    json total;
    std::vector<std::string> expected_events;  // as the page's JSON.stringify writes them
  } cases[] = {
      {"My Setup (2).deb",
       1000,
       {R"({"received":4,"total":1000,"percent":0})", R"({"received":5,"total":1000,"percent":1})",
        R"({"received":995,"total":1000,"percent":100})",
        R"({"received":1200,"total":1000,"percent":100})"}},
      {"other.deb",
       nullptr,
       {R"({"received":4,"total":0,"percent":-1})", R"({"received":5,"total":0,"percent":-1})",
        R"({"received":995,"total":0,"percent":-1})",
        R"({"received":1200,"total":0,"percent":-1})"}},
  };
  e2e::with_page({}, [&](e2e::Driver& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const json result = d.eval(R"(
        const sizes = [4, 1, 990, 205];
        const sent = new Uint8Array(1200);
        for (let i = 0; i < sent.length; i++) sent[i] = (i * 7 + 3) & 255;
        const events = [];
        const stop = await window.__DESKTOP_SHELL__.event.listen('fomel://update-progress',
                                                                 (e) => events.push(JSON.stringify(e.payload)));
        const begin = await call('fomel_update_begin', { filename: )" +
                                 json(c.name).dump() + ", total: " + c.total.dump() + R"( });
        const answers = [];
        const seen = [];  // events received when each answer came: the event comes first
        let at = 0;
        for (const [i, size] of sizes.entries()) {
          const piece = String.fromCharCode.apply(null, sent.subarray(at, at + size));
          at += size;
          answers.push(await call('fomel_update_chunk', { data: btoa(piece) }));
          seen.push(events.length);
          if (i === 1) answers.push(await call('fomel_update_chunk', { data: 'aGVsbG8*' }));
          if (i === 1) seen.push(events.length);
        }
        for (let i = 0; i < 300 && events.length < 4; i++) await new Promise((r) => setTimeout(r, 10));
        await new Promise((r) => setTimeout(r, 200));  // room for a wrong extra event
        await stop();
        return { begin, answers, events, seen };
      )");
      ASSERT_TRUE(result.contains("begin")) << result.dump();
      const fs::path file = folder() / (c.name == "other.deb" ? "other.deb" : "MySetup2.deb");
      EXPECT_EQ(result["begin"], json({{"ok", file.string()}}));
      EXPECT_EQ(result["answers"], json::parse(R"([{"ok":4},{"ok":5},
                                                   {"err":"bad base64","type":"string"},
                                                   {"ok":995},{"ok":1200}])"));
      EXPECT_EQ(result["events"], json(c.expected_events));
      EXPECT_EQ(result["seen"], json::parse("[1, 2, 2, 3, 4]"));

      std::string expected_bytes(1200, '\0');
      for (int i = 0; i < 1200; ++i) expected_bytes[i] = static_cast<char>((i * 7 + 3) & 255);
      EXPECT_EQ(read_file(file), expected_bytes);
    }
  });
}

TEST_F(Update, PiecesFromThePageDecodeByTheBase64Rules) {
  // Plain pieces take the engine's decoder and the rest the full rules; both must give the same
  // bytes and refusals.
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // nullopt: "bad base64"
  } cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVs bG8", "hello"},
      {"\taGVs\r\nbG8=\n", "hello"},
      {"aGVsbG8=garbage!", "hello"},
      {"QUJD=", "ABC"},
      {"QQ", "A"},
      {"QR", "A"},  // left-over bits need not be zero
      {"QQ=", "A"},
      {"QQ==QUJD", "A"},
      {"=QUJD", ""},
      {"Q", ""},
      {"", ""},
      {"aGVsbG8*", std::nullopt},
      {"aGVs\fbG8", std::nullopt},
      {"aGVs\vbG8", std::nullopt},
      {"aGVs-bG8", std::nullopt},
      {"aGVs_bG8", std::nullopt},
      {"aGVs\u00e9bG8", std::nullopt},
  };
  json texts = json::array();
  for (const Case& c : cases) texts.push_back(c.text);
  e2e::with_page({}, [&](e2e::Driver& d) {
    const json answers = d.eval(R"(
      await call('fomel_update_begin', { filename: 'pieces.deb' });
      const answers = [];
      for (const data of )" + texts.dump() +
                                R"() answers.push(await call('fomel_update_chunk', { data }));
      return answers;
    )");
    ASSERT_TRUE(answers.is_array()) << answers.dump();
    ASSERT_EQ(answers.size(), std::size(cases));
    std::uint64_t received = 0;
    std::string expected_file;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(json(cases[i].text).dump());
      if (cases[i].bytes) {
        received += cases[i].bytes->size();
        expected_file += *cases[i].bytes;
        EXPECT_EQ(answers[i], json({{"ok", received}}));
      } else {
        EXPECT_EQ(answers[i], json({{"err", "bad base64"}, {"type", "string"}}));
      }
    }
    EXPECT_EQ(read_file(folder() / "pieces.deb"), expected_file);
  });
}

TEST_F(Update, HandOffStartsWhatTheKindSaysAndEndsTheShellAfterTheDelay) {
  const fs::path payload = root_ / "payload.sh";
  write_file(payload, kRecorder, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string name;
    bool make_executable;  // the system could run an ".exe" here
    int installs;
    std::vector<std::string> program_and_arguments;  // relative to the update folder or bin
  } cases[] = {
      {"x.AppImage", false, 1, {"@x.AppImage"}},
      {"Setup.EXE", true, 1, {"@Setup.EXE", "/S", "/UPDATE", "/R"}},
      {"pkg.msi", true, 1, {"@pkg.msi", "/S", "/UPDATE", "/R"}},
      {"x.deb", false, 1, {"!xdg-open", "@x.deb"}},
      // Three installs in a row (a double-click) start the opener once; the others are refused.
      {"thrice.deb", false, 3, {"!xdg-open", "@thrice.deb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    const ChildRun run = run_child(c.name, payload, c.installs, c.make_executable);

    const fs::path file = folder() / c.name;
    json expected_answers = json::array();
    expected_answers.push_back({{"ok", file.string()}});
    for (int i = 1; i < c.installs; ++i) {
      expected_answers.push_back({{"err", "install already started"}, {"type", "string"}});
    }
    EXPECT_EQ(parsed(run, "answered"), expected_answers);
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.lines.count("alive"), 0u);
    // With two installs the second delayed exit may end the process (with 0, after the runtime's
    // clean-up) before the loop's end is printed; the parent's view of the exit then counts.
    const std::int64_t end_us = run.ended_us ? run.ended_us : run.exited_us;
    const double delay_ms = double(end_us - run.answered_us) / 1000.0;
    std::printf("[ figures  ] %s: the %s ended %.0f ms and the process %.0f ms after the answer\n",
                c.name.c_str(), run.ended_us ? "loop" : "process", delay_ms,
                double(run.exited_us - run.answered_us) / 1000.0);
    if (c.installs == 1) {
      EXPECT_NE(run.ended_us, 0) << "the loop's end was not reported";
    }
    // The answer reaches the test a little after the delay began; the loop then needs a moment.
    EXPECT_GT(delay_ms, 800);
    EXPECT_LT(delay_ms, 1600);
    EXPECT_LT(run.exited_us - run.answered_us, 2500000) << "the process lingered after its loop";

    std::string line = "start";
    for (const std::string& p : c.program_and_arguments) {
      line += '\t';
      if (p[0] == '@')
        line += (folder() / p.substr(1)).string();
      else if (p[0] == '!')
        line += (bin_ / p.substr(1)).string();
      else
        line += p;
    }
    line += "\tout=/dev/null\terr=/dev/null";
    // Each start runs on after the shell has ended and finishes its own work.
    EXPECT_EQ(records(1), std::vector<std::string>(1, line));
    if (c.name == "x.AppImage") {
      EXPECT_EQ(fs::status(file).permissions(), fs::perms(0755));
    }
  }
}

TEST_F(Update, RefusedStartsAnswerTheSystemErrorAndTheShellRunsOn) {
  const fs::path payload = root_ / "payload.sh";
  write_file(payload, kRecorder, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string name;
    bool remove_opener;
    bool no_installer;  // the desktop has no program for Debian packages
    std::string error;
  } cases[] = {
      // A new download has the bits of a new file, and the shell never makes an ".exe" runnable.
      {"Setup.exe", false, false, "Permission denied (os error 13)"},
      // xdg-open would fall back to some other program and the shell would end for nothing.
      {"x.deb", false, true, "no installer for this package"},
      {"x.deb", true, false, "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.no_installer ? " without an installer" : ""));
    if (c.remove_opener) fs::remove(bin_ / "xdg-open");
    if (c.no_installer) use_desktop({{"editor", "text/plain;"}});
    const ChildRun run = run_child(c.name, payload, 1, false);
    EXPECT_EQ(parsed(run, "answered"), json::array({{{"err", c.error}, {"type", "string"}}}));
    EXPECT_EQ(parsed(run, "alive"), json({{"ok", nullptr}}));
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3) << "only the test's own exit may end this shell";
    EXPECT_FALSE(fs::exists(record_));
    use_desktop({{"installer", "application/vnd.debian.binary-package;"}});
  }
}

// What the release process does: sign-update with one of the test keys (keys/README.md).
std::string sign(const std::string& key, const std::string& name, const fs::path& installer) {
  const std::string command = std::string(SIGN_TOOL) + " sign '" + TEST_KEYS + "/" + key +
                              ".pem' '" + name + "' '" + installer.string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return "";
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  const int status = ::pclose(out);
  std::string text = read && status == 0 ? line : "";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST_F(Update, SignedBuildStartsOnlyInstallersThatATrustedKeySigned) {
  // The shell of a build that trusts the keys "current" and "previous" (a rollover).
  const fs::path payload = root_ / "payload.sh";
  write_file(payload, kRecorder, fs::perms::owner_read | fs::perms::owner_write);
  const std::string current = sign("current", "dl/x.AppImage", payload);
  ASSERT_EQ(current.size(), 88u) << "the signing tool failed";
  const std::string previous = sign("previous", "x.deb", payload);
  const std::string other = sign("other", "dl/y.AppImage", payload);
  const std::string for_another_name = sign("current", "y.AppImage", payload);  // sanitised
  const json not_started = {{"err", "signature required"}, {"type", "string"}};
  const json bad = {{"err", "bad signature"}, {"type", "string"}};
  struct Case {
    std::string name;
    json records;
    json answers;  // nullptr: started, answered with the file's path
    std::vector<std::string> program_and_arguments;
  } cases[] = {
      // A signed AppImage is started from the sealed copy of the bytes checked.
      {"dl/x.AppImage", {{{"signature", current}}}, nullptr, {"/proc/self/fd/3"}},
      {"x.deb", {{{"signature", previous}}}, nullptr, {"!xdg-open", "@x.deb"}},
      {"dl/y.AppImage",
       {json::object(),
        {{"signature", nullptr}},
        {{"signature", 5}},
        {{"signature", "not base64!"}},
        {{"signature", other}},
        {{"signature", for_another_name}}},
       {not_started,
        not_started,
        {{"err",
          "invalid args `signature` for command `fomel_update_install`: invalid type: a number, "
          "expected a string"},
         {"type", "string"}},
        bad,
        bad,
        bad},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    const ChildRun run =
        run_child_program(SIGNED_HANDOFF_CHILD, c.name, payload, c.records.dump(), false);
    const fs::path file = folder() / fs::path(c.name).filename();
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    if (c.answers.is_null()) {
      EXPECT_EQ(parsed(run, "answered"), json::array({{{"ok", file.string()}}}));
      EXPECT_EQ(WEXITSTATUS(run.status), 0);
      std::string line = "start";
      for (const std::string& p : c.program_and_arguments) {
        line += '\t';
        line += p[0] == '@'   ? (folder() / p.substr(1)).string()
                : p[0] == '!' ? (bin_ / p.substr(1)).string()
                              : p;
      }
      EXPECT_EQ(records(1), std::vector<std::string>{line + "\tout=/dev/null\terr=/dev/null"});
    } else {
      EXPECT_EQ(parsed(run, "answered"), c.answers);
      EXPECT_EQ(parsed(run, "alive"), json({{"ok", nullptr}}));
      EXPECT_EQ(WEXITSTATUS(run.status), 3) << "only the test's own exit may end this shell";
      EXPECT_FALSE(fs::exists(record_)) << "a refused installer was started";
      EXPECT_EQ(fs::status(file).permissions() &
                    (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
                fs::perms::none);
    }
  }
}

}  // namespace
