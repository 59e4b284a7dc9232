/*
 * Parses a raw message with GMime and answers questions about its parts from the parsed tree and
 * the original bytes together. parse() fills one State with the GMime objects and a map of
 * offsets, then moves it into a Message; a Part is a handle of a State pointer and a GMime object,
 * so it must not outlive them. The raw bytes are borrowed and must stay in place as long as the
 * Message. Repeated Content fields are renamed in a copy of equal length and parsed again, so a
 * position found in that copy also fits the raw bytes.
 */
#include "mime_ops/message.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "mime_ops/offsets.hpp"
#include "mime_ops/param_name.hpp"
#include "util/ascii.hpp"

namespace mime_ops {

// Everything a parse leaves behind, at one fixed address that the Parts point to. It owns its
// GMime references, so a copy would release them twice.
struct Part::State {
  // The caller's bytes, not a copy. Values "as written" and bodies are cut from here even when the
  // parser read `patched`.
  std::string_view raw;
  std::string patched;          // the bytes the parser read, when repeated headers had
                                // to be hidden
  GByteArray* array = nullptr;  // borrows `raw`: never written, freed without its data
  GMimeStream* stream = nullptr;
  // Null when the parser found no message; parse() tests this before it calls root().
  GMimeMessage* message = nullptr;
  // Filled after the last parse: the keys are GMime objects, and another construct() would free
  // them.
  OffsetMap offsets;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Released from the top down, since the message may still read from the stream and the stream
  // reads from the array. FALSE leaves the bytes alone, which belong to the caller or to
  // `patched`.
  ~State() {
    if (message) g_object_unref(message);
    if (stream) g_object_unref(stream);
    if (array) g_byte_array_free(array, FALSE);
  }
  GMimeObject* root() const { return g_mime_message_get_mime_part(message); }

  // A header's name as the message writes it: a repeat hidden from the parser was renamed (its
  // first byte) in the bytes the parser read.
  std::string name_of(GMimeHeader* h) const {
    std::string name = g_mime_header_get_name(h);
    if (!name.empty()) name[0] = first_byte(h, name[0]);
    return name;
  }
  // Whether a header is `name` as the message writes it, ASCII case ignored.
  bool is_named(GMimeHeader* h, std::string_view name) const {
    // Compares the length, then the first byte as written, then the rest, without building a
    // string. The empty check guards the read of parsed[0].
    const std::string_view parsed = g_mime_header_get_name(h);
    if (parsed.size() != name.size() || parsed.empty()) return false;
    const char first = first_byte(h, parsed[0]);
    return util::iequals_ascii(std::string_view(&first, 1), name.substr(0, 1)) &&
           util::iequals_ascii(parsed.substr(1), name.substr(1));
  }
  // A repeat that the parser knows as "Xontent-Type" gets its 'C' back from the same offset in
  // `raw`. Without a patched copy, or with an offset outside `raw`, the parsed byte stands.
  char first_byte(GMimeHeader* h, char parsed) const {
    const gint64 off = g_mime_header_get_offset(h);
    if (patched.empty() || off < 0 || static_cast<std::size_t>(off) >= raw.size()) return parsed;
    return raw[static_cast<std::size_t>(off)];
  }

  // The headers of `list`, each with where it starts.
  void append_headers(GMimeHeaderList* list, std::vector<std::pair<gint64, Header>>& out) const {
    if (!list) return;
    const int n = g_mime_header_list_get_count(list);
    for (int i = 0; i < n; ++i) {
      GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
      const char* raw_value = g_mime_header_get_raw_value(h);
      out.push_back({g_mime_header_get_offset(h), Header{name_of(h), raw_value ? raw_value : ""}});
    }
  }

