#pragma once
// What the server's Trash holds, read with header fetches only: every UID that UID SEARCH ALL
// gives, with its size and Message-ID when its header could be read.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "imap_src/imap_conn.hpp"
#include "jobs/shared_conn.hpp"
#include "util/error.hpp"

namespace jobs {

struct TrashMessage {
  std::uint32_t size = 0;                 // RFC822.SIZE; 0 when the server sent none
  std::optional<std::string> message_id;  // by the rule of jobs::message_id_of
  std::string header_sha256;              // of its header block (mime_ops::header_block)
  bool readable = false;                  // its header came
};

// What a Trash UID was proven to hold against its backup, to be found there again, in the session
// that deletes it, right before the deletion: its exact RFC822.SIZE and the digest of the
// backup's header block, which the message's first `header_length` bytes must have (the same form
// on both sides: the server's header section may be written otherwise than its whole message).
struct HeldProof {
  std::uint32_t size = 0;
  std::string header_sha256;
  std::uint32_t header_length = 0;
};

// The digest of the header block of a server's BODY[HEADER] (mime_ops::header_block).
std::string header_sha256(std::string_view header);
// Whether a message the server gives with `size` and first bytes `head` (header_length of them) is
// the one `proof` names.
bool proves(const HeldProof& proof, std::uint32_t size, std::string_view head);

struct TrashMap {
  std::string folder;                                                 // the Trash's raw name
  std::uint32_t uidvalidity = 0;                                      // of the Trash, as selected
  std::map<std::uint32_t, TrashMessage> by_uid;                       // every UID searched
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_id;  // readable ones, in UID order
  std::size_t unreadable = 0;                                         // UIDs whose header is unknown

  // Only a complete map can tell that a Message-ID is not in the Trash.
  bool complete() const { return unreadable == 0; }
};

inline constexpr std::size_t kUidChunk = 200;
// UIDs per UID STORE + UID EXPUNGE of the purge: fewer, larger server deletions (each costs the
// server a pass over its index), with the command line well within the usual 64 KB limit.
inline constexpr std::size_t kDeleteChunk = 2000;

// Called as the reading goes on, UIDs ascending: every UID of the map up to `uid` is read now (its
// header came, or will never come in this reading).
using ReadUpTo = std::function<void(std::uint32_t uid)>;

// Fills `map` (its UIDVALIDITY set beforehand: that of the Trash as selected, which the headers are
// read under) from the selected Trash; `conn`
// is taken a command at a time. Each chunk's headers are parsed on other threads
// while the next chunks are fetched; the map is filled and `read_up_to` called on the calling
// thread. A failed SEARCH or FETCH fails the call.
util::Result<void> read_trash(SharedConn& conn, TrashMap& map, const ReadUpTo& read_up_to);

// The Message-ID of a header block, by the rule of the recorded ids; none when it has none or
// the block cannot be parsed (then no record can be its copy).
std::optional<std::string> header_message_id(std::string_view header);

}  // namespace jobs
