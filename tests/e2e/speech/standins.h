#pragma once
// Stand-in `which` and `spd-say` scripts, copied into a temporary folder that becomes the whole
// search path of the test process. Every call they get is one record of the log: its argument
// vector, program name first.

#include <string>
#include <vector>

namespace speech_e2e {

using Call = std::vector<std::string>;
using Calls = std::vector<Call>;

class StandIns {
 public:
  // `engine`: whether `spd-say` is installed next to `which`.
  explicit StandIns(bool engine);
  ~StandIns();
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  // Points PATH at the stand-ins only, and tells them where to log.
  void activate() const;
  void remove_engine() const;
  Calls calls() const;

 private:
  std::string root_, bin_, log_, old_path_;
};

std::string describe(const Calls& calls);

}  // namespace speech_e2e