  // Parses `bytes` (read in place: a large message is not copied) in place of any earlier parse;
  // returns where the message's header block begins.
  gint64 construct(std::string_view bytes) {
    // A second call frees the tree of the first, so no GMime object or header pointer from the
    // earlier parse may be used after it.
    if (message) g_object_unref(message);
    if (stream) g_object_unref(stream);
    if (array) g_byte_array_free(array, FALSE);
    // The array takes a writable pointer, hence the cast, and counts its length in guint, which is
    // why parse() limits the size.
    array = g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.data())), bytes.size());
    stream = g_mime_stream_mem_new_with_byte_array(array);
    // The stream must not own the array: State frees it itself, and without its data.
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    message = g_mime_parser_construct_message(parser, nullptr);
    // Asked for while the parser still exists. parse() takes a negative answer as 0.
    const gint64 begin = g_mime_parser_get_headers_begin(parser);
    g_object_unref(parser);
    return begin;
  }
};

namespace {

void init_gmime() {
  // GMime is set up before the first parse, and one time even when several threads parse at once.
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Keeps a null string (nothing there) apart from an empty one (there, but blank).
std::optional<std::string> opt(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

}  // namespace

// --- Part ---

bool Part::is_multipart() const { return GMIME_IS_MULTIPART(object_); }
bool Part::is_message() const { return GMIME_IS_MESSAGE_PART(object_); }

// Containers are settled first, whatever their disposition. A text part sent as "attachment" is
// Binary, so text/html is Html only without that; text/csv with no disposition is Text, and
// image/png marked "inline" is InlineBinary.
PartKind Part::kind() const {
  if (is_multipart()) return PartKind::Multipart;
  if (is_message()) return PartKind::Message;
  const auto disp = disposition_field();
  const bool attachment = disp && disp->value == "attachment";
  const MediaType type = media_type();
  if (type.type == "text" && !attachment) return type.subtype == "html" ? PartKind::Html : PartKind::Text;
  return disp && disp->value == "inline" ? PartKind::InlineBinary : PartKind::Binary;
}

// Empty for a leaf and also for an attached message, whose content is reached through attached().
std::vector<Part> Part::children() const {
  std::vector<Part> out;
  if (!GMIME_IS_MULTIPART(object_)) return out;
  GMimeMultipart* m = GMIME_MULTIPART(object_);
  const int n = g_mime_multipart_get_count(m);
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(Part(state_, g_mime_multipart_get_part(m, i)));
  return out;
}

std::optional<Part> Part::attached() const {
  if (!GMIME_IS_MESSAGE_PART(object_)) return std::nullopt;
  GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object_));
  GMimeObject* top = inner ? g_mime_message_get_mime_part(inner) : nullptr;
  if (!top) return std::nullopt;
  // The inner top part shares the outer State. As it is not State's root, headers() gives only its
  // own header list, without the attached message's other headers.
  return Part(state_, top);
}

std::vector<Header> Part::headers() const {
  std::vector<std::pair<gint64, Header>> all;
  // GMime splits the top block in two: the Content fields go to the root part and the others to
  // the message. Both lists are read for the root, so the caller sees one block.
  if (object_ == state_->root())
    state_->append_headers(g_mime_object_get_header_list(GMIME_OBJECT(state_->message)), all);
  state_->append_headers(g_mime_object_get_header_list(object_), all);
  // Sorting by offset restores the order in which the message writes them; the stable sort keeps
  // list order where offsets are equal.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Header> out;
  out.reserve(all.size());
  for (auto& [off, h] : all) out.push_back(std::move(h));
  return out;
}

// Works on names as written, so a repeat hidden from the parser is still found.
bool Part::has_header(std::string_view name) const {
  for (const Header& h : headers())
    if (util::iequals_ascii(h.name, name)) return true;
  return false;
}

namespace {
// The raw value of the first header `name` in the part's own header list.
std::optional<std::string_view> first_header(GMimeObject* o, std::string_view name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(o);
  const int n = list ? g_mime_header_list_get_count(list) : 0;
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    // Matches the name the parser holds, so a renamed repeat is passed over and the field that
    // came first is used. The view points into GMime's memory and lasts as long as the tree.
    if (!util::iequals_ascii(g_mime_header_get_name(h), name)) continue;
    const char* v = g_mime_header_get_raw_value(h);
    return std::string_view(v ? v : "");
  }
  return std::nullopt;
}

