#include "shell/urlpattern/url_pattern.h"

#include <algorithm>
#include <utility>

#include "shell/urlpattern/constructor_parser.h"

namespace shell::urlpattern {

namespace {

using Canonicalizer = Result<std::string> (*)(std::string_view);

// The URL parser canonicalises each piece of fixed text; empty text needs no parser.
EncodingCallback encoder(Canonicalizer canonicalize) {
  return [canonicalize](std::string_view value) -> Result<std::string> {
    if (value.empty()) return std::string();
    return canonicalize(value);
  };
}

// The URL parser ends a host at "/", "?", "#" or "\\" and drops the rest, so "example{.com/}foo"
// would silently match "example.com"; such a hostname pattern is refused instead.
Result<std::string> canonicalize_whole_hostname(std::string_view value) {
  if (value.find_first_of("/?#\\") != std::string_view::npos) {
    return make_error("a hostname pattern must not contain '/', '?', '#' or '\\'");
  }
  return url::canonicalize_hostname(value);
}

Result<std::string> canonicalize_port_alone(std::string_view value) {
  return url::canonicalize_port(value, std::nullopt);
}

std::string strip_prefix(std::string value, char c) {
  if (!value.empty() && value.front() == c) value.erase(0, 1);
  return value;
}

std::string strip_suffix(std::string value, char c) {
  if (!value.empty() && value.back() == c) value.pop_back();
  return value;
}

bool is_absolute_pathname(std::string_view value) {
  if (value.empty()) return false;
  if (value[0] == '/') return true;
  // In a pattern, an escaped or grouped slash starts the path as well.
  return value.size() >= 2 && (value[0] == '\\' || value[0] == '{') && value[1] == '/';
}

bool is_ipv6_hostname_pattern(std::string_view value) {
  if (value.size() < 2) return false;
  return value[0] == '[' || ((value[0] == '{' || value[0] == '\\') && value[1] == '[');
}

// The pattern's own protocol, search and hash may carry their separators; the base's never do.
Result<PatternInit> parse_pattern_init(std::string_view constructor_string) {
  auto parsed = parse_constructor_string(constructor_string);
  if (!parsed) return make_error(parsed.error());
  PatternInit init = std::move(parsed).value();
  if (init.protocol) init.protocol = strip_suffix(std::move(*init.protocol), ':');
  if (init.search) init.search = strip_prefix(std::move(*init.search), '?');
  if (init.hash) init.hash = strip_prefix(std::move(*init.hash), '#');
  return init;
}

Result<PatternInit> apply_base_url(const PatternInit& init, std::string_view base_text) {
  auto parsed = url::parse(base_text);
  if (!parsed) return make_error("invalid base URL: " + parsed.error());
  const url::Url& base = *parsed;
  PatternInit result;
  // A pattern keeps what it names and takes from the base every component before the first one
  // it names; the base's username and password are never inherited.
  if (!init.protocol) {
    result.protocol = escape_pattern_string(base.scheme);
    if (!init.hostname) {
      result.hostname = escape_pattern_string(base.host.value_or(""));
      if (!init.port) {
        result.port = base.port ? std::to_string(*base.port) : std::string();
        if (!init.pathname) {
          result.pathname = escape_pattern_string(base.pathname());
          if (!init.search) {
            result.search = escape_pattern_string(base.query.value_or(""));
            if (!init.hash) result.hash = escape_pattern_string(base.fragment.value_or(""));
          }
        }
      }
    }
  }
  if (init.protocol) result.protocol = init.protocol;
  if (init.username) result.username = init.username;
  if (init.password) result.password = init.password;
  if (init.hostname) result.hostname = init.hostname;
  if (init.port) result.port = init.port;
  if (init.pathname) {
    result.pathname = init.pathname;
    if (!base.opaque_path && !is_absolute_pathname(*result.pathname)) {
      // A relative path pattern continues the base's directory.
      const std::string base_path = escape_pattern_string(base.pathname());
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos)
        result.pathname = base_path.substr(0, slash + 1) + *init.pathname;
    }
  }
  if (init.search) result.search = init.search;
  if (init.hash) result.hash = init.hash;
  return result;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       std::optional<std::string_view> base_url, bool ignore_case) {
  auto parsed = parse_pattern_init(constructor_string);
  if (!parsed) return make_error(parsed.error());
  if (!base_url && !parsed->protocol) {
    return make_error("a pattern without a protocol needs a base URL");
  }
  if (!base_url) return create(std::move(parsed).value(), ignore_case);
  auto based = apply_base_url(*parsed, *base_url);
  if (!based) return make_error(based.error());
  return create(std::move(based).value(), ignore_case);
}

Result<UrlPattern> UrlPattern::compile_with_wildcard_defaults(std::string_view constructor_string) {
  auto parsed = parse_pattern_init(constructor_string);
  if (!parsed) return make_error(parsed.error());
  if (!parsed->protocol) return make_error("a pattern without a protocol needs a base URL");
  PatternInit init = std::move(parsed).value();
  auto widen = [](std::optional<std::string>& value, bool root_too) {
    if (!value || value->empty() || (root_too && *value == "/")) value = "*";
  };
  widen(init.search, false);
  widen(init.hash, false);
  widen(init.pathname, true);
  return create(std::move(init), false);
}

Result<UrlPattern> UrlPattern::create(PatternInit init, bool ignore_case) {
  for (auto* value : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                      &init.pathname, &init.search, &init.hash}) {
    if (!*value) *value = "*";
  }
  if (url::is_special_scheme(*init.protocol)) {
    const auto port = url::default_port(*init.protocol);
    if (port && *init.port == std::to_string(*port)) init.port = "";
  }

