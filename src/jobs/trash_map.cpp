/*
 * Indexes the selected folder by UID and by Message-ID. The UIDs are listed first, their headers
 * are then fetched in chunks, and the ID index is built from what arrived; a failed search or
 * fetch gives up the whole map.
 */
#include "jobs/trash_map.hpp"

#include <algorithm>

#include "imap_src/fetch_merge.hpp"
#include "jobs/message_id_of.hpp"

namespace jobs {

std::optional<std::string> header_message_id(std::string_view header) {
  std::string block(header);
  block += "\r\n";
  return message_id_of(block);
}

util::Result<TrashMap> read_trash(imap_src::ImapConn& conn, std::uint32_t uidvalidity) {
  auto found = conn.session.uid_search("ALL");
  if (!found) return util::fail(found.error());
  std::vector<std::uint32_t> uids = std::move(*found);
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  TrashMap map;
  map.uidvalidity = uidvalidity;
  // Entered before any header is fetched, so a message the server returns nothing for is still
  // counted, as unreadable.
  for (auto uid : uids) map.by_uid[uid];
  for (std::size_t at = 0; at < uids.size(); at += kUidChunk) {
    const std::span<const std::uint32_t> chunk(uids.data() + at, std::min(kUidChunk, uids.size() - at));
    auto reply = conn.session.uid_fetch(imap_src::uid_set({chunk.begin(), chunk.end()}),
                                        "(UID RFC822.SIZE BODY.PEEK[HEADER])");
    if (!reply) return util::fail(reply.error());
    for (const auto& m : imap_src::merge_fetch(std::move(reply->fetch), chunk)) {
      const imap_src::Section* header = m.section("HEADER");
      if (!m.uid || !header || !header->data) continue;
      TrashMessage& t = map.by_uid[*m.uid];
      t.size = m.rfc822_size.value_or(0);
      t.readable = true;
      t.message_id = header_message_id(*header->data);
    }
  }
  // Messages sharing a Message-ID end up in one list. A readable message without an ID stays in
  // by_uid alone and is not counted as unreadable.
  for (auto& [uid, t] : map.by_uid) {
    if (!t.readable)
      ++map.unreadable;
    else if (t.message_id)
      map.by_id[*t.message_id].push_back(uid);
  }
  return map;
}

}  // namespace jobs