// The type GMime gives a part without a readable Content-Type.
MediaType default_type(GMimeObject* o) {
  GMimeContentType* ct = g_mime_object_get_content_type(o);
  const char* type = ct ? g_mime_content_type_get_media_type(ct) : nullptr;
  const char* sub = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
  // With either half of the type missing, the pair as a whole becomes text/plain.
  if (!type || !sub) return media_type_of("text", "plain", {});
  return media_type_of(type, sub, {});
}

}  // namespace

// The header is read by this program's own parser, and GMime's type is used when that finds no
// type token. "; charset=x" has none and falls back; a bare "text" is kept with an empty subtype.
MediaType Part::media_type() const {
  if (auto raw = first_header(object_, "Content-Type")) {
    MediaType type = parse_media_type(*raw);
    if (!type.type.empty()) return type;
  }
  return default_type(object_);
}

namespace {

// The value of the header whose name starts at `at`, as `raw` writes it; none when no colon follows
// on its line.
std::optional<std::string_view> written_value(std::string_view raw, std::size_t at) {
  // Stopping at a line end as well keeps a colon on a later line from being taken for this
  // header's.
  const std::size_t colon = raw.find_first_of(":\n", at);
  if (colon == std::string_view::npos || raw[colon] != ':') return std::nullopt;
  std::size_t end = colon + 1;
  // Goes on while the next line starts with a blank. In "A: b\n c\nD" the colon is at 1 and the
  // value ends before 'D' at 8, so " b\n c\n" is returned, folding and last line end included.
  for (;;) {
    const std::size_t nl = raw.find('\n', end);
    if (nl == std::string_view::npos) return raw.substr(colon + 1);
    end = nl + 1;
    if (end >= raw.size() || (raw[end] != ' ' && raw[end] != '\t')) break;
  }
  return raw.substr(colon + 1, end - colon - 1);
}

}  // namespace

std::vector<std::string_view> Part::fields(std::string_view name) const { return named_fields(name, false); }

std::vector<std::string_view> Part::written_fields(std::string_view name) const {
  return named_fields(name, true);
}

// Collects every field of that name, hidden repeats included, so more than one result means the
// message repeats it. With `as_written` the value is cut from `raw`; if the offset is out of range
// or no colon follows, the parser's value stands in. The views last no longer than the raw bytes
// and the State.
std::vector<std::string_view> Part::named_fields(std::string_view name, bool as_written) const {
  // A hidden repeat at the top is no Content field to the parser: it sits among the message's
  // headers.
  std::vector<std::pair<gint64, std::string_view>> found;
  auto add = [&](GMimeHeaderList* list) {
    const int n = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < n; ++i) {
      GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
      if (!state_->is_named(h, name)) continue;
      const gint64 off = g_mime_header_get_offset(h);
      std::optional<std::string_view> value;
      if (as_written && off >= 0 && static_cast<std::size_t>(off) < state_->raw.size())
        value = written_value(state_->raw, static_cast<std::size_t>(off));
      if (!value) {
        const char* v = g_mime_header_get_raw_value(h);
        value = v ? v : "";
      }
      found.emplace_back(off, *value);
    }
  };
  add(g_mime_object_get_header_list(object_));
  // Out of order here when a hidden repeat or another header comes earlier in the message; the
  // sort by offset below settles it.
  if (object_ == state_->root()) add(g_mime_object_get_header_list(GMIME_OBJECT(state_->message)));
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> out;
  out.reserve(found.size());
  for (const auto& [off, value] : found) out.push_back(value);
  return out;
}

