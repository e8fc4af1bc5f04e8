#pragma once
// Runtime resources that page script holds by id (images, menus, menu items). Each belongs to the
// document that created it and goes when that document goes; ids are never reused, so an id
// from another document or a released one is simply not found.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/result.h"

namespace shell {

struct Resource {
  virtual ~Resource() = default;
  std::uint64_t rid = 0;
};

class ResourceTable {
 public:
  // Stores `resource` for `document` and gives it its id.
  std::uint64_t add(const std::string& document, std::string_view window,
                    std::shared_ptr<Resource> resource);

  // The resource `rid` of `document` as a `T`; `kind` names T in the error ("an image").
  template <typename T>
  Result<std::shared_ptr<T>> get(const std::string& document, std::uint64_t rid,
                                 std::string_view kind) const {
    std::shared_ptr<Resource> found = find(document, rid);
    if (!found) return make_error(not_found(rid));
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (!typed) return make_error(not_a(rid, kind));
    return typed;
  }

  Result<void> close(const std::string& document, std::uint64_t rid);
  void drop(const std::string& document);
  void drop_window(std::string_view window);

  static std::string not_found(std::uint64_t rid);
  // "resource <rid> is not <kind>": a resource that cannot do what a command asks of it.
  static std::string not_a(std::uint64_t rid, std::string_view kind);

 private:
  std::shared_ptr<Resource> find(const std::string& document, std::uint64_t rid) const;

  struct Document {
    std::string window;
    std::map<std::uint64_t, std::shared_ptr<Resource>> held;
  };
  std::unordered_map<std::string, Document> documents_;
  std::uint64_t next_ = 1;
};

}  // namespace shell
