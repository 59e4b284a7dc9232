#pragma once
// ENVELOPE and BODYSTRUCTURE of a FETCH response as typed trees. Every text is a view into the
// reply's buffer (see reply.hpp): valid while the Reply that holds it lives. Quoted strings are
// already unescaped; NIL is an absent optional (or an empty view where a value is required).
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace imap_src {

using OptText = std::optional<std::string_view>;

struct Address {
  OptText name;     // display name, raw (may hold RFC 2047 encoded words)
  OptText adl;      // source route
  OptText mailbox;  // local part
  OptText host;     // domain
};

struct Envelope {
  OptText date;
  OptText subject;
  std::vector<Address> from, sender, reply_to, to, cc, bcc;
  OptText in_reply_to;
  OptText message_id;
};

// One key/value of a body parameter list, both exactly as sent (RFC 2231/2047 forms not decoded).
struct BodyParam {
  std::string_view key;
  std::string_view value;
};

struct BodyDisposition {
  std::string_view type;  // "attachment", "inline", as sent
  std::vector<BodyParam> params;
};

struct BodyNode {
  enum class Kind { Basic, Text, Message, Multipart };
  Kind kind = Kind::Basic;
  std::string_view type;     // media type as sent ("TEXT", "image"); "MULTIPART" for a multipart
  std::string_view subtype;  // as sent ("PLAIN", "mixed")
  // The body parameters; for a multipart, the parameters of its extension data.
  std::vector<BodyParam> params;
  OptText id;
  OptText description;
  std::string_view encoding;  // Content-Transfer-Encoding as sent
  std::uint32_t size = 0;     // octets, as transferred (encoded)
  std::uint32_t lines = 0;    // Text and Message only
  // Message (message/rfc822) only: the attached message's envelope; its body is children[0].
  std::shared_ptr<const Envelope> envelope;
  // Multipart: its parts in order. Message: the one body of the attached message.
  std::vector<BodyNode> children;
  std::optional<BodyDisposition> disposition;
  std::vector<std::string_view> language;
  OptText location;
  OptText md5;
};

}  // namespace imap_src
