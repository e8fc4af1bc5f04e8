#pragma once
// What the private script world reported of the document that made a call: its own address, its
// origin and the origins of the frames above it, nearest first. Page script cannot alter any of
// them; the gate judges the caller by them alone.

#include <string>
#include <vector>

namespace shell {

struct CallerReport {
  std::string href;
  std::string origin;
  std::vector<std::string> ancestors;
  bool operator==(const CallerReport&) const = default;
};

}  // namespace shell
