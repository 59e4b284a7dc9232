/*
 * Reads the IMAP responses gathered in a ReplyBuffer and fills a typed Reply, one response per
 * call. A cursor walks the response's characters in place, the parse functions follow the grammar
 * and pull tokens from it, and the texts they store are views into the buffer. ParsePosition
 * carries the response, line offset and next literal from one call to the next, so responses must
 * be parsed in buffer order, and once only, because unescaping rewrites the text. A failure stops
 * its own response, and the first message recorded is the one kept. parse_wire runs the whole
 * path, reading included, over bytes held in memory.
 */
#include "imap_src/response_parser.hpp"

#include <cstring>
#include <limits>

#include "imap_src/response_reader.hpp"
#include "util/ascii.hpp"
#include "util/civil_date.hpp"

namespace imap_src {
namespace {

// How deep a body structure is read into its tree; below this its lists are skipped unread.
constexpr int kMaxDepth = 48;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The tokenizer over one response. Literal announcements "{n}" CR LF are followed, in the
// buffer's lines, directly by the rest of the line: the literal bytes sit in rb.literals.
class Cursor {
 public:
  // `literal` is a reference into the caller's ParsePosition, so the literals used here stay
  // counted after the cursor is gone.
  Cursor(ReplyBuffer& rb, char* p, char* e, std::size_t& literal, std::string& error)
      : rb_(rb), p_(p), e_(e), literal_(literal), error_(error) {}

  // Keeps the first message, the one nearest the cause, and returns false so that callers can
  // return the call itself. A string that already holds text on entry is left as it is.
  bool fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  // A line break counts as the end and is not consumed. Only literal() steps over one, the break
  // after its "{n}".
  bool at_end() const { return p_ >= e_ || *p_ == '\r' || *p_ == '\n'; }
  bool peek(char c) const { return p_ < e_ && *p_ == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++p_;
    return true;
  }
  bool expect(char c) {
    if (take(c)) return true;
    return fail(c == ' '   ? "espaço esperado"
                : c == ')' ? "')' esperado"
                : c == '(' ? "'(' esperado"
                           : "carácter inesperado");
  }
  void skip_spaces() {
    while (peek(' ')) ++p_;
  }

  // An atom; flags ("\Seen", "\*") and response-code names included.
  std::string_view atom() {
    // May return an empty view without recording an error, so a caller that needs a name must test
    // for it. Since "[" ends an atom, "BODY[1]" gives "BODY" and leaves the cursor on the bracket.
    char* s = p_;
    while (p_ < e_) {
      char c = *p_;
      // The cast keeps bytes from 0x80 up inside the atom; as a signed char they would be negative
      // and pass for control characters.
      if (c == ' ' || c == '(' || c == ')' || c == '{' || c == '"' || c == '[' || c == ']' || c == '\r' ||
          c == '\n' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        break;
      ++p_;
    }
    return {s, static_cast<std::size_t>(p_ - s)};
  }

  bool number(std::uint64_t& out) {
    if (p_ >= e_ || !is_digit(*p_)) return fail("número esperado");
    std::uint64_t v = 0;
    while (p_ < e_ && is_digit(*p_)) {
      std::uint64_t d = static_cast<std::uint64_t>(*p_ - '0');
      // Tests before multiplying, as the product itself could wrap. With v = 1844674407370955161 a
      // last digit of 5 still fits (the 64-bit maximum), while 6 lowers the bound by one and is
      // refused.
      if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fail("número demasiado grande");
      v = v * 10 + d;
      ++p_;
    }
    out = v;
    return true;
  }
  bool number32(std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!number(v)) return false;
    if (v > std::numeric_limits<std::uint32_t>::max()) return fail("número demasiado grande");
    out = static_cast<std::uint32_t>(v);
    return true;
  }

  // A quoted string, unescaped where it stands.
  bool quoted(std::string_view& out) {
    if (!take('"')) return fail("'\"' esperado");
    // The write position never passes the read position: each step reads one or two bytes and
    // writes one. The content a\"b is four bytes and becomes the three-byte view a"b, in the same
    // storage.
    char* w = p_;
    char* start = p_;
    while (p_ < e_) {
      char c = *p_++;
      if (c == '"') {
        out = {start, static_cast<std::size_t>(w - start)};
        return true;
      }
      // An unescaped line break means the closing quote never came.
      if (c == '\r' || c == '\n') break;
      if (c == '\\') {
        if (p_ >= e_) break;
        // The byte after a backslash is copied without being examined, so an escaped quote does
        // not end the string.
        c = *p_++;
      }
      *w++ = c;
    }
    return fail("texto entre aspas sem fim");
  }

