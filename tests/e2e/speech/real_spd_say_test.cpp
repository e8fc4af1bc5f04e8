// Debian's own spd-say against a speech-dispatcher started for this test: a private
// configuration, socket and log, the espeak-ng module synthesising into libao's null driver, so
// no sound card is needed. The server's log shows what each client asked for, which proves that
// the argument vectors the speech commands build are understood the way they are meant.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "main/process/spawn.h"
#include "main/speech/tts.h"

namespace {

namespace fs = std::filesystem;
using Session = std::vector<std::string>;  // the protocol lines one client sent

constexpr const char* kServer = "/usr/bin/speech-dispatcher";
constexpr const char* kModules = "/usr/lib/speech-dispatcher-modules";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PrivateSpeechServer {
 public:
  PrivateSpeechServer() {
    std::string templ = ::testing::TempDir() + "speechd-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = templ;
    for (const char* dir : {"conf/modules", "log", "home", "run"})
      fs::create_directories(root_ / dir);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    std::ofstream(root_ / "conf/speechd.conf")
        << "LogLevel 5\nLogDir \"" << (root_ / "log").string() << "\"\n"
        << "AudioOutputMethod \"libao\"\n"
        << "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
        << "DefaultModule espeak-ng\n";
    std::ofstream(root_ / "conf/modules/espeak-ng.conf").flush();
    std::ofstream(root_ / "home/.libao") << "default_driver=null\n";
    // The server, its module and every spd-say find their per-user places here, not in the
    // caller's home; the explicit address keeps spd-say from spawning a server of its own.
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket().string()).c_str(), 1);
  }

  ~PrivateSpeechServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Empty when the server listens; otherwise why it could not start.
  std::optional<std::string> start() {
    auto pid = fomel::process::spawn(
        {kServer, "-s", "-t", "60", "-C", (root_ / "conf").string(), "-c", "unix_socket", "-S",
         socket().string(), "-L", (root_ / "log").string(), "-P", (root_ / "run/pid").string(),
         "-m", kModules},
        {fomel::process::Stdio::Null, fomel::process::Stdio::Null, false});
    if (!pid) return "speech-dispatcher did not start: " + pid.error();
    pid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "speech-dispatcher ended before listening; its log ends:\n" + log_tail();
      }
      if (fs::is_socket(socket())) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "speech-dispatcher did not listen within 15 s; its log ends:\n" + log_tail();
  }

  // What each client sent, one session per connection, in the order they connected.
  std::vector<Session> sessions() const {
    std::vector<Session> out;
    std::istringstream log(read_file(root_ / "log/speech-dispatcher.log"));
    const std::string marker = ":DATA:|";
    for (std::string line; std::getline(log, line);) {
      const auto at = line.find(marker);
      if (at == std::string::npos) continue;
      std::string sent = line.substr(at + marker.size());
      if (!sent.empty() && sent.back() == '\r') sent.pop_back();
      if (sent.rfind("SET SELF CLIENT_NAME", 0) == 0) out.emplace_back();
      if (!out.empty()) out.back().push_back(sent);
    }
    return out;
  }

  // Messages the output module was handed to synthesise.
  std::size_t synthesised() const {
    const std::string log = read_file(root_ / "log/speech-dispatcher.log");
    std::size_t count = 0;
    for (auto at = log.find("Module speak!"); at != std::string::npos;
         at = log.find("Module speak!", at + 1))
      ++count;
    return count;
  }

 private:
  fs::path socket() const { return root_ / "run/speechd.sock"; }
  std::string log_tail() const {
    const std::string log = read_file(root_ / "log/speech-dispatcher.log");
    return log.size() > 2000 ? log.substr(log.size() - 2000) : log;
  }

  fs::path root_;
  pid_t pid_ = -1;
};

bool wait_until(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The speaking process is reaped from the default main context.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string describe(const std::vector<Session>& sessions) {
  std::string out;
  for (const Session& s : sessions) {
    out += "\n  session:";
    for (const std::string& line : s) out += " [" + line + "]";
  }
  return out;
}

TEST(RealSpdSay, TheArgumentVectorsWeBuildAreAcceptedAndSpoken) {
  ASSERT_EQ(access(kServer, X_OK), 0) << "install the Debian package speech-dispatcher";
  ASSERT_EQ(access("/usr/bin/spd-say", X_OK), 0) << "install the Debian package speech-dispatcher";
  ASSERT_TRUE(fs::exists(fs::path(kModules) / "sd_espeak-ng"))
      << "install the Debian package speech-dispatcher-espeak-ng";
  setenv("PATH", "/usr/bin:/bin", 1);
  PrivateSpeechServer server;
  if (auto reason = server.start()) GTEST_SKIP() << *reason;

  // The commands answer from the main loop, which wait_until runs.
  fomel::speech::SpeechQueue queue;
  std::optional<bool> available;
  queue.available([&](bool present) { available = present; });
  ASSERT_TRUE(wait_until([&] { return available.has_value(); }));
  ASSERT_TRUE(*available);

  // The speaking process is not waited for, so its exit status is read from the same vector run
  // directly.
  const std::string text = "-5 percent, Fomel checks the engine";
  const auto argv = fomel::speech::speak_argv(fomel::speech::engine_rate(1.5f),
                                              fomel::speech::engine_language("en-US"), text);
  auto status = fomel::process::run_and_wait(argv, {});
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "spd-say status " << *status;

  const std::string persian = "سلام، این یک آزمایش است";
  std::optional<shell::Result<void>> spoken;
  queue.speak(persian, "fa_IR", 0.5f, [&](shell::Result<void> r) { spoken = std::move(r); });
  ASSERT_TRUE(wait_until([&] { return spoken.has_value(); }));
  ASSERT_TRUE(spoken->ok()) << spoken->error();
  ASSERT_TRUE(wait_until([&] {
    return server.sessions().size() >= 3 && server.synthesised() >= 2;
  })) << describe(server.sessions());
  bool stopped = false;
  queue.stop([&] { stopped = true; });
  ASSERT_TRUE(wait_until([&] { return stopped && server.sessions().size() >= 4; }))
      << describe(server.sessions());

  const std::vector<Session> sessions = server.sessions();
  ASSERT_EQ(sessions.size(), 4u) << describe(sessions);
  struct Expected {
    const char* what;
    Session lines;  // protocol lines after the client name, in order
  } expected[] = {
      {"speak run directly",
       {"SET SELF LANGUAGE en", "SET SELF RATE 50", "SET SELF PRIORITY TEXT", "speak", text, "."}},
      {"cancel before speaking", {"CANCEL ALL"}},
      {"tts_speak",
       {"SET SELF LANGUAGE fa", "SET SELF RATE -50", "SET SELF PRIORITY TEXT", "speak", persian,
        "."}},
      {"tts_stop", {"CANCEL ALL"}},
  };
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(expected[i].what);
    const Session after_name(sessions[i].begin() + 1, sessions[i].end());
    // Whatever spd-say sends after these (a closing QUIT) does not matter here.
    ASSERT_GE(after_name.size(), expected[i].lines.size()) << describe({sessions[i]});
    EXPECT_EQ(
        Session(after_name.begin(), after_name.begin() + std::ptrdiff_t(expected[i].lines.size())),
        expected[i].lines)
        << describe({sessions[i]});
  }
  EXPECT_GE(server.synthesised(), 2u);
}

}  // namespace