// Tells whether the parser passed over a line of this part's header block. It gathers the offsets
// of the headers the parser kept, then walks the block in `raw`: a line that is neither a
// continuation nor one of those starts was dropped. False also when the part has no recorded
// offsets.
bool Part::skips_header_lines() const {
  const auto it = state_->offsets.find(object_);
  if (it == state_->offsets.end()) return false;
  const std::string_view raw = state_->raw;
  std::vector<gint64> starts;
  const auto add = [&](GMimeHeaderList* list) {
    const int n = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < n; ++i)
      starts.push_back(g_mime_header_get_offset(g_mime_header_list_get_header_at(list, i)));
  };
  if (object_ == state_->root()) add(g_mime_object_get_header_list(GMIME_OBJECT(state_->message)));
  add(g_mime_object_get_header_list(object_));
  // The binary search below needs them in order, and the two lists may interleave.
  std::sort(starts.begin(), starts.end());
  // A part's block starts after its boundary line; lines the parser skipped may stand before its
  // first header.
  const auto line_before = [&](std::size_t pos) {
    // `pos` is a line start, so pos - 1 is the line end before it and the search begins one byte
    // earlier. In "ab\ncd\n" position 6 finds the line end at 2 and gives 3.
    const std::size_t nl = pos >= 2 ? raw.rfind('\n', pos - 2) : std::string_view::npos;
    return nl == std::string_view::npos ? std::size_t{0} : nl + 1;
  };
  std::size_t line = std::min(it->second.header_start, raw.size());
  // Steps back line by line until the line before starts with "--", the boundary, or the text
  // begins. The root has no boundary above it and keeps its recorded start.
  if (object_ != state_->root())
    while (line > 0 && raw[line - 1] == '\n' && raw.compare(line_before(line), 2, "--") != 0)
      line = line_before(line);
  const std::size_t end = std::min(it->second.body_start, raw.size());
  for (; line < end;) {
    const char c = raw[line];
    if (c == '\n' || (c == '\r' && line + 1 < raw.size() && raw[line + 1] == '\n')) {
      // The empty line. An attached message's body starts at its first header: a line before it
      // was passed over as none.
      return GMIME_IS_MESSAGE_PART(object_) && raw.find('\n', line) + 1 < end;
    }
    // A line that starts with a blank continues the one before, so it has no offset of its own.
    if (c != ' ' && c != '\t' && !std::binary_search(starts.begin(), starts.end(), static_cast<gint64>(line)))
      return true;
    const std::size_t nl = raw.find('\n', line);
    if (nl == std::string_view::npos) break;
    line = nl + 1;
  }
  return false;
}

std::optional<FieldValue> Part::disposition_field() const {
  auto raw = first_header(object_, "Content-Disposition");
  if (!raw) return std::nullopt;
  return parse_field(*raw);
}

// Hands over the parameters of both fields; a missing Content-Disposition counts as one without
// parameters.
std::optional<std::string> Part::attachment_name() const {
  const auto disp = disposition_field();
  return decode_param_name(media_type().params, disp ? disp->params : Params{});
}

std::optional<std::string> Part::disposition() const {
  const auto disp = disposition_field();
  if (!disp) return std::nullopt;
  return disp->value;
}

// None means no such header, which callers can tell from a header with an empty value.
std::optional<std::string> Part::transfer_encoding() const {
  auto raw = first_header(object_, "Content-Transfer-Encoding");
  if (!raw) return std::nullopt;
  return parse_encoding(*raw);
}

namespace {

// How a body is written, as far as reading it goes.
enum class Coding { AsIs, Base64, QuotedPrintable, Other };

// Expects lower case, as parse_encoding gives it.
Coding coding_of(std::string_view encoding) {
  if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary")
    return Coding::AsIs;
  if (encoding == "base64") return Coding::Base64;
  if (encoding == "quoted-printable") return Coding::QuotedPrintable;
  return Coding::Other;
}

Coding coding_of(GMimeContentEncoding encoding) {
  switch (encoding) {
    // GMime's value for a part that states no encoding, matched by the empty string above.
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
      return Coding::AsIs;
    case GMIME_CONTENT_ENCODING_BASE64:
      return Coding::Base64;
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
      return Coding::QuotedPrintable;
    default:
      return Coding::Other;
  }
}

}  // namespace

