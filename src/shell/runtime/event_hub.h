#pragma once
// Events to page script. Each document that listens keeps one pending "pull" call open; an event
// for the document is queued and answers that call, so events reach every listening document,
// inner frames included, without evaluating script in frames the native side cannot address.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/runtime/command_call.h"

namespace shell {

class EventHub {
 public:
  // Events queued for a document that does not pull are dropped beyond this many.
  static constexpr std::size_t kMaxQueued = 10000;

  void listen(const std::string& document, std::string_view window, std::string_view event,
              std::uint64_t handler);
  void unlisten(const std::string& document, std::string_view event, std::uint64_t handler);
  // `payload_json` is compact JSON text; `target`: a window label, or every window.
  void emit(std::string_view event, std::string_view payload_json,
            std::optional<std::string_view> target = std::nullopt);
  // Answers with a JSON array of the queued events ({"event":…,"payload":…}) as soon as there
  // are any; with null when the document listens to nothing, which ends its pulling.
  void pull(const std::string& document, std::shared_ptr<Responder> responder);
  // The document went away.
  void drop(const std::string& document);
  void drop_window(std::string_view window);

  std::size_t document_count() const { return documents_.size(); }

 private:
  struct Document {
    std::string window;
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;
    std::string queued;  // JSON array elements, comma-separated
    std::size_t queued_count = 0;
    std::shared_ptr<Responder> pull;
  };
  static void flush(Document& document);

  std::unordered_map<std::string, Document> documents_;
};

// Event names: 1 to 256 characters of ASCII letters, digits and "-/:_.".
bool is_valid_event_name(std::string_view name);

}  // namespace shell
