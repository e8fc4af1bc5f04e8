#include "main/speech/tts.h"

#include <sys/wait.h>

#include "main/process/spawn.h"

namespace fomel::speech {
namespace {

using process::SpawnOptions;
using process::Stdio;

bool engine_present() {
  auto status = process::run_and_wait({"which", "spd-say"}, SpawnOptions{Stdio::Null, Stdio::Null});
  return status.ok() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Whether the engine could silence anything does not matter to the caller.
void cancel_speech() { (void)process::run_and_wait({"spd-say", "-C"}, SpawnOptions{}); }

}  // namespace

bool tts_available() {
  static const bool present = engine_present();
  return present;
}

shell::Result<void> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                              float rate) {
  if (!engine_present()) return shell::make_error("no tts backend");
  const std::string spoken = first_scalars(text, kMaxSpokenScalars);
  if (is_blank(spoken)) return {};
  cancel_speech();
  std::optional<std::string> language;
  if (lang) language = engine_language(*lang);
  auto started = process::spawn_detached(speak_argv(engine_rate(rate), language, spoken),
                                         SpawnOptions{Stdio::Null, Stdio::Null});
  if (!started) return shell::make_error(started.error());
  return {};
}

void tts_stop() {
  if (engine_present()) cancel_speech();
}

}  // namespace fomel::speech
