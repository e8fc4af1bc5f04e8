#include "shell/assets/asset_table.h"

#include <brotli/decode.h>

#include <memory>

#include "shell/assets/perfect_hash.h"

namespace shell::assets {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<std::string> decompress(std::span<const std::uint8_t> in) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::string out;
  const std::uint8_t* next_in = in.data();
  std::size_t avail_in = in.size();
  std::uint8_t buffer[16384];
  for (;;) {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what the build stored.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input was already given
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (entries_.empty() || displacements_.empty() || slots_.size() != entries_.size()) {
    return nullptr;
  }
  const std::uint32_t bucket = bucket_of(key, seed_, displacements_.size());
  const std::uint32_t slot = slot_of(key, displacements_[bucket], slots_.size());
  const std::uint32_t index = slots_[slot];
  if (index >= entries_.size() || entries_[index].key != key) return nullptr;
  return &entries_[index];
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(entry->compressed);
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  for (const AssetEntry& e : entries_) out.push_back(e.key);
  return out;
}

}  // namespace shell::assets
