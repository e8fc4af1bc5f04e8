#include "main/speech/tts.h"

#include <sys/wait.h>

#include <chrono>

#include "main/process/spawn.h"

namespace fomel::speech {
namespace {

using process::SpawnOptions;
using process::Stdio;
using Deadline = std::chrono::steady_clock::time_point;

Deadline wait_deadline() { return std::chrono::steady_clock::now() + kChildWaitBudget; }

// A probe that does not answer by the deadline counts as no engine.
bool engine_present(Deadline deadline) {
  auto status = process::run_and_wait_until({"which", "spd-say"},
                                            SpawnOptions{Stdio::Null, Stdio::Null}, deadline);
  return status.ok() && status->has_value() && WIFEXITED(**status) && WEXITSTATUS(**status) == 0;
}

// Whether the engine could silence anything does not matter to the caller. `spd-say -C` can hang
// for good when speech-dispatcher cannot open its audio output; past the deadline it is given up.
void cancel_speech(Deadline deadline) {
  (void)process::run_and_wait_until({"spd-say", "-C"}, SpawnOptions{}, deadline);
}

}  // namespace

bool tts_available() {
  static const bool present = engine_present(wait_deadline());
  return present;
}

shell::Result<void> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                              float rate) {
  const Deadline deadline = wait_deadline();
  if (!engine_present(deadline)) return shell::make_error("no tts backend");
  const std::string spoken = first_scalars(text, kMaxSpokenScalars);
  if (is_blank(spoken)) return {};
  cancel_speech(deadline);
  std::optional<std::string> language;
  if (lang) language = engine_language(*lang);
  auto started = process::spawn_detached(speak_argv(engine_rate(rate), language, spoken),
                                         SpawnOptions{Stdio::Null, Stdio::Null});
  if (!started) return shell::make_error(started.error());
  return {};
}

void tts_stop() {
  const Deadline deadline = wait_deadline();
  if (engine_present(deadline)) cancel_speech(deadline);
}

}  // namespace fomel::speech
