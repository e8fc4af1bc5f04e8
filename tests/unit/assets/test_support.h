#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include "shell/assets/asset_table.h"
#include "shell/assets/perfect_hash.h"

namespace fomel::test {

const shell::assets::AssetTable& fixture_assets();
const shell::assets::AssetTable& stub_assets();
const shell::assets::AssetTable& empty_assets();

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under `dir` by its asset key, read now, independently of the generator.
inline std::map<std::string, std::string> files_by_key(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files["/" + entry.path().lexically_relative(dir).generic_string()] = read_bytes(entry.path());
  }
  return files;
}

inline std::vector<std::uint8_t> brotli(const std::string& bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
  out.resize(size);
  return out;
}

// A table assembled at run time the way the generator assembles it at build time.
struct HandTable {
  std::vector<std::string> keys;
  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<shell::assets::AssetEntry> entries;
  shell::assets::PerfectHash hash;

  HandTable(std::vector<std::string> k, std::vector<std::vector<std::uint8_t>> b)
      : keys(std::move(k)), blobs(std::move(b)) {
    std::vector<std::string_view> views(keys.begin(), keys.end());
    auto built = shell::assets::build_perfect_hash(views);
    EXPECT_TRUE(built.ok()) << built.error();
    if (built) hash = *built;
    for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], blobs[i]});
  }
  // Each key's own text as its content.
  explicit HandTable(std::vector<std::string> k) : HandTable(k, compress_each(k)) {}
  HandTable(const HandTable&) = delete;

  shell::assets::AssetTable table() const {
    return shell::assets::AssetTable(entries, hash.seed, hash.displacements, hash.slots);
  }

 private:
  static std::vector<std::vector<std::uint8_t>> compress_each(const std::vector<std::string>& k) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const std::string& key : k) out.push_back(brotli(key));
    return out;
  }
};

}  // namespace fomel::test
