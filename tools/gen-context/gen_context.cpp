// Generates the application context's source from config/app.json, config/policy.json and the
// runtime's command catalogue. Every URL pattern of the policy is compiled here, so a pattern that
// does not compile fails the build.
//
// gen-context <app.json> <policy.json> <catalogue.json> <service-domain> <out.cpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/urlpattern/url_pattern.h"

using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "gen-context: " << message << "\n";
  std::exit(1);
}

json read_json(const char* path) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read ") + path);
  try {
    return json::parse(in);
  } catch (const std::exception& e) {
    fail(std::string(path) + ": " + e.what());
  }
}

// A C++ string literal; octal escapes cannot run into the characters that follow.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string views(const json& list) {
  std::string out = "{";
  for (const auto& item : list) out += literal(item.get<std::string>()) + ", ";
  return out + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6)
    fail("usage: gen-context <app.json> <policy.json> <catalogue.json> <domain> <out.cpp>");
  const json app = read_json(argv[1]);
  const json policy = read_json(argv[2]);
  const json catalogue = read_json(argv[3]);
  const std::string domain = argv[4];
  static const std::regex host_name(
      R"(^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)+$)");
  if (!std::regex_match(domain, host_name)) {
    fail("the service domain `" + domain + "` is not a lower-case host name such as example.com");
  }

  try {
    // The grant table's keys: the program's own commands, then every command of the runtime's
    // default sets ("core:<group>:default").
    std::set<std::string> keys;
    for (const auto& command : policy.at("commands")) keys.insert(command.get<std::string>());
    for (const auto& set : policy.at("runtime_sets")) {
      const std::string name = set.get<std::string>();
      static const std::regex set_name(R"(^core:([a-z_]+):default$)");
      std::smatch m;
      if (!std::regex_match(name, m, set_name)) fail("unknown runtime set " + name);
      const json& group = catalogue.at("groups").at(m[1].str());
      for (const auto& command : group.at("default")) {
        keys.insert("plugin:" + m[1].str() + "|" + command.get<std::string>());
      }
    }

    std::ostringstream grants;
    int window_lists = 0;
    std::ostringstream labels;
    for (const auto& grant : policy.at("grants")) {
      const std::string context = grant.at("context").get<std::string>();
      std::string pattern;
      if (context == "remote") {
        pattern = replace_all(grant.at("url").get<std::string>(), "@SERVICE_DOMAIN@", domain);
        auto compiled = shell::urlpattern::UrlPattern::compile_with_wildcard_defaults(pattern);
        if (!compiled) fail("URL pattern `" + pattern + "` does not compile: " + compiled.error());
      } else if (context != "local") {
        fail("unknown grant context " + context);
      }
      const int w = window_lists++;
      labels << "constexpr std::string_view kWindows" << w << "[] = " << views(grant.at("windows"))
             << ";\n";
      const bool any_webview = !grant.value("webviews", json::array()).empty();
      if (any_webview) {
        labels << "constexpr std::string_view kWebviews" << w
               << "[] = " << views(grant.at("webviews")) << ";\n";
      }
      grants << "    {" << (context == "local" ? "true" : "false") << ", " << literal(pattern)
             << ", kWindows" << w << ", " << (any_webview ? "kWebviews" + std::to_string(w) : "{}")
             << "},\n";
    }
    if (!policy.at("denied").empty()) fail("denied grants are not supported by this generator");

    const json& identity = app.at("identity");
    const std::string version = identity.at("version").get<std::string>();
    static const std::regex semver(
        R"(^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?(?:\+([0-9A-Za-z.-]+))?$)");
    if (!std::regex_match(version, semver))
      fail("version " + version + " is not a semantic version");
    const json& page = app.at("page");
    // Local pages are served without a policy header; a policy asked for here would be ignored.
    if (page.contains("content_security_policy") && !page["content_security_policy"].is_null())
      fail("page.content_security_policy is not supported: local pages carry no policy header");

    std::ofstream out(argv[5]);
    out << "// Generated by gen-context from config/; do not edit.\n"
        << "#include \"shell/runtime/app_context.h\"\n\n"
        << "namespace fomel::generated {\n"
        << "const shell::assets::AssetTable& assets();\n"
        << "const shell::assets::Icon& window_icon();\n"
        << "namespace {\n"
        << labels.str() << "constexpr shell::policy::GrantSource kGrants[] = {\n"
        << grants.str() << "};\n"
        << "constexpr shell::policy::KeySource kAllowed[] = {\n";
    for (const std::string& key : keys) out << "    {" << literal(key) << ", kGrants},\n";
    out << "};\n}  // namespace\n\n"
        << "extern const shell::AppContextSource app_context_source;\n"
        << "const shell::AppContextSource app_context_source{\n"
        << "    {" << literal(identity.at("product_name")) << ", " << literal(version) << ", "
        << literal(identity.at("identifier")) << "},\n"
        << "    {" << (page.at("page_api_global").get<bool>() ? "true" : "false") << ", "
        << (page.value("freeze_prototype", false) ? "true" : "false") << "},\n"
        << "    kAllowed,\n    {},\n    &assets,\n    &window_icon,\n};\n\n"
        << "}  // namespace fomel::generated\n";
    if (!out) fail(std::string("cannot write ") + argv[5]);
    std::cout << "gen-context: " << keys.size() << " command keys, " << window_lists
              << " grants each\n";
  } catch (const json::exception& e) {
    fail(std::string("configuration: ") + e.what());
  }
  return 0;
}
