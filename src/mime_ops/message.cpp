#include "mime_ops/message.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "mime_ops/offsets.hpp"
#include "mime_ops/text.hpp"

namespace mime_ops {

struct Part::State {
  std::string_view raw;
  GByteArray* array = nullptr;  // borrows `raw`: never written, freed without its data
  GMimeStream* stream = nullptr;
  GMimeMessage* message = nullptr;
  OffsetMap offsets;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (message) g_object_unref(message);
    if (stream) g_object_unref(stream);
    if (array) g_byte_array_free(array, FALSE);
  }
  GMimeObject* root() const { return g_mime_message_get_mime_part(message); }
};

namespace {

void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::optional<std::string> opt(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

void append_headers(GMimeHeaderList* list, std::vector<std::pair<gint64, Header>>& out) {
  if (!list) return;
  const int n = g_mime_header_list_get_count(list);
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* raw_value = g_mime_header_get_raw_value(h);
    out.push_back(
        {g_mime_header_get_offset(h), Header{g_mime_header_get_name(h), raw_value ? raw_value : ""}});
  }
}

}  // namespace

// --- Part ---

PartKind Part::kind() const {
  if (GMIME_IS_MULTIPART(object_)) return PartKind::Multipart;
  if (GMIME_IS_MESSAGE_PART(object_)) return PartKind::Message;
  const auto disp = disposition();
  const bool attachment = disp && *disp == "attachment";
  GMimeContentType* ct = g_mime_object_get_content_type(object_);
  if (ct && g_mime_content_type_is_type(ct, "text", "*") && !attachment)
    return g_mime_content_type_is_type(ct, "text", "html") ? PartKind::Html : PartKind::Text;
  return disp && *disp == "inline" ? PartKind::InlineBinary : PartKind::Binary;
}

std::vector<Part> Part::children() const {
  std::vector<Part> out;
  if (!GMIME_IS_MULTIPART(object_)) return out;
  GMimeMultipart* m = GMIME_MULTIPART(object_);
  const int n = g_mime_multipart_get_count(m);
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(Part(state_, g_mime_multipart_get_part(m, i)));
  return out;
}

std::vector<Header> Part::headers() const {
  std::vector<std::pair<gint64, Header>> all;
  if (object_ == state_->root())
    append_headers(g_mime_object_get_header_list(GMIME_OBJECT(state_->message)), all);
  append_headers(g_mime_object_get_header_list(object_), all);
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Header> out;
  out.reserve(all.size());
  for (auto& [off, h] : all) out.push_back(std::move(h));
  return out;
}

bool Part::has_header(std::string_view name) const {
  for (const Header& h : headers())
    if (ascii_iequal(h.name, name)) return true;
  return false;
}

std::optional<std::string> Part::attachment_name() const {
  for (auto name : {g_mime_object_get_content_disposition_parameter(object_, "filename"),
                    g_mime_object_get_content_type_parameter(object_, "name")})
    if (name && !is_blank(name)) return std::string(name);
  return std::nullopt;
}

std::string Part::mime_type() const {
  GMimeContentType* ct = g_mime_object_get_content_type(object_);
  if (!ct) return "application/octet-stream";
  const char* type = g_mime_content_type_get_media_type(ct);
  const char* sub = g_mime_content_type_get_media_subtype(ct);
  return ascii_lower(type ? type : "") + "/" + ascii_lower(sub ? sub : "");
}

std::optional<std::string> Part::content_subtype() const {
  if (!g_mime_header_list_contains(g_mime_object_get_header_list(object_), "Content-Type"))
    return std::nullopt;
  GMimeContentType* ct = g_mime_object_get_content_type(object_);
  const char* sub = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
  if (!sub || !*sub) return std::nullopt;
  return std::string(sub);
}

std::optional<std::string> Part::disposition() const {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(object_);
  const char* v = d ? g_mime_content_disposition_get_disposition(d) : nullptr;
  if (!v) return std::nullopt;
  return ascii_lower(v);
}

std::optional<std::string> Part::transfer_encoding() const {
  const char* v = g_mime_object_get_header(object_, "Content-Transfer-Encoding");
  if (!v) return std::nullopt;
  return ascii_lower(trim(v));
}

Offsets Part::offsets() const {
  const auto it = state_->offsets.find(object_);
  return it == state_->offsets.end() ? Offsets{} : it->second;
}

// --- Message ---

Message::Message(Message&&) noexcept = default;
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

Part Message::root() const { return Part(state_.get(), state_->root()); }

std::optional<std::string> Message::subject() const {
  return opt(g_mime_message_get_subject(state_->message));
}

std::optional<std::string> Message::message_id() const {
  return opt(g_mime_message_get_message_id(state_->message));
}

namespace {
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
  return DateTime{g_date_time_to_unix(dt),
                  static_cast<std::int32_t>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_MINUTE)};
}

std::string_view Message::raw() const { return state_->raw; }
GMimeMessage* Message::gmime() const { return state_->message; }

util::Result<Message> parse(std::string_view raw) {
  init_gmime();
  if (raw.empty() || raw.size() > std::numeric_limits<guint>::max()) return util::fail("mensagem ilegível");
  auto state = std::make_unique<Part::State>();
  state->raw = raw;
  // The stream reads the caller's bytes in place: a large message is not copied.
  state->array = g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(raw.data())), raw.size());
  state->stream = g_mime_stream_mem_new_with_byte_array(state->array);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(state->stream), FALSE);
  GMimeParser* parser = g_mime_parser_new_with_stream(state->stream);
  state->message = g_mime_parser_construct_message(parser, nullptr);
  const gint64 headers_begin = g_mime_parser_get_headers_begin(parser);
  g_object_unref(parser);
  if (!state->message || !state->root()) return util::fail("mensagem ilegível");
  state->offsets =
      compute_offsets(state->root(), raw, headers_begin < 0 ? 0 : static_cast<std::size_t>(headers_begin));
  Message m;
  m.state_ = std::move(state);
  return m;
}

}  // namespace mime_ops