// GMime's own view of the type, for comparison with media_type(): parameters are left out, and a
// missing half stays empty instead of becoming text/plain.
MediaType Part::parser_type() const {
  GMimeContentType* ct = g_mime_object_get_content_type(object_);
  const char* type = ct ? g_mime_content_type_get_media_type(ct) : nullptr;
  const char* sub = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
  return media_type_of(type ? type : "", sub ? sub : "", {});
}

std::optional<std::string> Part::parser_name() const {
  // The disposition's "filename" wins over the type's "name".
  const char* name = g_mime_object_get_content_disposition_parameter(object_, "filename");
  if (!name) name = g_mime_object_get_content_type_parameter(object_, "name");
  return opt(name);
}

bool Part::parser_reads_encoding_alike() const {
  const Coding coding = coding_of(transfer_encoding().value_or(""));
  // An attached message has no GMime content encoding to compare with, so anything but an as-is
  // coding counts as a difference.
  if (GMIME_IS_MESSAGE_PART(object_)) return coding == Coding::AsIs;
  if (GMIME_IS_PART(object_))
    return coding == coding_of(g_mime_part_get_content_encoding(GMIME_PART(object_)));
  return true;  // a multipart's encoding is not read
}

Offsets Part::offsets() const {
  const auto it = state_->offsets.find(object_);
  return it == state_->offsets.end() ? Offsets{} : it->second;
}

// Uses the recorded offsets when there are any, else the bounds of the parser's content stream.
// None when neither gives a range inside `raw`.
std::optional<std::string_view> Part::body() const {
  const std::string_view raw = state_->raw;
  if (const auto it = state_->offsets.find(object_); it != state_->offsets.end()) {
    const Offsets& o = it->second;
    // substr throws for a start past the end, hence the first min. The second keeps the unsigned
    // difference from wrapping: start 90 with end 80 gives length 0.
    return raw.substr(std::min(o.body_start, raw.size()), o.end - std::min(o.body_start, o.end));
  }
  // The parser's content of a leaf is a window on the bytes it read, which have the positions of
  // the raw bytes.
  GMimeStream* s = content_stream(object_);
  // Bounds mean something in `raw` only if the stream reads the very array that was parsed; a
  // stream over other memory is refused.
  if (!s || !GMIME_IS_STREAM_MEM(s) || GMIME_STREAM_MEM(s)->buffer != state_->array) return std::nullopt;
  // A negative bound_end means the stream is open to its end.
  const gint64 end = s->bound_end < 0 ? static_cast<gint64>(raw.size()) : s->bound_end;
  if (s->bound_start < 0 || s->bound_start > end || static_cast<std::size_t>(end) > raw.size())
    return std::nullopt;
  return raw.substr(static_cast<std::size_t>(s->bound_start), static_cast<std::size_t>(end - s->bound_start));
}

// --- Message ---

Message::Message(Message&&) noexcept = default;
// Defaulted where State is complete, since replacing the old state runs its destructor. Parts
// taken from the message assigned to become invalid.
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

// The top MIME part, not the message object; headers() adds the message's own headers to it.
Part Message::root() const { return Part(state_.get(), state_->root()); }

std::optional<std::string> Message::subject() const {
  return opt(g_mime_message_get_subject(state_->message));
}

std::optional<std::string> Message::message_id() const {
  return opt(g_mime_message_get_message_id(state_->message));
}

namespace {
// Flattens the list: the members of a group are appended in place and the group's name is dropped.
// A null list adds nothing.
void collect_mailboxes(InternetAddressList* list, std::vector<Mailbox>& out) {
  if (!list) return;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      collect_mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
      // GMime gives an empty name for a mailbox written without one.
      const char* name = internet_address_get_name(a);
      // A blank name becomes none, and a missing address an empty string, so the mailbox is still
      // listed.
      out.push_back(Mailbox{name && *name ? opt(name) : std::nullopt, addr ? addr : ""});
    }
  }
}
}  // namespace

