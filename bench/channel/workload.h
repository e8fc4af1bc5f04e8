#pragma once
// The three workloads of the channel benchmark, run the same way in each program that it
// compares: round trips one after another, a stream of 1 MiB pieces in base64, and a flood of
// calls fired at once. Each program says through a small page-script object, `window.__side`,
// how its page reaches the native side; everything else is shared.

#include <glib-object.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace bench {

struct Params {
  int calls = 2000;   // measured round trips
  int warmup = 300;   // uncounted round trips before them
  int pieces = 64;    // 1 MiB pieces of the stream
  int flood = 10000;  // calls fired at once
};

// Reads the four numbers from argv[1..4]; missing ones keep their defaults.
Params parse_params(int argc, char** argv);

// How page script reaches the native side: `prelude` defines window.__side with
//   version()          a promise of the small answer (`expected` below),
//   begin(total)       a promise, before the pieces of a stream,
//   chunk(text)        a promise of the answer to one piece,
//   settled(received)  a promise that holds until everything the native side sends about the
//                      stream has arrived (the shell's progress events).
struct Side {
  std::string prelude;
  std::string expected;
  // The signal that each call emits as it reaches this process: a script message, or the user
  // message of a web-process extension.
  GType arrival_type;
  const char* arrival_signal;
};

// Runs page script as the body of an async function in the top document; its value as JSON.
using Eval = std::function<nlohmann::json(const std::string& body)>;

// Runs the workloads and returns {"rt_p50_us", "rt_p99_us", "bulk_mib_s", "bulk_last",
// "flood_ms"}, or {"error": reason}. Round trips are timed natively: every call's message that
// reaches this process is stamped as it arrives, before any handler runs, and with calls strictly
// one after another the gap between two arrivals is one full round trip. Page script's own clock
// moves in whole milliseconds in WebKitGTK, fine enough only for the stream and the flood.
nlohmann::json run_workloads(const Eval& eval, const Side& side, const Params& params);

// Prints the result as the one line the driver reads ("result {...}").
void print_result(const nlohmann::json& result);

// Ends the process with status 2 when the run takes longer than `seconds`.
void start_watchdog(unsigned seconds);

}  // namespace bench
