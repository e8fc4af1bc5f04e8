/*
 * Keeps shared pointers to resources per document, with ids drawn from one counter for the whole
 * table. Removal, by id, document or window, drops only the table's reference, so a resource a
 * caller already obtained lives on until that caller lets go.
 */
#include "shell/runtime/resource_table.h"

namespace shell {

std::uint64_t ResourceTable::add(const std::string& document, std::string_view window,
                                 std::shared_ptr<Resource> resource) {
  Document& doc = documents_[document];
  // The first non-empty window sticks: a later add naming another one does not move the document.
  if (doc.window.empty()) doc.window = window;
  const std::uint64_t rid = next_++;
  resource->rid = rid;
  doc.held.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(const std::string& document,
                                              std::uint64_t rid) const {
  auto doc = documents_.find(document);
  if (doc == documents_.end()) return nullptr;
  auto it = doc->second.held.find(rid);
  return it == doc->second.held.end() ? nullptr : it->second;
}

Result<void> ResourceTable::close(const std::string& document, std::uint64_t rid) {
  auto doc = documents_.find(document);
  // The erase runs only for a known document and returns 0 for an absent id, so closing twice
  // gives the error.
  if (doc == documents_.end() || doc->second.held.erase(rid) == 0) {
    return make_error(not_found(rid));
  }
  if (doc->second.held.empty()) documents_.erase(doc);
  return {};
}

void ResourceTable::drop(const std::string& document) { documents_.erase(document); }

void ResourceTable::drop_window(std::string_view window) {
  std::erase_if(documents_, [&](const auto& entry) { return entry.second.window == window; });
}

std::string ResourceTable::not_found(std::uint64_t rid) {
  return "resource id " + std::to_string(rid) + " not found";
}

std::string ResourceTable::not_a(std::uint64_t rid, std::string_view kind) {
  return "resource " + std::to_string(rid) + " is not " + std::string(kind);
}

}  // namespace shell
