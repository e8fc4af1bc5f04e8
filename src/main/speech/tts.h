#pragma once
// Spoken output through speech-dispatcher's client `spd-say`, started as a child process by its
// bare name from the search path.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace fomel::speech {

// The longest any one command waits for the probe and the cancel step together. A child still
// running then is given up (killed and reaped later by the main loop): a probe counts as no
// engine, a cancel as done.
inline constexpr std::chrono::milliseconds kChildWaitBudget{2000};

// Whether `spd-say` can be found. The first call probes; every later call in the process returns
// that first answer, even once the engine has appeared or gone.
bool tts_available();

// Probes afresh ("no tts backend" when the engine is missing), cuts the text to its first
// kMaxSpokenScalars characters and, unless that is blank, silences speech in progress and starts
// the engine without waiting for it. A failed start is reported as the operating system's error.
shell::Result<void> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                              float rate);

// Silences speech in progress when the engine is present; never fails.
void tts_stop();

inline constexpr std::size_t kMaxSpokenScalars = 400;

// The engine's rate (-100 … 100, 0 normal) for a multiplier, clamped to 0.1 … 2.0, in decimal.
std::string engine_rate(float rate);

// The language as the engine takes it: the part before the first "-" or "_".
std::string engine_language(const std::string& lang);

// The first `limit` Unicode scalar values of UTF-8 text.
std::string first_scalars(const std::string& text, std::size_t limit);

// Unicode White_Space.
bool is_white_space(char32_t c);

// True when the UTF-8 text is empty or holds White_Space only.
bool is_blank(const std::string& text);

// spd-say -r RATE [-l LANGUAGE] -- TEXT
std::vector<std::string> speak_argv(const std::string& rate,
                                    const std::optional<std::string>& language,
                                    const std::string& text);

}  // namespace fomel::speech