  bool literal(std::string_view& out) {
    if (!take('{')) return fail("'{' esperado");
    std::uint64_t n = 0;
    if (!number(n)) return false;
    // The "+" of the non-synchronising form "{n+}" is optional and changes nothing here.
    take('+');
    if (!take('}')) return fail("'}' esperado");
    take('\r');
    if (!take('\n')) return fail("literal sem fim de linha");
    // The announced size must match the next stored literal. This ties the text to the literal
    // list: were the two out of step, a field would silently receive another field's bytes.
    if (literal_ >= rb_.literals.size() || rb_.literals[literal_].size() != n)
      return fail("literal em falta");
    out = rb_.literals[literal_++];
    return true;
  }

  bool string(std::string_view& out) {
    if (peek('"')) return quoted(out);
    if (peek('{')) return literal(out);
    return fail("texto esperado");
  }

  // Keeps NIL apart from an empty string: NIL resets `out`, "" sets it to an empty view. Any other
  // bare word is an error.
  bool nstring(OptText& out) {
    if (peek('"') || peek('{')) {
      std::string_view v;
      if (!string(v)) return false;
      out = v;
      return true;
    }
    std::string_view a = atom();
    if (!util::iequals_ascii(a, "NIL")) return fail("texto ou NIL esperado");
    out.reset();
    return true;
  }

  bool astring(std::string_view& out) {
    if (peek('"') || peek('{')) return string(out);
    // For [Gmail]/Trash this first atom is empty, but its data pointer marks the start; each
    // bracket then stretches the view over itself and the atom after it, until the whole name is
    // covered.
    out = atom();
    // "]" is allowed in an astring (e.g. Gmail's "[Gmail]" without quotes).
    while (peek(']') || peek('[')) {
      ++p_;
      atom();
      out = {out.data(), static_cast<std::size_t>(p_ - out.data())};
    }
    // Only an unquoted name is refused when empty; a quoted "" has already returned above.
    if (out.empty()) return fail("texto esperado");
    return true;
  }

  // Any value: a parenthesised list, a string, NIL, a number, an atom (with a [section]). Lists
  // are counted, not recursed into, so that no nesting a server sends can exhaust the stack.
  bool skip_value() {
    std::size_t open = 0;  // lists begun and not yet closed
    // For "(a (b) c)" `open` runs 1, 2, 1, 0. A ")" met while no list is open is not taken here:
    // it reaches skip_single, which fails on it.
    do {
      if (take('(')) {
        ++open;
      } else if (open > 0 && take(')')) {
        --open;
      } else if (open > 0 && at_end()) {
        return fail("')' esperado");
      } else if (!skip_single()) {
        return false;
      }
      // Spaces are dropped only inside a list. The one after the whole value is the caller's
      // separator, which parse_extensions takes to learn whether another field follows.
      if (open > 0) skip_spaces();
    } while (open > 0);
    return true;
  }

  // A value that is not a list.
  bool skip_single() {
    // Strings are parsed even though they are dropped, because a skipped literal must still move
    // the literal index on.
    if (peek('"') || peek('{')) {
      std::string_view v;
      return string(v);
    }
    std::string_view a = atom();
    // Covers names such as BODY[HEADER.FIELDS (TO)]<0>, whose brackets may hold spaces and
    // parentheses that would otherwise split the value.
    if (take('[')) {
      while (!take(']')) {
        if (at_end()) return fail("']' esperado");
        ++p_;
      }
      if (take('<')) {
        while (!take('>')) {
          if (at_end()) return fail("'>' esperado");
          ++p_;
        }
      }
      return true;
    }
    if (a.empty()) return fail("valor esperado");
    return true;
  }

  std::string_view rest() {
    char* s = p_;
    while (!at_end()) ++p_;
    return {s, static_cast<std::size_t>(p_ - s)};
  }

  // The bracketed contents up to "]", without the brackets.
  bool bracketed(std::string_view& out) {
    // Ends at the first "]", with no nesting. Spaces and parentheses inside are kept as part of
    // the contents.
    if (!take('[')) return fail("'[' esperado");
    char* s = p_;
    while (!peek(']')) {
      if (at_end()) return fail("']' esperado");
      ++p_;
    }
    out = {s, static_cast<std::size_t>(p_ - s)};
    ++p_;
    return true;
  }

  char* pos() const { return p_; }
  char* end() const { return e_; }

