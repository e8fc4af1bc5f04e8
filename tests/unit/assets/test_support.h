#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include "shell/assets/asset_table.h"

namespace fomel::test {

const shell::assets::AssetTable& fixture_assets();
const shell::assets::AssetTable& stub_assets();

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

}  // namespace fomel::test