  UrlPattern p;
  const ComponentOptions plain = default_options();
  const ComponentOptions host = hostname_options();
  ComponentOptions plain_case = plain;
  plain_case.ignore_case = ignore_case;
  ComponentOptions path = pathname_options();
  path.ignore_case = ignore_case;

  struct Step {
    Component* target;
    const std::string& input;
    EncodingCallback encode;
    const ComponentOptions& options;
    const char* name;
  };
  auto run = [](const Step& step) -> Result<void> {
    auto c = Component::compile(step.input, step.encode, step.options);
    if (!c) return make_error(std::string("invalid ") + step.name + " pattern: " + c.error());
    *step.target = std::move(c).value();
    return {};
  };
  const bool ipv6 = is_ipv6_hostname_pattern(*init.hostname);
  const Step up_to_port[] = {
      {&p.protocol_, *init.protocol, encoder(url::canonicalize_protocol), plain, "protocol"},
      {&p.username_, *init.username, encoder(url::canonicalize_username), plain, "username"},
      {&p.password_, *init.password, encoder(url::canonicalize_password), plain, "password"},
      {&p.hostname_, *init.hostname,
       encoder(ipv6 ? url::canonicalize_ipv6_hostname : canonicalize_whole_hostname), host,
       "hostname"},
      {&p.port_, *init.port, encoder(canonicalize_port_alone), plain, "port"},
  };
  for (const Step& step : up_to_port) {
    if (auto r = run(step); !r) return make_error(r.error());
  }

  // Whether the path is hierarchical depends on the protocol pattern, not on one protocol.
  const bool special = p.protocol_.matches_special_scheme();
  const Step from_path[] = {
      {&p.pathname_, *init.pathname,
       encoder(special ? url::canonicalize_pathname : url::canonicalize_opaque_pathname),
       special ? path : plain_case, "pathname"},
      {&p.search_, *init.search, encoder(url::canonicalize_search), plain_case, "search"},
      {&p.hash_, *init.hash, encoder(url::canonicalize_hash), plain_case, "hash"},
  };
  for (const Step& step : from_path) {
    if (auto r = run(step); !r) return make_error(r.error());
  }
  return p;
}

bool UrlPattern::has_regexp_groups() const {
  for (const Component* c :
       {&protocol_, &username_, &password_, &hostname_, &port_, &pathname_, &search_, &hash_}) {
    if (c->has_regexp_groups()) return true;
  }
  return false;
}

std::optional<MatchResult> UrlPattern::exec(const url::Url& url) const {
  return match(url, url.href());
}

std::optional<MatchResult> UrlPattern::exec(std::string_view url_text) const {
  auto parsed = url::parse(url_text);
  if (!parsed) return std::nullopt;
  return match(*parsed, std::string(url_text));
}

std::optional<MatchResult> UrlPattern::match(const url::Url& url, std::string input_text) const {
  std::string values[] = {url.scheme,
                          url.username,
                          url.password,
                          url.host.value_or(""),
                          url.port ? std::to_string(*url.port) : std::string(),
                          url.pathname(),
                          url.query.value_or(""),
                          url.fragment.value_or("")};
  const Component* components[] = {&protocol_, &username_, &password_, &hostname_,
                                   &port_,     &pathname_, &search_,   &hash_};
  MatchResult result;
  ComponentMatch* slots[] = {&result.protocol, &result.username, &result.password, &result.hostname,
                             &result.port,     &result.pathname, &result.search,   &result.hash};
  for (std::size_t i = 0; i < std::size(components); ++i) {
    auto groups = components[i]->exec(values[i]);
    if (!groups) return std::nullopt;
    *slots[i] = ComponentMatch{std::move(values[i]), std::move(*groups)};
  }
  result.inputs.push_back(std::move(input_text));
  return result;
}

}  // namespace shell::urlpattern