 private:
  ReplyBuffer& rb_;
  char* p_;
  // End of this response in the buffer's lines; no token can run on into the next response.
  char* e_;
  std::size_t& literal_;
  std::string& error_;
};

// Appends the key and value pairs of a list such as ("CHARSET" "UTF-8" "NAME" "a.txt"). NIL and
// "()" both add nothing.
bool parse_params(Cursor& c, std::vector<BodyParam>& out) {
  if (!c.take('(')) {
    OptText nil;
    return c.nstring(nil);  // NIL (a lone string is refused below by nstring's rules)
  }
  c.skip_spaces();
  while (!c.take(')')) {
    BodyParam p;
    if (!c.string(p.key) || !c.expect(' ') || !c.string(p.value)) return false;
    out.push_back(p);
    c.skip_spaces();
    // Reports the unclosed list by name; the next round would otherwise complain about an expected
    // string.
    if (c.at_end()) return c.fail("')' esperado");
  }
  return true;
}

bool parse_address_list(Cursor& c, std::vector<Address>& out) {
  if (!c.take('(')) {
    OptText nil;
    if (!c.nstring(nil)) return false;
    // nstring accepts a string as well as NIL, so a value here means that a string stood in the
    // place of the list.
    return nil ? c.fail("lista de endereços esperada") : true;
  }
  c.skip_spaces();
  // The space between addresses is optional, so both "(...)(...)" and "(...) (...)" are read.
  // Inside an address the four fields must be parted by exactly one space.
  while (!c.take(')')) {
    Address a;
    if (!c.expect('(') || !c.nstring(a.name) || !c.expect(' ') || !c.nstring(a.adl) || !c.expect(' ') ||
        !c.nstring(a.mailbox) || !c.expect(' ') || !c.nstring(a.host) || !c.expect(')'))
      return false;
    out.push_back(a);
    c.skip_spaces();
    if (c.at_end()) return c.fail("')' esperado");
  }
  return true;
}

// Ten fields in fixed order, each parted by one space. The chain stops at the first failure and
// leaves `env` partly filled, so callers must drop it when this returns false.
bool parse_envelope(Cursor& c, Envelope& env) {
  return c.expect('(') && c.nstring(env.date) && c.expect(' ') && c.nstring(env.subject) && c.expect(' ') &&
         parse_address_list(c, env.from) && c.expect(' ') && parse_address_list(c, env.sender) &&
         c.expect(' ') && parse_address_list(c, env.reply_to) && c.expect(' ') &&
         parse_address_list(c, env.to) && c.expect(' ') && parse_address_list(c, env.cc) && c.expect(' ') &&
         parse_address_list(c, env.bcc) && c.expect(' ') && c.nstring(env.in_reply_to) && c.expect(' ') &&
         c.nstring(env.message_id) && c.expect(')');
}

bool parse_disposition(Cursor& c, std::optional<BodyDisposition>& out) {
  if (!c.take('(')) {
    OptText nil;
    if (!c.nstring(nil)) return false;
    return nil ? c.fail("disposição inválida") : true;
  }
  // Built apart and moved into `out` at the end, so a disposition that fails halfway leaves `out`
  // as it was.
  BodyDisposition d;
  if (!c.string(d.type) || !c.expect(' ') || !parse_params(c, d.params) || !c.expect(')')) return false;
  out = std::move(d);
  return true;
}

// Accepts the three forms of the field: a list of strings, a lone string, which becomes a list of
// one, and NIL, which adds nothing.
bool parse_language(Cursor& c, std::vector<std::string_view>& out) {
  if (c.take('(')) {
    c.skip_spaces();
    while (!c.take(')')) {
      std::string_view v;
      if (!c.string(v)) return false;
      out.push_back(v);
      c.skip_spaces();
      if (c.at_end()) return c.fail("')' esperado");
    }
    return true;
  }
  OptText v;
  if (!c.nstring(v)) return false;
  if (v) out.push_back(*v);
  return true;
}

// Extension data after the fixed fields: each optional, in order; anything beyond is skipped.
bool parse_extensions(Cursor& c, BodyNode& node, bool multipart, bool space_taken = false) {
  // Without a space there is no further field, which is valid after any of them; the caller's
  // check for ")" then catches stray text. `space_taken` is for parse_body, which has to take the
  // space before it can tell what follows.
  if (!space_taken && !c.take(' ')) return true;
  // Only the first extension field depends on the kind of body: parameters for a multipart, the
  // MD5 for a single part. Disposition, language and location are common to both.
  if (multipart) {
    if (!parse_params(c, node.params)) return false;
  } else {
    if (!c.nstring(node.md5)) return false;
  }
  if (!c.take(' ')) return true;
  if (!parse_disposition(c, node.disposition)) return false;
  if (!c.take(' ')) return true;
  if (!parse_language(c, node.language)) return false;
  if (!c.take(' ')) return true;
  if (!c.nstring(node.location)) return false;
  while (c.take(' '))
    if (!c.skip_value()) return false;
  return true;
}

// A body deeper than kMaxDepth is skipped whole and `too_deep` set: the tree then lacks parts,
// but the rest of the response is still read.
bool parse_body(Cursor& c, BodyNode& node, int depth, bool& too_deep) {
  // The outermost body has depth 0. Skipping consumes the body's text and literals up to its
  // closing parenthesis, so the enclosing bodies can carry on as if it had been read.
  if (depth > kMaxDepth) {
    too_deep = true;
    // skip_value would also accept an atom or a string, so the parenthesis is checked first;
    // expect serves here to record the error.
    return c.peek('(') ? c.skip_value() : c.expect('(');
  }
  if (!c.expect('(')) return false;
  // A second "(" straight after the first means a multipart, as in ((part)(part) "MIXED"): a
  // single part begins with its type instead.
  if (c.peek('(')) {
    node.kind = BodyNode::Kind::Multipart;
    // The type of a multipart is not sent; only its subtype comes, after the children.
    node.type = "MULTIPART";
    while (c.peek('(')) {
      // The reference to the new child is used only until the next emplace_back, which may move
      // the vector's elements. The recursion grows the child's own list, not this one.
      node.children.emplace_back();
      if (!parse_body(c, node.children.back(), depth + 1, too_deep)) return false;
      c.skip_spaces();
    }
    if (!c.string(node.subtype)) return false;
    if (!parse_extensions(c, node, true)) return false;
    return c.expect(')');
  }
  OptText type, subtype;
  if (!c.nstring(type) || !c.expect(' ') || !c.nstring(subtype) || !c.expect(' ')) return false;
  // A NIL type or subtype is tolerated and becomes an empty string.
  node.type = type.value_or("");
  node.subtype = subtype.value_or("");
  OptText encoding;
  if (!parse_params(c, node.params) || !c.expect(' ') || !c.nstring(node.id) || !c.expect(' ') ||
      !c.nstring(node.description) || !c.expect(' ') || !c.nstring(encoding) || !c.expect(' ') ||
      !c.number32(node.size))
    return false;
  node.encoding = encoding.value_or("");
  // Text parts carry one more fixed field than basic ones, the line count, which must be read
  // before the extensions.
  if (util::iequals_ascii(node.type, "TEXT")) {
    node.kind = BodyNode::Kind::Text;
    if (!c.expect(' ') || !c.number32(node.lines)) return false;
  } else if (util::iequals_ascii(node.type, "MESSAGE") &&
             (util::iequals_ascii(node.subtype, "RFC822") || util::iequals_ascii(node.subtype, "GLOBAL")) &&
             c.peek(' ')) {
    // Some servers send message/rfc822 as a basic part; the envelope tells them apart.
    c.take(' ');
    // After the size, "(" opens the envelope of the embedded message, followed by its body and
    // line count. Anything else, such as NIL, is already the first extension field, the MD5, so
    // the extensions are read with their space marked as taken.
    if (c.peek('(')) {
      node.kind = BodyNode::Kind::Message;
      auto env = std::make_shared<Envelope>();
      // The embedded message's body is the single child of this node and counts as one level
      // deeper.
      node.children.emplace_back();
      if (!parse_envelope(c, *env) || !c.expect(' ') ||
          !parse_body(c, node.children.back(), depth + 1, too_deep) || !c.expect(' ') ||
          !c.number32(node.lines))
        return false;
      node.envelope = std::move(env);
    } else {
      if (!parse_extensions(c, node, false, true)) return false;
      return c.expect(')');
    }
  }
  if (!parse_extensions(c, node, false)) return false;
  return c.expect(')');
}

bool parse_section_item(Cursor& c, std::string_view name, FetchMessage& msg) {
  Section sec;
  if (util::iequals_ascii(name.substr(0, 6), "RFC822")) {
    sec.rfc822 = true;
    // "RFC822." is seven characters, so RFC822.HEADER gives "HEADER", while plain RFC822 has
    // nothing after it and gives the empty spec of the whole message.
    sec.spec = name.size() > 7 ? name.substr(7) : std::string_view();  // "", "HEADER" or "TEXT"
  } else if (!c.bracketed(sec.spec)) {
    return false;
  }
  // The origin is the offset of a partial fetch: BODY[]<1024> sets 1024, and without the angle
  // brackets it stays unset.
  if (c.take('<')) {
    std::uint32_t origin = 0;
    if (!c.number32(origin) || !c.expect('>')) return false;
    sec.origin = origin;
  }
  if (!c.expect(' ') || !c.nstring(sec.data)) return false;
  msg.sections.push_back(sec);
  return true;
}

bool parse_text_list(Cursor& c, std::vector<std::string_view>& out, bool astrings) {
  if (!c.expect('(')) return false;
  c.skip_spaces();
  while (!c.take(')')) {
    std::string_view v;
    // Labels may be quoted or contain brackets and need the astring rules; flags and list
    // attributes are plain atoms such as \Seen.
    if (astrings) {
      if (!c.astring(v)) return false;
    } else {
      v = c.atom();
      // An empty atom consumes nothing. Without this test a character that no atom can hold, such
      // as a quote, would keep the loop running for ever.
      if (v.empty()) return c.fail("marca esperada");
    }
    out.push_back(v);
    c.skip_spaces();
    if (c.at_end()) return c.fail("')' esperado");
  }
  return true;
}

bool parse_fetch(Cursor& c, FetchMessage& msg) {
  if (!c.expect('(')) return false;
  c.skip_spaces();
  while (!c.take(')')) {
    std::string_view name = c.atom();
    if (name.empty()) return c.fail("item de FETCH esperado");
    bool ok = true;
    // The items handled by parse_section_item come before the general check for a space: a "["
    // follows BODY and BINARY directly, and the RFC822 forms have their space taken there. BODY
    // without a bracket falls through to the body structure below.
    if (util::iequals_ascii(name, "BODY") && c.peek('[')) {
      ok = parse_section_item(c, name, msg);
    } else if (util::iequals_ascii(name, "BINARY") && c.peek('[')) {
      ok = parse_section_item(c, name, msg);
    } else if (util::iequals_ascii(name, "RFC822") || util::iequals_ascii(name, "RFC822.HEADER") ||
               util::iequals_ascii(name, "RFC822.TEXT")) {
      ok = parse_section_item(c, name, msg);
    } else if (!c.expect(' ')) {
      return false;
    } else if (util::iequals_ascii(name, "UID")) {
      std::uint32_t v = 0;
      ok = c.number32(v);
      msg.uid = v;
    } else if (util::iequals_ascii(name, "RFC822.SIZE")) {
      std::uint32_t v = 0;
      ok = c.number32(v);
      msg.rfc822_size = v;
    } else if (util::iequals_ascii(name, "FLAGS")) {
      // Set before parsing so that "FLAGS ()" gives an empty list, distinct from a response that
      // sent no flags.
      msg.flags.emplace();
      ok = parse_text_list(c, *msg.flags, false);
    } else if (util::iequals_ascii(name, "INTERNALDATE")) {
      OptText text;
      ok = c.nstring(text);
      ZonedTime t;
      // A date that cannot be read is left unset and does not fail the message.
      if (ok && text && parse_internal_date(*text, t)) msg.internal_date = t;
    } else if (util::iequals_ascii(name, "ENVELOPE")) {
      msg.envelope.emplace();
      ok = parse_envelope(c, *msg.envelope);
    } else if (util::iequals_ascii(name, "BODYSTRUCTURE") || util::iequals_ascii(name, "BODY")) {
      msg.body_structure.emplace();
      bool too_deep = false;
      ok = parse_body(c, *msg.body_structure, 0, too_deep);
      // A tree that lacks parts would list the message's attachments wrongly: none is kept.
      msg.body_structure_unread = too_deep;
      if (too_deep) msg.body_structure.reset();
    } else if (util::iequals_ascii(name, "X-GM-LABELS")) {
      msg.gm_labels.emplace();
      ok = parse_text_list(c, *msg.gm_labels, true);
    } else if (util::iequals_ascii(name, "X-GM-MSGID")) {
      std::uint64_t v = 0;
      ok = c.number(v);
      msg.gm_msgid = v;
    } else {
      // An item not known here is skipped with its whole value, so the items after it are still
      // read.
      ok = c.skip_value();
    }
    if (!ok) return false;
    c.skip_spaces();
    if (c.at_end()) return c.fail("')' esperado no fim do FETCH");
  }
  return true;
}

// "[code] text" (the code optional); the code's contents go to `code`.
bool parse_resp_text(Cursor& c, std::string_view& code, std::string_view& text) {
  // `code` is left untouched when there is no bracket, so callers pass it in empty and test it for
  // that.
  c.skip_spaces();
  if (c.peek('[')) {
    if (!c.bracketed(code)) return false;
    c.skip_spaces();
  }
  text = c.rest();
  return true;
}

// Reads a set such as "3:5,9" into {3,5} and {9,9}, in the order written and without swapping
// reversed bounds. Ranges are appended as they are read, so a failure can leave some of them in
// `out`. "*" is not accepted.
bool parse_uid_ranges(std::string_view set, std::vector<UidRange>& out) {
  std::size_t i = 0;
  auto num = [&](std::uint32_t& v) {
    std::uint64_t n = 0;
    std::size_t s = i;
    while (i < set.size() && is_digit(set[i])) {
      n = n * 10 + static_cast<std::uint64_t>(set[i++] - '0');
      // Checked after every digit, so `n` is below 2^32 before each multiplication and cannot
      // overflow its 64 bits.
      if (n > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    v = static_cast<std::uint32_t>(n);
    return i > s;
  };
  while (i < set.size()) {
    UidRange r;
    if (!num(r.first)) return false;
    r.last = r.first;
    if (i < set.size() && set[i] == ':') {
      ++i;
      if (!num(r.last)) return false;
    }
    out.push_back(r);
    if (i < set.size() && set[i] != ',') return false;
    if (i < set.size()) ++i;
  }
  return !out.empty();
}

// Response codes the layer reads: UIDVALIDITY, CAPABILITY, APPENDUID, COPYUID.
void read_code(ReplyBuffer& rb, std::string_view code, Reply& reply, bool tagged) {
  // A code without arguments has no space: substr then takes all of it as the name. Arguments that
  // cannot be read make the code count for nothing, without failing the response.
  std::size_t sp = code.find(' ');
  std::string_view name = code.substr(0, sp);
  std::string_view args = sp == std::string_view::npos ? std::string_view() : code.substr(sp + 1);
  if (util::iequals_ascii(name, "UIDVALIDITY")) {
    std::uint64_t v = 0;
    std::size_t i = 0;
    // The loop stops as soon as the value leaves the 32-bit range, so a long run of digits cannot
    // wrap round to a plausible number; the test below then refuses it.
    while (i < args.size() && is_digit(args[i]) && v <= std::numeric_limits<std::uint32_t>::max())
      v = v * 10 + static_cast<std::uint64_t>(args[i++] - '0');
    if (i > 0 && v <= std::numeric_limits<std::uint32_t>::max())
      reply.uidvalidity = static_cast<std::uint32_t>(v);
  } else if (util::iequals_ascii(name, "CAPABILITY")) {
    std::size_t start = 0;
    while (start < args.size()) {
      std::size_t end = args.find(' ', start);
      if (end == std::string_view::npos) end = args.size();
      // Skips the empty pieces that doubled spaces would give.
      if (end > start) reply.capabilities.push_back(args.substr(start, end - start));
      start = end + 1;
    }
  } else if (tagged && util::iequals_ascii(name, "APPENDUID")) {
    std::size_t sp2 = args.find(' ');
    if (sp2 == std::string_view::npos) return;
    std::vector<UidRange> v;
    // The set parser serves to read one number here: the result must be a single range whose ends
    // are equal. For "7 101:103" the UIDVALIDITY is 7 and the new UIDs are {101,103}.
    if (!parse_uid_ranges(args.substr(0, sp2), v) || v.size() != 1 || v[0].first != v[0].last) return;
    AppendUid a;
    a.uidvalidity = v[0].first;
    if (!parse_uid_ranges(args.substr(sp2 + 1), a.uids)) return;
    reply.append_uid = std::move(a);
  } else if (util::iequals_ascii(name, "COPYUID")) {
    std::size_t sp2 = args.find(' ');
    std::size_t sp3 = sp2 == std::string_view::npos ? sp2 : args.find(' ', sp2 + 1);
    if (sp3 == std::string_view::npos) return;
    std::vector<UidRange> v;
    if (!parse_uid_ranges(args.substr(0, sp2), v) || v.size() != 1 || v[0].first != v[0].last) return;
    CopyUid cu;
    cu.uidvalidity = v[0].first;
    // For "7 1:2 11,15" sp2 is 1 and sp3 is 5, so the source is "1:2" and the target "11,15". That
    // is one range against two: UIDs pair up one by one across the sets, not range by range.
    if (!parse_uid_ranges(args.substr(sp2 + 1, sp3 - sp2 - 1), cu.source) ||
        !parse_uid_ranges(args.substr(sp3 + 1), cu.target))
      return;
    reply.copy_uids.push_back(std::move(cu));
  }
  (void)rb;
}

// The cursor points into rb.lines and refers to `pos.literal` and `error`, so the lines must not
// grow while it is in use. `pos.response` must name an existing response.
Cursor cursor_at(ReplyBuffer& rb, ParsePosition& pos, std::string& error, char*& end) {
  char* base = rb.lines.data();
  end = base + rb.response_ends[pos.response];
  return Cursor(rb, base + pos.line_begin, end, pos.literal, error);
}

// Goes by the recorded end of the response, not by where the cursor stopped, so it works after a
// failure, after ignored text, or to pass over a response unread.
void advance(ReplyBuffer& rb, ParsePosition& pos) {
  // Skip the literals of the response that parsing did not reach, so the next one lines up.
  const std::size_t end = rb.response_ends[pos.response];
  while (pos.literal < rb.literal_at.size() && rb.literal_at[pos.literal] < end) ++pos.literal;
  pos.line_begin = end;
  ++pos.response;
}

bool parse_untagged_body(Cursor& c, Reply& reply, ReplyBuffer& rb) {
  if (!c.expect('*') || !c.expect(' ')) return false;
  // Responses such as "* 3 EXISTS" put the number before the kind; the others start with the kind
  // itself. Kinds not known here return true and are ignored.
  if (c.pos() < c.end() && is_digit(*c.pos())) {
    std::uint32_t n = 0;
    if (!c.number32(n) || !c.expect(' ')) return false;
    std::string_view kind = c.atom();
    if (util::iequals_ascii(kind, "EXISTS")) {
      reply.exists = n;
    } else if (util::iequals_ascii(kind, "EXPUNGE")) {
      // The count of messages so far fixes the order between two separate lists: an EXPUNGE that
      // came after two FETCH responses stores 2.
      reply.expunged.push_back({n, reply.fetch.size()});
    } else if (util::iequals_ascii(kind, "FETCH")) {
      FetchMessage msg;
      msg.seq = n;
      if (!c.expect(' ') || !parse_fetch(c, msg)) return false;
      // Added only once it has parsed whole, so a failed FETCH leaves no half-filled message in
      // the reply.
      reply.fetch.push_back(std::move(msg));
    }
    return true;
  }
  std::string_view kind = c.atom();
  if (util::iequals_ascii(kind, "OK") || util::iequals_ascii(kind, "NO") ||
      util::iequals_ascii(kind, "BAD") || util::iequals_ascii(kind, "PREAUTH") ||
      util::iequals_ascii(kind, "BYE")) {
    std::string_view code, text;
    if (!parse_resp_text(c, code, text)) return false;
    // Passing false keeps APPENDUID from being read here, since it counts only on the tagged
    // completion; the other codes are read in both places.
    if (!code.empty()) read_code(rb, code, reply, false);
    if (util::iequals_ascii(kind, "BYE")) reply.bye = text;
  } else if (util::iequals_ascii(kind, "CAPABILITY")) {
    while (c.take(' ')) {
      std::string_view cap = c.atom();
      if (!cap.empty()) reply.capabilities.push_back(cap);
    }
  } else if (util::iequals_ascii(kind, "LIST") || util::iequals_ascii(kind, "LSUB")) {
    ListEntry e;
    if (!c.expect(' ') || !parse_text_list(c, e.attributes, false) || !c.expect(' ')) return false;
    OptText delim;
    if (!c.nstring(delim)) return false;
    // NIL, or a text that is not exactly one character, leaves the delimiter unset.
    if (delim && delim->size() == 1) e.delimiter = (*delim)[0];
    if (!c.expect(' ') || !c.astring(e.name)) return false;
    reply.list.push_back(std::move(e));
  } else if (util::iequals_ascii(kind, "SEARCH")) {
    // Numbers are added to those of earlier SEARCH responses. A bare "* SEARCH" adds none and is a
    // valid empty result.
    while (c.take(' ')) {
      if (c.peek('(')) break;  // (MODSEQ n)
      std::uint32_t uid = 0;
      if (!c.number32(uid)) return false;
      reply.search.push_back(uid);
    }
  } else if (util::iequals_ascii(kind, "VANISHED")) {
    // (EARLIER) answers a resynchronisation this layer never asks for: it tells nothing that went now.
    if (!c.expect(' ')) return false;
    if (c.peek('(')) return true;
    std::string_view set = c.atom();
    if (!parse_uid_ranges(set, reply.vanished)) return c.fail("conjunto de UIDs inválido em VANISHED");
  } else if (util::iequals_ascii(kind, "QUOTAROOT")) {
    // Read only to get past it to the roots; the mailbox name is not kept.
    std::string_view mailbox;
    if (!c.expect(' ') || !c.astring(mailbox)) return false;
    while (c.take(' ')) {
      std::string_view root;
      if (!c.astring(root)) return false;
      reply.quota_roots.push_back(root);
    }
  } else if (util::iequals_ascii(kind, "QUOTA")) {
    Quota q;
    if (!c.expect(' ') || !c.astring(q.root) || !c.expect(' ') || !c.expect('(')) return false;
    c.skip_spaces();
    while (!c.take(')')) {
      QuotaResource r;
      r.name = c.atom();
      if (r.name.empty() || !c.expect(' ') || !c.number(r.usage) || !c.expect(' ') || !c.number(r.limit))
        return false;
      q.resources.push_back(r);
      c.skip_spaces();
      if (c.at_end()) return c.fail("')' esperado");
    }
    reply.quotas.push_back(std::move(q));
  }
  return true;
}

}  // namespace

bool parse_untagged(ReplyBuffer& rb, ParsePosition& pos, Reply& reply, std::string& error) {
  char* end = nullptr;
  Cursor c = cursor_at(rb, pos, error, end);
  bool ok = parse_untagged_body(c, reply, rb);
  // Runs whether or not parsing succeeded, so `pos` stands at the next response even when false is
  // returned. The reply may then hold data read before the failure.
  advance(rb, pos);
  return ok;
}

bool parse_tagged(ReplyBuffer& rb, ParsePosition& pos, Reply& reply, std::string& error) {
  char* end = nullptr;
  Cursor c = cursor_at(rb, pos, error, end);
  bool ok = true;
  std::string_view tag = c.atom();
  std::string_view status;
  // The tag only has to be present; matching it to a command is up to the caller.
  if (tag.empty() || !c.expect(' ')) {
    ok = false;
  } else {
    status = c.atom();
    if (util::iequals_ascii(status, "OK")) {
      reply.status = Status::Ok;
    } else if (util::iequals_ascii(status, "NO")) {
      reply.status = Status::No;
    } else if (util::iequals_ascii(status, "BAD")) {
      reply.status = Status::Bad;
    } else {
      ok = c.fail("estado da resposta desconhecido");
    }
    if (ok) ok = parse_resp_text(c, reply.code, reply.text);
    if (ok && !reply.code.empty()) read_code(rb, reply.code, reply, true);
  }
  advance(rb, pos);
  return ok;
}

bool parse_internal_date(std::string_view t, ZonedTime& out) {
  // dd-Mon-yyyy hh:mm:ss +zzzz
  if (!t.empty() && t[0] == ' ') t.remove_prefix(1);
  if (t.size() == 25) {
  } else if (t.size() != 26) {
    return false;
  }
  std::size_t i = 0;
  // Reads exactly `n` digits and moves the shared index `i` past them.
  auto digits = [&](int n, int& v) {
    v = 0;
    for (int k = 0; k < n; ++k, ++i) {
      if (i >= t.size() || !is_digit(t[i])) return false;
      v = v * 10 + (t[i] - '0');
    }
    return true;
  };
  int day = 0, year = 0, hh = 0, mm = 0, ss = 0, zone = 0;
  // The length tells the width of the day: 26 characters with two digits, 25 with one. A day
  // padded with a space arrives as 26 and has become 25 above.
  bool two = t.size() == 26;
  // The fields read from here on add up to exactly the length checked above, so the unchecked
  // t[i++] steps stay inside the text.
  if (!digits(two ? 2 : 1, day) || t[i++] != '-') return false;
  unsigned month = 0;
  for (unsigned m = 1; m <= 12; ++m)
    if (util::iequals_ascii(t.substr(i, 3), util::month_abbreviation(m))) month = m;
  if (month == 0) return false;
  i += 3;
  if (t[i++] != '-' || !digits(4, year) || t[i++] != ' ' || !digits(2, hh) || t[i++] != ':' ||
      !digits(2, mm) || t[i++] != ':' || !digits(2, ss) || t[i++] != ' ')
    return false;
  char sign = t[i++];
  if ((sign != '+' && sign != '-') || !digits(4, zone)) return false;
  // A second of 60 is accepted for leap seconds and counts as the first second of the next minute.
  if (day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60 || zone % 100 > 59) return false;
  const std::int64_t days = util::days_from_civil({year, month, static_cast<unsigned>(day)});
  // The zone is hhmm read as one number: +0530 is 530, giving 5 * 60 + 30 = 330 minutes.
  int offset = (zone / 100) * 60 + zone % 100;
  if (sign == '-') offset = -offset;
  out.offset_minutes = offset;
  // The date and time are local to the zone, so the offset is subtracted to reach UTC: 10:00:00
  // +0200 takes off 7200 seconds and gives 08:00:00.
  out.unix_seconds = days * 86400 + hh * 3600 + mm * 60 + ss - static_cast<std::int64_t>(offset) * 60;
  return true;
}

namespace {
// Serves bytes from memory through the interface ResponseReader reads from. It holds only a view,
// so the data must outlive it. Once the data runs out it reports a closed connection, which is how
// the reading loop in parse_wire ends.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  std::size_t read_some(char* out, std::size_t size, bool& closed, std::string& error) override {
    if (data_.empty()) {
      closed = true;
      error = "fim dos dados";
      return 0;
    }
    std::size_t n = std::min(size, data_.size());
    std::memcpy(out, data_.data(), n);
    data_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view data_;
};
}  // namespace

bool parse_wire(std::string_view wire, Reply& reply, std::string& error) {
  MemorySource source(wire);
  ResponseReader reader(source);
  ReplyBuffer& rb = *reply.buffer;
  ReadFailure failure;
  // All responses are read before any is parsed: the lines may move in memory as they grow, which
  // would leave views taken earlier dangling.
  while (reader.read_response(rb, failure)) {
  }
  // Running out of input is the expected end of the loop and counts as an input failure; any other
  // kind means the bytes themselves could not be read as responses.
  if (!failure.io) {
    error = failure.text;
    return false;
  }
  // Lines reaching past the last recorded end belong to a response that was cut off.
  if (rb.lines.size() != (rb.response_ends.empty() ? 0 : rb.response_ends.back())) {
    error = "resposta incompleta";
    return false;
  }
  ParsePosition pos;
  bool ok = true;
  while (ok && pos.response < rb.response_ends.size()) {
    char first = rb.lines[pos.line_begin];
    // The first character decides: "*" is untagged, "+" a continuation request, which carries
    // nothing for the reply and is passed over, and anything else is taken as a tagged completion.
    // Parsing stops at the first response that fails.
    if (first == '*') {
      ok = parse_untagged(rb, pos, reply, error);
    } else if (first == '+') {
      advance(rb, pos);
    } else {
      ok = parse_tagged(rb, pos, reply, error);
    }
  }
  return ok;
}

}  // namespace imap_src
