#pragma once
// A raw message parsed by GMime, with the byte offsets of every part in the raw bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime_ops/header_params.hpp"
#include "util/error.hpp"

typedef struct _GMimeObject GMimeObject;
typedef struct _GMimeMessage GMimeMessage;

namespace mime_ops {

// How the parser takes a part.
enum class PartKind { Text, Html, Binary, InlineBinary, Multipart, Message };

// Where a part lies in the raw bytes: [header_start, body_start) is its header block with the empty
// line that ends it, [body_start, end) its body. The line end before the next boundary belongs to
// the boundary, not to the part.
struct Offsets {
  std::size_t header_start = 0;
  std::size_t body_start = 0;
  std::size_t end = 0;
  // A multipart's body ends with its own close delimiter (an attached message's, with that of its
  // own multipart); false when it runs into an enclosing boundary or the end of the message first.
  // True for any other part.
  bool closed = true;
  bool operator==(const Offsets&) const = default;
};

struct Header {
  std::string name;   // as written
  std::string value;  // raw, unfolded by the parser, not decoded
};

struct Mailbox {
  std::optional<std::string> name;  // display name, decoded; absent without one
  std::string address;
};

struct DateTime {
  std::int64_t unix_seconds = 0;
  std::int32_t offset_minutes = 0;  // east of UTC
};

class Message;

// A handle on one part of a parsed message; valid while the message lives.
class Part {
 public:
  PartKind kind() const;
  bool is_multipart() const;  // kind() == PartKind::Multipart, without reading the part's fields
  bool is_message() const;    // kind() == PartKind::Message, the same way
  // A multipart's children in order; empty for any other part.
  std::vector<Part> children() const;
  // A nested message's own top part; none for any other part. Its parts have no offsets.
  std::optional<Part> attached() const;
  // The part's own headers in order (for the root part, the message's headers as well).
  std::vector<Header> headers() const;
  bool has_header(std::string_view name) const;  // ASCII case ignored
  // The first Content-Type field, parsed (a part header may hold two; servers and mail readers take
  // the first). Without a readable one, the type the parser gives by default: text/plain, or
  // message/rfc822 inside a digest.
  MediaType media_type() const;
  // The raw value of every field `name` (ASCII case ignored) in the part's own header block, in
  // order, repeats included.
  std::vector<std::string_view> fields(std::string_view name) const;
  // The same fields as the message writes them, from after the colon through the line end of the
  // last folded line: what the parser does not keep (a NUL and every byte after it) included.
  std::vector<std::string_view> written_fields(std::string_view name) const;
  // Whether the parser passed over a line of the part's header block without taking it as a header
  // (a name with a NUL or another byte no header name holds), before its first header or among
  // them (for an attached message, between its own block and its message's first header): a reader
  // that takes it sees a field the parser does not. False for a part without offsets.
  bool skips_header_lines() const;
  // The first Content-Disposition field, parsed; none without one.
  std::optional<FieldValue> disposition_field() const;
  // The Content-Disposition "filename", else the Content-Type "name", decoded; a blank one counts
  // as absent.
  std::optional<std::string> attachment_name() const;
  // The Content-Disposition type in ASCII lower case; none without the header.
  std::optional<std::string> disposition() const;
  // The first Content-Transfer-Encoding in ASCII lower case; none without one.
  std::optional<std::string> transfer_encoding() const;
  // The parser's own reading of the Content-Type, type and subtype only: the tree it built rests on
  // it.
  MediaType parser_type() const;
  // The parser's own reading of the attachment name (the disposition's filename, else the type's
  // name), decoded; none without one.
  std::optional<std::string> parser_name() const;
  // Whether the parser takes the body as this program reads its Content-Transfer-Encoding: as it
  // is, as base64, as quoted-printable, or as something else (an attached message it built, it took
  // as it is).
  bool parser_reads_encoding_alike() const;
  Offsets offsets() const;
  // The raw bytes of the part's body, still transfer-encoded: [body_start, end) for a part with
  // offsets, else (inside an attached message) the window the parser read as a leaf's content. None
  // when the parser holds neither.
  std::optional<std::string_view> body() const;
  // The parser's own object.
  GMimeObject* gmime() const { return object_; }

 private:
  friend class Message;
  friend util::Result<Message> parse(std::string_view raw);
  struct State;
  Part(const State* state, GMimeObject* object) : state_(state), object_(object) {}
  std::vector<std::string_view> named_fields(std::string_view name, bool as_written) const;
  const State* state_;
  GMimeObject* object_;
};

class Message {
 public:
  Message(Message&&) noexcept;
  Message& operator=(Message&&) noexcept;
  ~Message();

  Part root() const;
  std::optional<std::string> subject() const;     // decoded
  std::optional<std::string> message_id() const;  // without the angle brackets
  std::vector<Mailbox> from() const;              // the mailboxes of From, groups flattened
  std::optional<DateTime> date() const;           // none when absent or unreadable
  std::string_view raw() const;
  GMimeMessage* gmime() const;

 private:
  friend util::Result<Message> parse(std::string_view raw);
  Message() = default;
  std::unique_ptr<Part::State> state_;
};

// Parses raw message bytes, which must outlive the result (they are not copied). Fails with
// "mensagem ilegível" alone when the parser cannot read them. A header block that repeats
// Content-Type, Content-Disposition or Content-Transfer-Encoding is read by its first one, as IMAP
// servers read it, so the tree is the one the server shows.
util::Result<Message> parse(std::string_view raw);

}  // namespace mime_ops
