#include "shell/url/url.h"

#include <string>
#include <vector>

#include "shell/url/host.h"
#include "shell/url/percent_encode.h"

namespace shell::url {
namespace {

constexpr const char* kInvalidScheme = "invalid scheme";
constexpr const char* kMissingHost = "missing host";
constexpr const char* kInvalidHost = "invalid host";
constexpr const char* kInvalidPort = "invalid port";
constexpr const char* kInvalidIpv6Hostname = "invalid IPv6 hostname";

constexpr int kEof = -1;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The URL while it is parsed: the path as segments, so that ".." can remove one.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return is_special_scheme(scheme); }
  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  std::string serialized_path() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    for (const auto& segment : path) {
      out += '/';
      out += segment;
    }
    return out;
  }

  void shorten_path();
};

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

void Record::shorten_path() {
  // A file URL keeps its drive letter: "file:///C:/.." stays at "C:".
  if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
  if (!path.empty()) path.pop_back();
}

std::string prepare_input(std::string_view raw, bool trim) {
  if (trim) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  }
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return replace_invalid_utf8(out);
}

// The basic URL parser without a base URL. With `state_override`, `url` is an existing record
// whose one component is replaced, as the URL setters and URL patterns do it.
Result<void> basic_parse(std::string_view raw, Record& url,
                         std::optional<State> state_override = std::nullopt) {
  const std::string input = prepare_input(raw, !state_override);
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  State state = state_override.value_or(State::kSchemeStart);
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  auto remaining_starts_with = [&](std::ptrdiff_t p, char ch) {
    return p + 1 < n && input[static_cast<std::size_t>(p + 1)] == ch;
  };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(p)]) : kEof;
    const char ch = static_cast<char>(c);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(ch);
          state = State::kScheme;
        } else if (!state_override) {
          state = State::kNoScheme;
          --p;
        } else {
          return make_error(kInvalidScheme);
        }
        break;

      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(ch);
        } else if (c == ':') {
          if (state_override) {
            // A scheme change may not cross between special and non-special schemes, nor turn a
            // URL with credentials, a port or an empty host into a file URL.
            if (url.special() != is_special_scheme(buffer)) return {};
            if ((url.includes_credentials() || url.port) && buffer == "file") return {};
            if (url.scheme == "file" && url.host && url.host->empty()) return {};
          }
          url.scheme = buffer;
          if (state_override) {
            if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            return {};
          }
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (url.special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path.emplace();
            state = State::kOpaquePath;
          }
        } else if (!state_override) {
          buffer.clear();
          state = State::kNoScheme;
          p = -1;
        } else {
          return make_error(kInvalidScheme);
        }
        break;

      case State::kNoScheme:
        // Without a base URL, every input needs a scheme of its own.
        return make_error(kInvalidScheme);

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        state = State::kSpecialAuthorityIgnoreSlashes;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? url.password : url.username,
                                  std::string_view(&b, 1), EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return make_error(kMissingHost);
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += ch;
        }
        break;

      case State::kHost:
      case State::kHostname:
        if (state_override && url.scheme == "file") {
          --p;
          state = State::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return make_error(kMissingHost);
          if (state_override == State::kHostname) return make_error(kInvalidHost);
          auto host = parse_host(buffer, !url.special());
          if (!host) return make_error(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return make_error(kMissingHost);
          if (state_override && buffer.empty() && (url.includes_credentials() || url.port)) {
            return {};
          }
          auto host = parse_host(buffer, !url.special());
          if (!host) return make_error(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
          if (state_override) return {};
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += ch;
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer += ch;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\') ||
                   state_override) {
          if (!buffer.empty()) {
            unsigned long port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<unsigned long>(d - '0');
              if (port > 65535) return make_error(kInvalidPort);
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
            if (state_override) return {};
          }
          if (state_override) return make_error(kInvalidPort);
          state = State::kPathStart;
          --p;
        } else {
          return make_error(kInvalidPort);
        }
        break;

      case State::kFile:
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!state_override && is_windows_drive_letter(buffer)) {
            // "file://C:/x" names a drive, not a host: the buffer goes on into the path.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = "";
            if (state_override) return {};
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, !url.special());
            if (!host) return make_error(host.error());
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            if (state_override) return {};
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += ch;
        }
        break;

      case State::kPathStart:
        if (url.special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!state_override && c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (!state_override && c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        } else if (state_override && !url.host) {
          url.path.emplace_back();
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || (!state_override && (c == '?' || c == '#'))) {
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          percent_encode_append(buffer, std::string_view(&input[static_cast<std::size_t>(p)], 1),
                                EncodeSet::kPath);
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is kept visible, so that the path does not
          // change meaning when those are removed.
          const bool before_query_or_fragment =
              remaining_starts_with(p, '?') || remaining_starts_with(p, '#');
          *url.opaque_path += before_query_or_fragment ? "%20" : " ";
        } else if (c != kEof) {
          percent_encode_append(*url.opaque_path,
                                std::string_view(&input[static_cast<std::size_t>(p)], 1),
                                EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if ((!state_override && c == '#') || c == kEof) {
          percent_encode_append(*url.query, buffer,
                                url.special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          buffer += ch;
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          percent_encode_append(*url.fragment,
                                std::string_view(&input[static_cast<std::size_t>(p)], 1),
                                EncodeSet::kFragment);
        }
        break;
    }
    if (p >= n) break;
  }
  return {};
}

Url to_url(Record&& r) {
  Url u;
  u.path = r.serialized_path();
  u.opaque_path = r.opaque_path.has_value();
  u.scheme = std::move(r.scheme);
  u.username = std::move(r.username);
  u.password = std::move(r.password);
  u.host = std::move(r.host);
  u.port = r.port;
  u.query = std::move(r.query);
  u.fragment = std::move(r.fragment);
  return u;
}

// The record that URL patterns canonicalise special components against.
Record dummy_record() {
  Record r;
  r.scheme = "https";
  r.host = "dummy.invalid";
  r.path.emplace_back();
  return r;
}

// Runs the parser from `state` over `value` on `record` (a URL whose component is replaced) and
// reads the canonical component back. An empty value stays empty without parsing.
template <typename Read>
Result<std::string> reparse(std::string_view value, Record record, State state, Read read) {
  if (value.empty()) return std::string();
  auto parsed = basic_parse(value, record, state);
  if (!parsed) return make_error(parsed.error());
  return read(record);
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out = scheme + ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ':' + password;
      out += '@';
    }
    out += host_and_port();
  } else if (!opaque_path && path.starts_with("//")) {
    // Without "/." the first empty segment would read back as an empty host.
    out += "/.";
  }
  out += path;
  if (query) out += '?' + *query;
  if (fragment) out += '#' + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (is_special() && scheme != "file") return scheme + "://" + host_and_port();
  return "null";
}

