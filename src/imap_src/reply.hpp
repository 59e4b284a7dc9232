#pragma once
// The typed reply of one IMAP command: the tagged completion and every untagged response that
// came before it, parsed. Texts are views into the reply's own buffer (ReplyBuffer), which holds
// each literal exactly once; a Reply is move-only and its views stay valid while it lives.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap_src/body_structure.hpp"

namespace imap_src {

enum class Status { Ok, No, Bad, Bye, Preauth };

// A date-time with the UTC offset it was given in (INTERNALDATE).
struct ZonedTime {
  std::int64_t unix_seconds = 0;    // the instant, seconds since 1970-01-01 UTC
  std::int32_t offset_minutes = 0;  // east of UTC
  bool operator==(const ZonedTime&) const = default;
};

// One body section of a FETCH response: BODY[spec]<origin>, or RFC822 (spec ""),
// RFC822.HEADER (spec "HEADER") and RFC822.TEXT (spec "TEXT"), with `rfc822` set.
struct Section {
  std::string_view spec;  // the text between the brackets, as sent ("", "HEADER", "1.2.MIME")
  std::optional<std::uint32_t> origin;
  OptText data;  // NIL: absent
  bool rfc822 = false;
};

struct FetchMessage {
  std::uint32_t seq = 0;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> rfc822_size;
  std::optional<std::vector<std::string_view>> flags;  // as sent: "\Seen", "$Forwarded"
  std::optional<ZonedTime> internal_date;
  std::optional<Envelope> envelope;
  std::optional<BodyNode> body_structure;  // BODYSTRUCTURE (or the non-extensible BODY)
  // A body structure was sent but nested too deep to read: body_structure is then absent, and
  // which parts the message holds is not known.
  bool body_structure_unread = false;
  std::vector<Section> sections;
  std::optional<std::vector<std::string_view>> gm_labels;  // X-GM-LABELS, unescaped
  std::optional<std::uint64_t> gm_msgid;

  // The first section whose spec equals `spec` ignoring ASCII case (RFC822 forms included).
  const Section* section(std::string_view spec) const;
  bool has_flag(std::string_view flag) const;  // ASCII case ignored
};

struct ListEntry {
  std::vector<std::string_view> attributes;  // as sent: "\HasNoChildren", "\Trash"
  std::optional<char> delimiter;             // NIL: absent
  std::string_view name;                     // raw, as listed (modified UTF-7 untouched)
};

struct QuotaResource {
  std::string_view name;  // "STORAGE", "MESSAGE"
  std::uint64_t usage = 0;
  std::uint64_t limit = 0;
};

struct Quota {
  std::string_view root;
  std::vector<QuotaResource> resources;
};

// APPENDUID of a tagged OK: the folder's UIDVALIDITY and the new UIDs as ranges in reply order.
struct UidRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
struct AppendUid {
  std::uint32_t uidvalidity = 0;
  std::vector<UidRange> uids;
};
// COPYUID (UIDPLUS), tagged after UID COPY, untagged before the expunges of UID MOVE: the target's
// UIDVALIDITY and the source UIDs with the target UIDs they became, pairwise in set order.
struct CopyUid {
  std::uint32_t uidvalidity = 0;
  std::vector<UidRange> source;
  std::vector<UidRange> target;
};

// Owns the bytes a Reply's views point into: the response lines and the literals. Literals are
// placed in chunks that never move, so each is copied once, from the network; a large one gets a
// string of its own, which `take` hands over without another copy.
class ReplyBuffer {
 public:
  std::string lines;
  std::vector<std::string_view> literals;  // in the order they arrived
  std::vector<std::size_t> literal_at;     // for each literal, its offset in `lines` (after its "{n}")
  std::vector<std::size_t> response_ends;  // offsets in `lines` where each response ends

  char* allocate(std::size_t size);
  // The bytes of `literal` (one of `literals`) as a string: moved out when the literal has a
  // string of its own, copied otherwise. The views into a moved literal then point into the
  // returned string.
  std::string take(std::string_view literal);

  static constexpr std::size_t kOwnString = 64 * 1024;  // literals from this size up

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::string> own_;
  std::size_t chunk_used_ = 0, chunk_size_ = 0, next_chunk_ = 16 * 1024;
};

// An untagged EXPUNGE: the message sequence number it removed, and how many FETCH responses of the
// reply came before it (a FETCH's number is the message's place at the time it came).
struct Expunged {
  std::uint32_t seq = 0;
  std::size_t after_fetch = 0;
};

struct Reply {
  // The tagged completion.
  Status status = Status::Ok;
  std::string_view code;  // the bracketed response code's contents, without brackets
  std::string_view text;  // the human-readable text after the code

  // Untagged data, in arrival order within each kind.
  std::vector<std::string_view> capabilities;  // CAPABILITY (or a [CAPABILITY ...] code)
  std::vector<ListEntry> list;
  std::vector<std::uint32_t> search;
  std::vector<FetchMessage> fetch;
  std::vector<std::string_view> quota_roots;
  std::vector<Quota> quotas;
  std::optional<std::uint32_t> uidvalidity;  // from an untagged OK [UIDVALIDITY n]
  std::optional<std::uint32_t> exists;
  std::optional<AppendUid> append_uid;  // from the tagged OK [APPENDUID ...]
  std::vector<CopyUid> copy_uids;       // each OK [COPYUID ...], tagged or untagged, in arrival order
  std::vector<Expunged> expunged;       // EXPUNGE, in arrival order
  std::vector<UidRange> vanished;       // VANISHED (QRESYNC) without EARLIER: UIDs expunged now
  OptText bye;                          // text of an untagged BYE

  std::unique_ptr<ReplyBuffer> buffer = std::make_unique<ReplyBuffer>();

  bool has_capability(std::string_view name) const;  // ASCII case ignored
};

// Calls `fetch` for each FETCH response and `expunge` for each EXPUNGE of `reply` in the order
// they came: a FETCH's number is the message's place as the EXPUNGEs before it left it.
void in_arrival_order(const Reply& reply, const std::function<void(const FetchMessage&)>& fetch,
                      const std::function<void(std::uint32_t seq)>& expunge);

}  // namespace imap_src
