#include "shell/assets/codegen.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace shell::assets::codegen {
namespace {

bool is_identifier(std::string_view s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.empty() || !alpha(s.front())) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || digit(c); });
}

}  // namespace

Result<std::vector<std::string>> split_symbol(std::string_view symbol) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t sep = symbol.find("::");
    const std::string_view part = symbol.substr(0, sep);
    if (!is_identifier(part)) return make_error("bad symbol");
    parts.emplace_back(part);
    if (sep == std::string_view::npos) break;
    symbol.remove_prefix(sep + 2);
  }
  return parts;
}

std::string string_literal(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      // Always three octal digits, so a following digit cannot join the escape.
      const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                            static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7)), '\0'};
      out += octal;
    }
  }
  out += '"';
  return out;
}

std::string byte_array(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::string out = "constexpr std::uint8_t " + std::string(name) + "[] = {";
  if (bytes.empty()) return out + "0};\n";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += (i % 20 == 0) ? "\n    " : " ";
    out += std::to_string(bytes[i]);
    out += ',';
  }
  return out + "\n};\n";
}

std::string accessor(std::span<const std::string> symbol_parts, std::string_view type,
                     std::string_view object) {
  std::string out;
  std::string ns;
  for (std::size_t i = 0; i + 1 < symbol_parts.size(); ++i) {
    ns += (i == 0 ? "" : "::") + symbol_parts[i];
  }
  if (!ns.empty()) out += "namespace " + ns + " {\n";
  const std::string signature = "const " + std::string(type) + "& " + symbol_parts.back() + "()";
  out += signature + ";\n";
  out += signature + " { return " + std::string(object) + "; }\n";
  if (!ns.empty()) out += "}  // namespace " + ns + "\n";
  return out;
}

Result<std::map<std::string, std::string>> parse_options(int argc, char** argv,
                                                         std::span<const std::string_view> names) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view arg = argv[i];
    const bool known = arg.starts_with("--") &&
                       std::find(names.begin(), names.end(), arg.substr(2)) != names.end();
    if (!known) return make_error("unknown option " + std::string(arg));
    if (i + 1 >= argc) return make_error("missing value for " + std::string(arg));
    options[std::string(arg.substr(2))] = argv[i + 1];
  }
  for (std::string_view name : names) {
    if (!options.contains(std::string(name))) return make_error("missing --" + std::string(name));
  }
  return options;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return make_error("cannot write " + temp.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) return make_error("cannot write " + path.string() + ": " + ec.message());
  return {};
}

}  // namespace shell::assets::codegen
