// The speech commands against stand-in `which` and `spd-say` scripts, the only programs on a
// temporary search path, which record their arguments to a log. The commands answer from the main
// loop; the helpers run the default main context until the answer comes.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "main/speech/tts.h"
#include "main_loop.h"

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
    queue_.reset();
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

  // Runs the default main context until `done` holds or ten seconds pass.
  static bool iterate_until(const std::function<bool()>& done) {
    return fomel::testing::iterate_until(done, std::chrono::seconds(10));
  }

  // The commands as a caller that waits for the answer sees them.
  shell::Result<void> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                float rate) {
    auto answer = std::make_shared<std::optional<shell::Result<void>>>();
    queue_->speak(text, lang, rate, [answer](shell::Result<void> r) { *answer = std::move(r); });
    if (!iterate_until([&] { return answer->has_value(); })) {
      return shell::make_error("tts_speak never answered");
    }
    return **answer;
  }
  void tts_stop() {
    auto answered = std::make_shared<bool>(false);
    queue_->stop([answered] { *answered = true; });
    EXPECT_TRUE(iterate_until([&] { return *answered; })) << "tts_stop never answered";
  }
  bool tts_available() {
    auto answer = std::make_shared<std::optional<bool>>();
    queue_->available([answer](bool present) { *answer = present; });
    EXPECT_TRUE(iterate_until([&] { return answer->has_value(); }))
        << "tts_available never answered";
    return answer->value_or(false);
  }

  std::unique_ptr<SpeechQueue> queue_ = std::make_unique<SpeechQueue>();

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

    // Another source on the same main context ticks every 10 ms: a wait that held the main
    // thread would show as a tick count far below the wait's length.
    int ticks = 0;
    const guint ticker = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          ++*static_cast<int*>(data);
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    const auto started = std::chrono::steady_clock::now();
    auto spoken = tts_speak("hello", std::nullopt, 1.0f);
    const auto speak_took = std::chrono::steady_clock::now() - started;
    g_source_remove(ticker);
    ASSERT_TRUE(spoken.ok()) << spoken.error();
    EXPECT_LT(speak_took, kChildWaitBudget + 1s);
    // At least a quarter of the ticks that fit into the 0.5 s or 2 s the cancel took.
    EXPECT_GE(ticks, c.given_up ? 50 : 12) << "the main context stalled while the cancel ran";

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

// Calls run one at a time, in the order they were made: a later call's probe waits until the
// earlier call has spoken, whatever the kind of call, and the answers come in the same order.
// Nothing is answered before the main loop runs, since every step waits for a child.
TEST_F(SpeechCommands, CallsRunOneAtATimeInOrder) {
  install_engine_with_cancel("/bin/sleep 0.2; echo 'cancel done' >> '" + log_path() + "'");
  std::vector<std::string> answers;
  queue_->speak("one", "en", 1.0f, [&](shell::Result<void> r) {
    answers.push_back(r ? "speak one" : "speak one: " + r.error());
  });
  queue_->stop([&] { answers.push_back("stop"); });
  queue_->available([&](bool present) { answers.push_back(present ? "available" : "absent"); });
  queue_->speak("two", std::nullopt, 2.0f, [&](shell::Result<void> r) {
    answers.push_back(r ? "speak two" : "speak two: " + r.error());
  });
  queue_->available([&](bool present) { answers.push_back(present ? "available" : "absent"); });
  EXPECT_EQ(answers, Lines{}) << "answered before any child ended";
  ASSERT_TRUE(iterate_until([&] { return answers.size() == 5; }));
  EXPECT_EQ(answers, (Lines{"speak one", "stop", "available", "speak two", "available"}));
  // The speaking processes are not waited for, so each may log after the next call's probe;
  // they are checked apart from the waited-for steps.
  const Lines waited = {
      "which|spd-say|", "spd-say|-C|", "cancel done",  // speak one
      "which|spd-say|", "spd-say|-C|", "cancel done",  // stop
      "which|spd-say|",                                // the first availability probe
      "which|spd-say|", "spd-say|-C|", "cancel done",  // speak two
      // the second availability call answers from memory
  };
  const Lines lines = log_with(waited.size() + 2);
  Lines steps;
  std::vector<std::size_t> spoken_after;  // how many cancels had ended before each speech
  for (const std::string& line : lines) {
    if (line.starts_with("spd-say|-r|")) {
      spoken_after.push_back(
          static_cast<std::size_t>(std::count(steps.begin(), steps.end(), "cancel done")));
    } else {
      steps.push_back(line);
    }
  }
  EXPECT_EQ(steps, waited);
  const auto first = std::find(lines.begin(), lines.end(), "spd-say|-r|0|-l|en|--|one|");
  const auto second = std::find(lines.begin(), lines.end(), "spd-say|-r|100|--|two|");
  ASSERT_NE(first, lines.end());
  ASSERT_NE(second, lines.end());
  EXPECT_LT(first, second);
  EXPECT_EQ(spoken_after, (std::vector<std::size_t>{1, 3}))
      << "a speech started before its own cancel had ended";
}

// A queue that goes while a cancel is pending (the application ends meanwhile) kills that cancel,
// starts nothing more and gives no answer: the callbacks are destroyed uncalled, which is what
// lets the runtime reject such calls.
TEST_F(SpeechCommands, DroppedQueueEndsItsPendingChild) {
  install_engine_with_cancel("exec /bin/sleep 600");
  int answers = 0;
  auto kept = std::make_shared<int>(0);
  queue_->speak("hello", std::nullopt, 1.0f, [&answers, kept](shell::Result<void>) { ++answers; });
  queue_->stop([&answers, kept] { ++answers; });
  ASSERT_TRUE(iterate_until([&] { return cancel_pid() > 0; }));
  const pid_t hung = cancel_pid();
  EXPECT_EQ(kept.use_count(), 3);
  queue_.reset();
  EXPECT_EQ(kept.use_count(), 1) << "a callback outlived its queue";
  EXPECT_TRUE(iterate_until([&] { return fomel::testing::process_state(hung).empty(); }))
      << "the pending cancel is still there: " << fomel::testing::process_state(hung);
  drain_main_context();
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(log(), (Lines{"which|spd-say|", "spd-say|-C|"}));
  EXPECT_EQ(fomel::testing::zombie_children(), 0);
}

}  // namespace
}  // namespace fomel::speech
