#include "shell/runtime/event_hub.h"

#include <nlohmann/json.hpp>

namespace shell {

void EventHub::listen(const std::string& document, std::string_view window, std::string_view event,
                      std::uint64_t handler) {
  Document& doc = documents_[document];
  doc.window = window;
  auto it = doc.listeners.find(event);
  if (it == doc.listeners.end())
    it = doc.listeners.emplace(std::string(event), std::set<std::uint64_t>{}).first;
  it->second.insert(handler);
}

void EventHub::unlisten(const std::string& document, std::string_view event,
                        std::uint64_t handler) {
  auto doc = documents_.find(document);
  if (doc == documents_.end()) return;
  auto it = doc->second.listeners.find(event);
  if (it == doc->second.listeners.end()) return;
  it->second.erase(handler);
  if (it->second.empty()) doc->second.listeners.erase(it);
  // A document that listens to nothing more stops pulling.
  if (doc->second.listeners.empty()) drop(document);
}

void EventHub::emit(std::string_view event, std::string_view payload_json,
                    std::optional<std::string_view> target) {
  std::string entry;
  for (auto& [id, doc] : documents_) {
    if (target && doc.window != *target) continue;
    if (!doc.listeners.contains(event)) continue;
    if (doc.queued_count >= kMaxQueued) continue;
    if (entry.empty()) {
      entry = "{\"event\":" + nlohmann::json(std::string(event)).dump() +
              ",\"payload\":" + std::string(payload_json.empty() ? "null" : payload_json) + "}";
    }
    if (doc.queued_count++ > 0) doc.queued.push_back(',');
    doc.queued += entry;
    flush(doc);
  }
}

void EventHub::flush(Document& doc) {
  if (!doc.pull || doc.queued_count == 0) return;
  std::shared_ptr<Responder> pull = std::move(doc.pull);
  doc.pull.reset();
  std::string batch = "[" + doc.queued + "]";
  doc.queued.clear();
  doc.queued_count = 0;
  pull->resolve(std::move(batch));
}

void EventHub::pull(const std::string& document, std::shared_ptr<Responder> responder) {
  auto it = documents_.find(document);
  if (it == documents_.end() || (it->second.listeners.empty() && it->second.queued_count == 0)) {
    responder->resolve("null");
    return;
  }
  Document& doc = it->second;
  // One pull per document is open at a time; a newer one replaces the older.
  if (doc.pull) doc.pull->resolve("[]");
  doc.pull = std::move(responder);
  flush(doc);
}

void EventHub::drop(const std::string& document) {
  auto it = documents_.find(document);
  if (it == documents_.end()) return;
  if (it->second.pull) it->second.pull->resolve("null");
  documents_.erase(it);
}

void EventHub::drop_window(std::string_view window) {
  std::erase_if(documents_, [&](auto& entry) {
    if (entry.second.window != window) return false;
    if (entry.second.pull) entry.second.pull->resolve("null");
    return true;
  });
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace shell
