#include "shell/urlpattern/constructor_parser.h"

#include <vector>

#include "shell/url/url.h"
#include "shell/urlpattern/component.h"
#include "shell/urlpattern/tokenizer.h"

namespace shell::urlpattern {

namespace {

enum class State {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done
};

class ConstructorParser {
 public:
  ConstructorParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  Result<PatternInit> run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        if (state_ == State::init) {
          // No protocol was found: the whole string is a relative pattern.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (!step()) return error_;
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  bool step() {
    switch (state_) {
      case State::init:
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_protocol_suffix()) {
          if (!compute_protocol_matches_special_scheme()) return false;
          State next = State::pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next = State::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next = State::authority;
          }
          change_state(next, skip);
        }
        break;
      case State::authority:
        if (is_char(token_index_, "@")) {
          rewind_and_set_state(State::username);
        } else if (is_char(token_index_, "/") || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_char(token_index_, ":")) {
          change_state(State::password, 1);
        } else if (is_char(token_index_, "@")) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_char(token_index_, "@")) change_state(State::hostname, 1);
        break;
      case State::hostname:
        if (is_char(token_index_, "[")) {
          ++ipv6_bracket_depth_;
        } else if (is_char(token_index_, "]")) {
          --ipv6_bracket_depth_;
        } else if (is_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_char(token_index_, "/")) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_char(token_index_, "/")) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return true;
  }

  std::optional<std::string>* slot(State s) {
    switch (s) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_state(State next, std::size_t skip) {
    if (auto* s = slot(state_)) *s = make_component_string();
    if (state_ != State::init && next != State::done) {
      const bool before_host = state_ == State::protocol || state_ == State::authority ||
                               state_ == State::username || state_ == State::password;
      const bool before_path = before_host || state_ == State::hostname || state_ == State::port;
      // Components skipped over between two that the string names are empty, not wildcards.
      if (before_host &&
          (next == State::port || next == State::pathname || next == State::search ||
           next == State::hash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (before_path && (next == State::search || next == State::hash) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_path || state_ == State::pathname) && next == State::hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = next;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // A special character of the URL syntax only counts when it is not part of pattern syntax.
  bool is_char(std::size_t index, std::string_view value) const {
    const Token& t = safe_token(index);
    if (t.value != value) return false;
    return t.type == TokenType::character || t.type == TokenType::escaped_char ||
           t.type == TokenType::invalid_char;
  }

  bool is_protocol_suffix() const { return is_char(token_index_, ":"); }

  bool next_is_authority_slashes() const {
    return is_char(token_index_ + 1, "/") && is_char(token_index_ + 2, "/");
  }

  bool is_search_prefix() const {
    if (is_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    // "?" after a group is that group's modifier, not the start of the query.
    const TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp ||
             previous == TokenType::close || previous == TokenType::asterisk);
  }

  bool is_hash_prefix() const { return is_char(token_index_, "#"); }

  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return encode_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  bool compute_protocol_matches_special_scheme() {
    auto component =
        Component::compile(make_component_string(), url::canonicalize_protocol, default_options());
    if (!component) {
      error_ = make_error(component.error());
      return false;
    }
    protocol_matches_special_scheme_ = component->matches_special_scheme();
    return true;
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  PatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
  Error error_;
};

}  // namespace

Result<PatternInit> parse_constructor_string(std::string_view input) {
  std::u32string decoded = decode_utf8(input);
  auto tokens = tokenize(decoded, TokenizePolicy::lenient);
  if (!tokens) return make_error(tokens.error());
  return ConstructorParser(std::move(decoded), std::move(tokens).value()).run();
}

}  // namespace shell::urlpattern
