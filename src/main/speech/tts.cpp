#include "main/speech/tts.h"

#include <sys/wait.h>

#include <chrono>
#include <deque>

#include "main/process/spawn.h"

namespace fomel::speech {
namespace {

using process::SpawnOptions;
using process::Stdio;
using Deadline = std::chrono::steady_clock::time_point;

// What a speak call needs once its probe has answered; worked out when the call is made, since
// none of it depends on the children.
struct Utterance {
  std::string spoken;
  std::optional<std::string> language;
  std::string rate;
};

}  // namespace

struct SpeechQueue::Impl {
  std::deque<std::function<void()>> calls;
  bool busy = false;                             // a call's steps are under way
  bool pumping = false;                          // pump() is on the stack
  std::optional<bool> present;                   // the first probe's answer, for `available`
  std::unique_ptr<process::WatchedChild> child;  // the probe or cancel waited for

  void enqueue(std::function<void()> call) {
    calls.push_back(std::move(call));
    pump();
  }

  // Starts queued calls while none is under way. A loop rather than recursion: calls whose steps
  // all end at once would otherwise nest one stack frame per queued call.
  void pump() {
    if (pumping) return;
    pumping = true;
    while (!busy && !calls.empty()) {
      auto call = std::move(calls.front());
      calls.pop_front();
      busy = true;
      call();
    }
    pumping = false;
  }

  void finish() {
    busy = false;
    pump();
  }

  // Runs one child within the deadline; `then` gets its wait status, or nothing when it could not
  // be started or was given up.
  void run_child(const std::vector<std::string>& argv, const SpawnOptions& options,
                 Deadline deadline, std::function<void(std::optional<int>)> then) {
    auto watched =
        process::watch_until(argv, options, deadline, [this, then](std::optional<int> status) {
          child.reset();
          then(status);
        });
    if (!watched) return then(std::nullopt);
    child = std::move(*watched);
  }

  // A probe that does not answer by the deadline counts as no engine.
  void probe(Deadline deadline, std::function<void(bool)> then) {
    run_child({"which", "spd-say"}, SpawnOptions{Stdio::Null, Stdio::Null}, deadline,
              [then](std::optional<int> status) {
                then(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
              });
  }

  // Whether the engine could silence anything does not matter to the caller. `spd-say -C` can hang
  // for good when speech-dispatcher cannot open its audio output; past the deadline it is given up.
  void cancel(Deadline deadline, std::function<void()> then) {
    run_child({"spd-say", "-C"}, SpawnOptions{}, deadline, [then](std::optional<int>) { then(); });
  }
};

namespace {

Deadline wait_deadline() { return std::chrono::steady_clock::now() + kChildWaitBudget; }

}  // namespace

SpeechQueue::SpeechQueue() : impl_(std::make_unique<Impl>()) {}

SpeechQueue::~SpeechQueue() = default;

void SpeechQueue::available(std::function<void(bool)> answer) {
  Impl& q = *impl_;
  q.enqueue([&q, answer = std::move(answer)] {
    if (q.present) {
      answer(*q.present);
      return q.finish();
    }
    q.probe(wait_deadline(), [&q, answer](bool present) {
      q.present = present;
      answer(present);
      q.finish();
    });
  });
}

void SpeechQueue::speak(const std::string& text, const std::optional<std::string>& lang, float rate,
                        std::function<void(shell::Result<void>)> answer) {
  auto utterance = std::make_shared<Utterance>();
  utterance->spoken = first_scalars(text, kMaxSpokenScalars);
  if (lang) utterance->language = engine_language(*lang);
  utterance->rate = engine_rate(rate);
  Impl& q = *impl_;
  q.enqueue([&q, utterance, answer = std::move(answer)] {
    const Deadline deadline = wait_deadline();
    q.probe(deadline, [&q, utterance, answer, deadline](bool present) {
      if (!present) {
        answer(shell::make_error("no tts backend"));
        return q.finish();
      }
      if (is_blank(utterance->spoken)) {
        answer({});
        return q.finish();
      }
      q.cancel(deadline, [&q, utterance, answer] {
        auto started = process::spawn_detached(
            speak_argv(utterance->rate, utterance->language, utterance->spoken),
            SpawnOptions{Stdio::Null, Stdio::Null});
        answer(started ? shell::Result<void>{} : shell::make_error(started.error()));
        q.finish();
      });
    });
  });
}

void SpeechQueue::stop(std::function<void()> answer) {
  Impl& q = *impl_;
  q.enqueue([&q, answer = std::move(answer)] {
    const Deadline deadline = wait_deadline();
    q.probe(deadline, [&q, answer, deadline](bool present) {
      if (!present) {
        answer();
        return q.finish();
      }
      q.cancel(deadline, [&q, answer] {
        answer();
        q.finish();
      });
    });
  });
}

}  // namespace fomel::speech
