#pragma once
// The bytes in which the runtime's web-process extension and the UI process exchange calls and
// answers: one byte array per user message, records one after another. GLib reads a variant
// array of values that vary in size in time that grows with the square of its length, and
// building one costs several allocations and locks per value, while a call costs little more
// than its bytes here. Numbers are in the byte order of the machine: both ends are processes of
// the same program on it. A message's parameters are the bytes as one byte array variant.
// Header-only, since the extension links nothing of the runtime.
//
//   calls:   { u64 id, text header, text record, u32 count, count × { text key, text bytes,
//              u8 base64 } }...
//   answers: { u64 id, text envelope }...
//
// where a text is a u32 length and that many bytes.

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace shell::wire {

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void u64(std::uint64_t v) { raw(&v, sizeof v); }
  void text(std::string_view t) {
    u32(static_cast<std::uint32_t>(t.size()));
    out_.append(t);
  }
  void text(const void* data, std::size_t size) {
    u32(static_cast<std::uint32_t>(size));
    raw(data, size);
  }
  std::size_t size() const { return out_.size(); }
  std::string take() { return std::move(out_); }
  // What was written, as a byte array variant that owns it; the writer is left empty.
  GVariant* take_variant() {
    auto* owned = new std::string(take());
    out_.clear();
    return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, owned->data(), owned->size(), TRUE,
                                   [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  }

 private:
  void raw(const void* data, std::size_t size) {
    out_.append(static_cast<const char*>(data), size);
  }
  std::string out_;
};

// Reads what a Writer wrote; every read fails, and keeps failing, past the end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  // The bytes of a byte array variant; nothing for any other value.
  explicit Reader(GVariant* bytes) {
    if (!bytes || !g_variant_is_of_type(bytes, G_VARIANT_TYPE_BYTESTRING)) return;
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    if (size) in_ = {static_cast<const char*>(data), size};
  }
  bool done() const { return in_.empty(); }
  std::optional<std::uint8_t> u8() {
    if (in_.empty()) return std::nullopt;
    const auto v = static_cast<std::uint8_t>(in_.front());
    in_.remove_prefix(1);
    return v;
  }
  std::optional<std::uint32_t> u32() { return number<std::uint32_t>(); }
  std::optional<std::uint64_t> u64() { return number<std::uint64_t>(); }
  std::optional<std::string_view> text() {
    const auto size = u32();
    if (!size || *size > in_.size()) return fail<std::string_view>();
    const std::string_view t = in_.substr(0, *size);
    in_.remove_prefix(*size);
    return t;
  }

 private:
  template <typename T>
  std::optional<T> number() {
    if (in_.size() < sizeof(T)) return fail<T>();
    T v;
    std::memcpy(&v, in_.data(), sizeof v);
    in_.remove_prefix(sizeof v);
    return v;
  }
  template <typename T>
  std::optional<T> fail() {
    in_ = {};
    return std::nullopt;
  }
  std::string_view in_;
};

}  // namespace shell::wire
