/*
 * Measures the nesting of JSON text, searches a parsed value for binaries and writes a value back
 * as text. The depth check needs only a counter and the raw text, so it can come before the parse.
 * The search keeps a list of nodes still to visit, the writer a stack of half-written containers.
 */
#include "shell/runtime/record_json.h"

#include <vector>

namespace shell {

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote perhaps
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, "[[],[]]" peaks at 2 and passes, while "[[[" is refused at its third
      // bracket.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // An unmatched closer is ignored at depth 0, where the unsigned count would wrap round.
      --depth;
    }
  }
  return false;
}

bool holds_binary(const nlohmann::json& value) {
  std::vector<const nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    const nlohmann::json& v = *pending.back();
    pending.pop_back();
    if (v.is_binary()) return true;
    if (v.is_structured()) {
      for (const nlohmann::json& child : v) pending.push_back(&child);
    }
  }
  return false;
}

std::string write_json(const nlohmann::json& value) {
  const auto scalar = [](const nlohmann::json& v) {
    // The replace handler matters: the default one throws on invalid UTF-8.
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  struct Open {
    const nlohmann::json* node;
    nlohmann::json::const_iterator next;
  };
  std::string out;
  std::vector<Open> open;
  const auto start = [&](const nlohmann::json& v) {
    if (v.is_object() || v.is_array()) {
      out += v.is_object() ? '{' : '[';
      open.push_back({&v, v.cbegin()});
    } else {
      out += scalar(v);
    }
  };
  start(value);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.node->cend()) {
      out += top.node->is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (top.next != top.node->cbegin()) out += ',';
    if (top.node->is_object()) {
      // Dumping the key as a JSON string gives it its quotes and escapes.
      out += scalar(nlohmann::json(top.next.key()));
      out += ':';
    }
    const nlohmann::json& child = *top.next;
    ++top.next;
    start(child);  // may grow `open`, after which `top` is not used again
  }
  return out;
}

}  // namespace shell
