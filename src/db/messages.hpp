#pragma once
// Reading, carrying and forgetting folders, messages and attachments of the index.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace db {

class RowReader;

// The head of every query yielding AttachmentItem rows; callers append their clauses after
// one space. Aliases a (attachments), m (messages) and ac (accounts) are part of it.
inline constexpr std::string_view SELECT_ITEMS =
    "SELECT a.id, a.account_id, ac.label, a.folder, a.uid, a.part, a.filename, a.mime, a.size, a.inline, "
    "m.subject, m.from_name, m.from_addr, m.date FROM attachments a "
    "JOIN messages m ON m.account_id=a.account_id AND m.folder=a.folder AND m.uid=a.uid "
    "JOIN accounts ac ON ac.id=a.account_id";

// Reads one row of a SELECT_ITEMS query (columns 0 to 13).
AttachmentItem map_item(RowReader& r);

// The raw name of one folder of the account with that special kind, or none.
util::Result<std::optional<std::string>> folder_special(Connection& conn, const std::string& account_id,
                                                        const std::string& special);
// The account's folders except those of kind trash, junk and drafts.
util::Result<std::vector<std::string>> default_folders(Connection& conn, const std::string& account_id);
// Whether the index holds any message of the account (the scan's first full load is chosen by it).
util::Result<bool> account_has_messages(Connection& conn, const std::string& account_id);
// The RFC822.SIZE the index holds for each message of a folder, by UID.
util::Result<std::map<std::uint32_t, std::uint32_t>> indexed_sizes(Connection& conn,
                                                                   const std::string& account_id,
                                                                   const std::string& folder);
// The UIDs indexed for one folder.
util::Result<std::unordered_set<std::uint32_t>> known_uids(Connection& conn, const std::string& account_id,
                                                           const std::string& folder);
// Forgets every message and attachment row of one folder, in one transaction; the folder row stays.
util::Result<void> reset_folder(Connection& conn, const std::string& account_id, const std::string& folder);
// Forgets single messages of one folder, all or nothing.
util::Result<void> forget_messages(Connection& conn, const std::string& account_id, const std::string& folder,
                                   const std::vector<std::uint32_t>& uids);
// A message the server moved out of a folder, and where it went when the server said (COPYUID).
struct MovedUid {
  std::uint32_t from = 0;  // its UID in the folder it left
  struct Place {
    std::uint32_t uidvalidity;  // the destination's
    std::uint32_t uid;
  };
  std::optional<Place> to;
};
// Messages the server moved from `from` to `to`, all or nothing: one whose new UID is known under
// the UIDVALIDITY the index holds for `to` takes it, with its attachments (the next read of `to`
// then finds it known, and fetches nothing); the others are forgotten, left to that read.
util::Result<void> carry_messages(Connection& conn, const std::string& account_id, const std::string& from,
                                  const std::string& to, const std::vector<MovedUid>& moved);
// Dated messages of the account strictly before `cutoff`, by folder then UID, kept only in
// `folders` unless that list is empty.
util::Result<std::vector<MessageRef>> messages_before(Connection& conn, const std::string& account_id,
                                                      std::int64_t cutoff,
                                                      const std::vector<std::string>& folders);
// Ids (with their raw folder) of the attachments a strip rule may act on.
util::Result<std::vector<std::pair<std::int64_t, std::string>>> attachment_ids_for(
    Connection& conn, const std::string& account_id, std::int64_t cutoff, std::int64_t min_size,
    const std::vector<std::string>& folders = {});
// The item of each id that still exists, in input order (a repeated id comes twice).
util::Result<std::vector<AttachmentItem>> attachments_by_ids(Connection& conn,
                                                             const std::vector<std::int64_t>& ids);

}  // namespace db
