// The speech commands against stand-in `which` and `spd-say` scripts, the only programs on a
// temporary search path, which record their arguments to a log.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "main/speech/tts.h"

namespace fomel::speech {
namespace {

using Lines = std::vector<std::string>;

enum class Which { Honest, AlwaysFinds };

class SpeechCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "speech-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    bin_ = root_ + "/bin";
    log_ = root_ + "/log";
    ASSERT_EQ(mkdir(bin_.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", bin_.c_str(), 1);
  }

  void TearDown() override {
    drain_main_context();
    setenv("PATH", old_path_.c_str(), 1);
    std::string cmd = "rm -rf '" + root_ + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }

  void write_script(const std::string& name, const std::string& body) {
    const std::string path = bin_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  void install(Which which, bool engine) {
    const std::string record = "printf 'which|%s|\\n' \"$1\" >> '" + log_ + "'\n";
    write_script("which", which == Which::Honest ? record + "[ -x '" + bin_ + "'/\"$1\" ]\n"
                                                 : record + "exit 0\n");
    if (engine) {
      write_script("spd-say", "line=$(printf '%s|' spd-say \"$@\")\nprintf '%s\\n' \"$line\" >> '" +
                                  log_ + "'\n");
    }
  }

  // A stand-in `spd-say` that logs its call and its process id; run with "-C" it then runs
  // `on_cancel`, as a cancel that takes a while or never ends.
  void install_engine_with_cancel(const std::string& on_cancel) {
    install(Which::Honest, false);
    write_script("spd-say", "line=$(printf '%s|' spd-say \"$@\")\nprintf '%s\\n' \"$line\" >> '" +
                                log_ + "'\n[ \"$1\" = -C ] || exit 0\necho $$ > '" + root_ +
                                "/cancel.pid'\n" + on_cancel + "\n");
  }

  pid_t cancel_pid() const {
    std::ifstream in(root_ + "/cancel.pid");
    pid_t pid = -1;
    in >> pid;
    return pid;
  }

  const std::string& log_path() const { return log_; }

  void remove_engine() { ASSERT_EQ(unlink((bin_ + "/spd-say").c_str()), 0); }

  Lines log() const {
    Lines lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The speaking process is not waited for; give it time to write its line, and let the main
  // context reap it meanwhile.
  Lines log_with(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Lines lines = log();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lines = log();
    }
    return lines;
  }

  static void drain_main_context() {
    for (int i = 0; i < 20; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::string root_, bin_, log_, old_path_;
};

TEST_F(SpeechCommands, SpeakProbesCancelsThenSpeaks) {
  const std::string ideographic_space = "\xE3\x80\x80";
  struct Case {
    std::string name, text;
    std::optional<std::string> lang;
    float rate;
    Lines want;
  } cases[] = {
      {"persian",
       "سلام دنیا",
       "fa-IR",
       1.0f,
       {"which|spd-say|", "spd-say|-C|", "spd-say|-r|0|-l|fa|--|سلام دنیا|"}},
      {"untrimmed, no language",
       "  hi  ",
       std::nullopt,
       1.5f,
       {"which|spd-say|", "spd-say|-C|", "spd-say|-r|50|--|  hi  |"}},
      {"leading dash, empty language",
       "-5 percent",
       "",
       0.5f,
       {"which|spd-say|", "spd-say|-C|", "spd-say|-r|-50|-l||--|-5 percent|"}},
      {"cut to 400",
       std::string(400, 'a') + "b",
       "en_US",
       3.0f,
       {"which|spd-say|", "spd-say|-C|", "spd-say|-r|100|-l|en|--|" + std::string(400, 'a') + "|"}},
      {"spaces only", "   ", "fa-IR", 1.0f, {"which|spd-say|"}},
      {"empty", "", std::nullopt, 1.0f, {"which|spd-say|"}},
      {"unicode blanks", ideographic_space + "\t\n", "fa-IR", 1.0f, {"which|spd-say|"}},
      {"blank after the cut", std::string(400, ' ') + "x", "fa-IR", 1.0f, {"which|spd-say|"}},
  };
  install(Which::Honest, true);
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = tts_speak(c.text, c.lang, c.rate);
    ASSERT_TRUE(result.ok()) << result.error();
    Lines lines = log_with(seen + c.want.size());
    ASSERT_EQ(lines.size(), seen + c.want.size());
    EXPECT_EQ(Lines(lines.begin() + static_cast<long>(seen), lines.end()), c.want);
    seen = lines.size();
  }
}

TEST_F(SpeechCommands, StopCancelsOnlyWhenTheEngineIsPresent) {
  install(Which::Honest, true);
  tts_stop();
  EXPECT_EQ(log(), (Lines{"which|spd-say|", "spd-say|-C|"}));
  remove_engine();
  tts_stop();
  EXPECT_EQ(log(), (Lines{"which|spd-say|", "spd-say|-C|", "which|spd-say|"}));
}

TEST_F(SpeechCommands, MissingEngine) {
  install(Which::Honest, false);
  for (const std::string text : {"hello", "   ", ""}) {
    auto result = tts_speak(text, "fa-IR", 1.0f);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "no tts backend");
  }
  EXPECT_EQ(log(), (Lines{"which|spd-say|", "which|spd-say|", "which|spd-say|"}));
}

TEST_F(SpeechCommands, NoWhichMeansNoEngine) {
  auto result = tts_speak("hello", std::nullopt, 1.0f);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no tts backend");
}

TEST_F(SpeechCommands, FailedStartsAfterTheCancel) {
  // The probe says yes, but the engine cannot be started: both the cancel and the speak fail to
  // start, and only the second failure is reported.
  install(Which::AlwaysFinds, false);
  auto gone = tts_speak("hello", "fa-IR", 1.0f);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");

  install(Which::Honest, true);
  struct Case {
    std::string text;
    std::optional<std::string> lang;
  } cases[] = {{std::string("a\0b", 3), "fa"}, {"hello", std::string("f\0a", 3)}};
  for (const Case& c : cases) {
    auto nul = tts_speak(c.text, c.lang, 1.0f);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error(), "nul byte found in provided data");
  }
  EXPECT_EQ(log(), (Lines{"which|spd-say|", "which|spd-say|", "spd-say|-C|", "which|spd-say|",
                          "spd-say|-C|"}));
}

TEST_F(SpeechCommands, AvailabilityKeepsItsFirstAnswer) {
  install(Which::Honest, true);
  EXPECT_TRUE(tts_available());
  remove_engine();
  EXPECT_TRUE(tts_available());
  EXPECT_EQ(log(), (Lines{"which|spd-say|"}));
  auto result = tts_speak("hello", "fa-IR", 1.0f);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no tts backend");
}

// `spd-say -C` hangs for good when speech-dispatcher cannot open its audio output. The cancel step
// waits for it within the budget and then goes on as if it had ended; the cancel that came too late
// is ended, so it can neither silence the new speech nor stay behind.
TEST_F(SpeechCommands, CancelIsWaitedForWithinTheBudget) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::string on_cancel;
    bool given_up;
  } cases[] = {
      {"cancel done after a delay", "/bin/sleep 0.5; echo 'cancel done' >> '" + log_path() + "'",
       false},
      {"cancel never ends", "exec /bin/sleep 600", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install_engine_with_cancel(c.on_cancel);
    const std::size_t before = log().size();

    const auto started = std::chrono::steady_clock::now();
    auto spoken = tts_speak("hello", std::nullopt, 1.0f);
    const auto speak_took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(spoken.ok()) << spoken.error();
    EXPECT_LT(speak_took, kChildWaitBudget + 1s);

    const Lines want = c.given_up ? Lines{"which|spd-say|", "spd-say|-C|", "spd-say|-r|0|--|hello|"}
                                  : Lines{"which|spd-say|", "spd-say|-C|", "cancel done",
                                          "spd-say|-r|0|--|hello|"};
    const Lines lines = log_with(before + want.size());
    ASSERT_EQ(lines.size(), before + want.size());
    EXPECT_EQ(Lines(lines.begin() + static_cast<long>(before), lines.end()), want);
    if (c.given_up) {
      EXPECT_GE(speak_took, kChildWaitBudget - 100ms);
      const pid_t hung = cancel_pid();
      ASSERT_GT(hung, 0);
      drain_main_context();
      EXPECT_EQ(fomel::testing::process_state(hung), "") << "the given-up cancel is still there";
    }

    const auto stop_started = std::chrono::steady_clock::now();
    tts_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_started, kChildWaitBudget + 1s);
    drain_main_context();
    EXPECT_EQ(fomel::testing::zombie_children(), 0);
  }
}

// A probe that never answers counts as no engine, within the budget. (tts_available keeps the
// process's first answer, so only the commands that probe afresh are tried here.)
TEST_F(SpeechCommands, HungProbeMeansNoEngine) {
  using namespace std::chrono_literals;
  install(Which::Honest, true);
  write_script("which", "exec /bin/sleep 600\n");
  for (const bool speak : {true, false}) {
    SCOPED_TRACE(speak ? "speak" : "stop");
    const auto started = std::chrono::steady_clock::now();
    if (speak) {
      const auto spoken = tts_speak("hello", "fa", 1.0f);
      ASSERT_FALSE(spoken.ok());
      EXPECT_EQ(spoken.error(), "no tts backend");
    } else {
      tts_stop();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, kChildWaitBudget - 100ms) << "the probe did not hang";
    EXPECT_LT(took, kChildWaitBudget + 1s);
  }
  drain_main_context();
  EXPECT_EQ(fomel::testing::zombie_children(), 0);
  EXPECT_EQ(log(), Lines{}) << "nothing may be spoken";
}

}  // namespace
}  // namespace fomel::speech
