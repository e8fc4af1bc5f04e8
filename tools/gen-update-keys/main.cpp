// gen-update-keys: checks the installers' trusted public keys of the build and compiles them in.
//   gen-update-keys --keys <comma-separated base64 keys> --symbol <ns::name> --output <file.cpp>
// A key that is not the canonical base64 of 32 bytes fails the build with its position.

#include <cstdio>
#include <iostream>
#include <string>

#include "main/update/update_signature.h"
#include "shell/assets/codegen.h"

namespace codegen = shell::assets::codegen;

namespace {

std::string key_source(const fomel::update::PublicKey& key) {
  std::string text = "    {{";
  for (std::size_t i = 0; i < key.size(); ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "%s0x%02x", i == 0 ? "" : ", ", key[i]);
    text += byte;
  }
  return text + "}},\n";
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view names[] = {"keys", "symbol", "output"};
  auto options = codegen::parse_options(argc, argv, names);
  if (!options) {
    std::cerr << "gen-update-keys: " << options.error() << "\n";
    return 2;
  }
  auto symbol = codegen::split_symbol((*options)["symbol"]);
  if (!symbol) {
    std::cerr << "gen-update-keys: " << symbol.error() << "\n";
    return 2;
  }
  auto keys = fomel::update::parse_public_key_list((*options)["keys"]);
  if (!keys) {
    std::cerr << "FOMEL_UPDATE_PUBLIC_KEYS: " << keys.error()
              << "; give Ed25519 public keys in base64, separated by commas\n";
    return 1;
  }

  std::string source =
      "// Generated from FOMEL_UPDATE_PUBLIC_KEYS; do not edit.\n"
      "#include <array>\n#include <cstdint>\n#include <vector>\n\nnamespace {\n"
      "const std::vector<std::array<std::uint8_t, 32>> kKeys = {\n";
  for (const auto& key : *keys) source += key_source(key);
  source += "};\n}  // namespace\n\n";
  source += codegen::accessor(*symbol, "std::vector<std::array<std::uint8_t, 32>>", "kKeys");
  if (auto written = codegen::write_file((*options)["output"], source); !written) {
    std::cerr << "gen-update-keys: " << written.error() << "\n";
    return 1;
  }
  return 0;
}