std::string Url::protocol() const { return scheme + ':'; }

std::string Url::host_and_port() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ':' + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_string() const { return port ? std::to_string(*port) : ""; }

std::string Url::pathname() const { return path; }

std::string Url::search() const { return query && !query->empty() ? '?' + *query : ""; }

std::string Url::hash() const { return fragment && !fragment->empty() ? '#' + *fragment : ""; }

Result<Url> parse(std::string_view input) {
  Record record;
  auto parsed = basic_parse(input, record);
  if (!parsed) return make_error(parsed.error());
  return to_url(std::move(record));
}

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  Record record;
  auto parsed = basic_parse(std::string(value) + "://dummy.invalid/", record);
  if (!parsed) return make_error(parsed.error());
  return record.scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode(value, EncodeSet::kUserinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode(value, EncodeSet::kUserinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  return reparse(value, dummy_record(), State::kHostname,
                 [](const Record& r) { return r.host.value_or(""); });
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const bool hex = is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return make_error(kInvalidIpv6Hostname);
    out += ascii_lower(c);
  }
  return out;
}

Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  // Only a special scheme's default port becomes "": without a protocol the record has no scheme,
  // so "443" stays "443".
  Record record = dummy_record();
  record.scheme = protocol ? std::string(*protocol) : std::string();
  return reparse(value, std::move(record), State::kPort,
                 [](const Record& r) { return r.port ? std::to_string(*r.port) : std::string(); });
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The parser gives every special path a leading "/"; a pattern piece without one gets "/-"
  // in front, so that its own first segment is never taken for "." or "..", and loses it after.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Record record = dummy_record();
  record.path.clear();
  auto result = reparse(modified, std::move(record), State::kPathStart,
                        [](const Record& r) { return r.serialized_path(); });
  if (result && !leading_slash) result->erase(0, 2);
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  Record record;
  record.opaque_path.emplace();
  return reparse(value, std::move(record), State::kOpaquePath,
                 [](const Record& r) { return *r.opaque_path; });
}

Result<std::string> canonicalize_search(std::string_view value) {
  Record record;
  record.query.emplace();
  return reparse(value, std::move(record), State::kQuery, [](const Record& r) { return *r.query; });
}

Result<std::string> canonicalize_hash(std::string_view value) {
  Record record;
  record.fragment.emplace();
  return reparse(value, std::move(record), State::kFragment,
                 [](const Record& r) { return *r.fragment; });
}

}  // namespace shell::url
