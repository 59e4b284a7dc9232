#include "mime_ops/header_params.hpp"

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace mime_ops {
namespace {

// RFC 2045 token characters: printable ASCII but the tspecials; bytes above ASCII are taken as
// well, as servers take them.
bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;
  return u > 0x20 && u != 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// A field's value after unfolding (line breaks dropped, the white space after them kept), read
// token by token. Each step that can fail says so; a failed step leaves the cursor where it
// stopped.
class Cursor {
 public:
  // Most fields are one line: they are read in place.
  explicit Cursor(std::string_view raw) : text_(raw) {
    if (raw.find_first_of("\r\n") == std::string_view::npos) return;
    unfolded_.reserve(raw.size());
    for (char c : raw)
      if (c != '\r' && c != '\n') unfolded_ += c;
    text_ = unfolded_;
  }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  bool at_end() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  void advance() { ++at_; }
  std::string_view rest() const { return text_.substr(at_); }

  // Skips white space and comments (nested, with quoted pairs). False on a comment that is never
  // closed; the caller tells the end apart with at_end().
  bool skip_cfws() {
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t') {
        advance();
      } else if (c == '(') {
        if (!skip_comment()) return false;
      } else {
        break;
      }
    }
    return true;
  }

  // A run of token characters (possibly empty), then the comments and white space after it.
  std::string token() {
    const std::size_t start = at_;
    while (!at_end() && is_token_char(peek())) advance();
    std::string out(text_.substr(start, at_ - start));
    ok_ = skip_cfws();
    return out;
  }

  // A quoted string at '"', unquoted; false when it is never closed.
  bool quoted(std::string& out) {
    for (advance(); !at_end(); advance()) {
      const char c = peek();
      if (c == '"') {
        advance();
        return skip_cfws();
      }
      if (c == '\\') {
        advance();
        if (at_end()) return false;
      }
      out += peek();
    }
    return false;
  }

  bool ok() const { return ok_; }  // the comment after the last token was closed

 private:
  bool skip_comment() {
    int depth = 0;
    for (; !at_end(); advance()) {
      const char c = peek();
      if (c == '\\') {
        advance();
        if (at_end()) return false;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        advance();
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::string unfolded_;  // the text when it was folded
  std::size_t at_ = 0;
  bool ok_ = true;
};

// One "; key = value" at the cursor, appended when whole. False when it is broken; nothing is
// appended then.
bool read_param(Cursor& c, Params& out) {
  if (c.peek() != ';') return false;
  c.advance();
  if (!c.skip_cfws() || c.at_end()) return false;
  std::string key = util::ascii_lower(c.token());
  if (!c.ok() || c.at_end() || c.peek() != '=') return false;
  c.advance();
  std::string value;
  if (!c.skip_cfws()) return false;
  if (c.at_end()) {
    // "name=" at the very end: an empty value.
  } else if (c.peek() == '"') {
    if (!c.quoted(value)) return false;
  } else if (c.peek() == '=') {
    // An unquoted encoded word (name==?UTF-8?B?...?=), as mail programs write it and servers
    // take it: up to the next separator.
    while (!c.at_end() && c.peek() != ';' && c.peek() != ' ' && c.peek() != '\t') {
      value += c.peek();
      c.advance();
    }
  } else {
    value = c.token();
    if (!c.ok()) return false;
  }
  if (!key.empty()) out.emplace_back(std::move(key), std::move(value));
  return true;
}

// The parameters from the cursor on. A broken one is dropped and reading goes on at the next ';'
// after where it broke, as servers read them.
Params read_params(Cursor& c) {
  Params out;
  while (!c.at_end()) {
    if (!read_param(c, out) && !c.at_end()) c.advance();
  }
  return out;
}

// ASCII lower case of a token, as text (bytes that are not UTF-8 replaced).
std::string fold(std::string_view token) {
  for (char c : token)
    if (static_cast<unsigned char>(c) >= 0x80) return util::ascii_lower(util::lossy_utf8(token));
  return util::ascii_lower(token);
}

}  // namespace

std::optional<std::string_view> MediaType::param(std::string_view key) const {
  for (const auto& [k, v] : params)
    if (k == key) return std::string_view(v);
  return std::nullopt;
}

MediaType media_type_of(std::string_view type, std::string_view subtype, Params params) {
  return MediaType{fold(type), fold(subtype), std::move(params)};
}

MediaType parse_media_type(std::string_view raw) {
  Cursor c(raw);
  if (!c.skip_cfws()) return {};
  const std::string type = c.token();
  // A type without "/" and a subtype is kept as far as it reads, without parameters.
  if (!c.ok() || type.empty() || c.at_end() || c.peek() != '/') return media_type_of(type, "", {});
  c.advance();
  if (!c.skip_cfws() || c.at_end()) return media_type_of(type, "", {});
  const std::string subtype = c.token();
  if (!c.ok()) return media_type_of(type, subtype, {});
  return media_type_of(type, subtype, read_params(c));
}

FieldValue field_of(std::string_view value, Params params) { return {fold(value), std::move(params)}; }

FieldValue parse_field(std::string_view raw) {
  Cursor c(raw);
  if (!c.skip_cfws()) return {};
  const std::string value = c.token();
  if (!c.ok()) return field_of(value, {});
  return field_of(value, read_params(c));
}

bool readable_field(std::string_view written) {
  if (written.find('\0') != std::string_view::npos) return false;
  enum class At { Head, Name, Value } at = At::Head;  // before the first ';', in a name, in a value
  int comment = 0;
  bool quoted = false, escaped = false;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') {
      // Folding (a line end and white space) and the field's own line end are no bytes of it.
      std::size_t next = i + (c == '\r' && i + 1 < written.size() && written[i + 1] == '\n' ? 2 : 1);
      if (next == written.size() || written[next] == ' ' || written[next] == '\t') {
        i = next - 1;
        continue;
      }
    }
    const bool control = (u < 0x20 && c != '\t') || u == 0x7f;
    const bool structure = at != At::Value;
    if (control && (structure || comment > 0)) return false;
    if (u >= 0x80 && structure) return false;
    if (escaped) {
      escaped = false;
    } else if (c == '\\' && (quoted || comment > 0)) {
      escaped = true;
    } else if (quoted) {
      quoted = c != '"';
    } else if (comment > 0) {
      comment += c == '(' ? 1 : c == ')' ? -1 : 0;
    } else if (c == '(') {
      comment = 1;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      at = At::Name;
    } else if (c == '=' && at == At::Name) {
      at = At::Value;
    }
  }
  return true;
}

std::string parse_encoding(std::string_view raw) {
  Cursor c(raw);
  if (c.skip_cfws()) {
    std::string token = c.token();
    if (c.ok() && c.at_end() && !token.empty()) return fold(token);
  }
  Cursor whole(raw);
  return fold(util::trim_white(whole.rest()));
}

}  // namespace mime_ops
