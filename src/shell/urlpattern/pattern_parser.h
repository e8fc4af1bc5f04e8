#pragma once
// One component's pattern string as a list of parts, and the two texts made from that list: the
// regular expression that matches the component and the normalised pattern string.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace shell::urlpattern {

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;  // fixed text, or the regular expression of a regexp part
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct ComponentOptions {
  std::string delimiter;  // one code point, or empty
  std::string prefix;     // one code point, or empty
  bool ignore_case = false;
};

ComponentOptions default_options();
ComponentOptions hostname_options();
ComponentOptions pathname_options();

// Canonicalises the fixed text of a component; an error refuses the whole pattern.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const ComponentOptions& options,
                                               const EncodingCallback& encode);

struct GeneratedRegexp {
  std::string source;
  std::vector<std::string> group_names;
  // Per group: whether it is written "(...)?" with nothing around it. A script engine rejects an
  // iteration of "?" that matches nothing, so such a group that matched the empty text took no
  // part in the match; ICU records it as "".
  std::vector<bool> unset_when_empty;
};

GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const ComponentOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts,
                                    const ComponentOptions& options);

std::string escape_regexp_string(std::string_view text);
std::string escape_pattern_string(std::string_view text);

}  // namespace shell::urlpattern