std::vector<Mailbox> Message::from() const {
  std::vector<Mailbox> out;
  collect_mailboxes(g_mime_message_get_from(state_->message), out);
  return out;
}

std::optional<DateTime> Message::date() const {
  GDateTime* dt = g_mime_message_get_date(state_->message);
  if (!dt) return std::nullopt;
  // GLib gives the offset in microseconds: +01:00 is 3600000000, and divided by the 60000000 of a
  // minute it is 60. Zones west of UTC come out negative.
  return DateTime{g_date_time_to_unix(dt),
                  static_cast<std::int32_t>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_MINUTE)};
}

std::string_view Message::raw() const { return state_->raw; }
GMimeMessage* Message::gmime() const { return state_->message; }

namespace {

// The fields behind a part's type, disposition and encoding. If one is repeated, readers may pick
// different copies and see different parts.
constexpr const char* kSingleFields[] = {"Content-Type", "Content-Disposition", "Content-Transfer-Encoding"};

// Where each repeat of a field that must be single starts, in every header block of the tree
// (attached messages are one part and are not looked into).
void repeated_fields(GMimeObject* o, std::vector<std::size_t>& out) {
  GMimeHeaderList* list = g_mime_object_get_header_list(o);
  const int n = list ? g_mime_header_list_get_count(list) : 0;
  for (const char* field : kSingleFields) {
    bool seen = false;
    for (int i = 0; i < n; ++i) {
      GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
      if (!util::iequals_ascii(g_mime_header_get_name(h), field)) continue;
      // The first one is kept. Fields at 10, 60 and 95 add 60 and 95; one without an offset cannot
      // be renamed and is left out.
      if (seen && g_mime_header_get_offset(h) >= 0)
        out.push_back(static_cast<std::size_t>(g_mime_header_get_offset(h)));
      seen = true;
    }
  }
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart* m = GMIME_MULTIPART(o);
    for (int i = 0; i < g_mime_multipart_get_count(m); ++i)
      repeated_fields(g_mime_multipart_get_part(m, i), out);
  }
}

}  // namespace

util::Result<Message> parse(std::string_view raw) {
  init_gmime();
  // The upper limit is what the parser's byte array can count. Empty input is refused before any
  // state is built.
  if (raw.empty() || raw.size() > std::numeric_limits<guint>::max()) return util::fail("mensagem ilegível");
  auto state = std::make_unique<Part::State>();
  state->raw = raw;
  std::string_view parsed = raw;
  gint64 headers_begin = state->construct(parsed);
  // The parser takes the last of repeated fields. Each repeat is hidden by renaming it in a copy of
  // the same length (offsets stay valid), and the copy is parsed again; a tree that changes shape
  // may show repeats of its own, hence the few rounds.
  for (int round = 0; round < 8 && state->message && state->root(); ++round) {
    std::vector<std::size_t> repeats;
    repeated_fields(state->root(), repeats);
    // These offsets are about to be written through, so one past the end must go.
    std::erase_if(repeats, [&](std::size_t off) { return off >= parsed.size(); });
    if (repeats.empty()) break;
    // Copied once, so renames from earlier rounds stay. The string keeps its length afterwards, so
    // its buffer does not move under the array that borrows it.
    if (state->patched.empty()) state->patched.assign(raw);
    // "Content-Type" becomes "Xontent-Type", which neither GMime nor first_header takes for the
    // field; one byte for one leaves the other offsets as they were.
    for (std::size_t off : repeats) state->patched[off] = 'X';
    parsed = state->patched;
    headers_begin = state->construct(parsed);
  }
  // The message is tested first because root() reads from it.
  if (!state->message || !state->root()) return util::fail("mensagem ilegível");
  // Done on the final tree and the bytes it was parsed from, so that the map's keys and positions
  // agree with what the Parts will look up.
  state->offsets =
      compute_offsets(state->root(), parsed, headers_begin < 0 ? 0 : static_cast<std::size_t>(headers_begin));
  Message m;
  m.state_ = std::move(state);
  return m;
}

}  // namespace mime_ops
