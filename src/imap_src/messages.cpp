#include <fmt/format.h>

#include <algorithm>

#include "imap_src/imap_conn.hpp"
#include "imap_src/summary_from_fetch.hpp"

namespace imap_src {

std::string uid_set(std::vector<std::uint32_t> uids) {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::string out;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(uids[i]);
    if (j > i) out += ':' + std::to_string(uids[j]);
    i = j + 1;
  }
  return out;
}

util::Result<RawMessage> ImapConn::fetch_raw(std::uint32_t uid) {
  // RFC822.SIZE before the body bounds the literal the server may announce for it.
  auto reply = session.uid_fetch(std::to_string(uid), "(UID RFC822.SIZE FLAGS INTERNALDATE BODY.PEEK[])");
  if (!reply) return util::fail(reply.error());
  const std::uint32_t asked[] = {uid};
  auto merged = merge_fetch(std::move(reply->fetch), asked);
  if (merged.empty()) return util::fail(fmt::format("a mensagem {} já não existe nesta pasta", uid));
  const FetchMessage& m = merged.front();
  const Section* whole = m.section("");
  if (!whole || !whole->data)
    return util::fail(fmt::format("o servidor não devolveu o conteúdo da mensagem {}", uid));
  RawMessage msg;
  msg.raw = reply->buffer->take(*whole->data);
  if (m.flags)
    for (auto f : *m.flags) msg.flags.emplace_back(f);
  msg.internal_date = m.internal_date;
  return msg;
}

util::Result<std::vector<FetchSummary>> ImapConn::fetch_light(const std::vector<std::uint32_t>& uids) {
  const std::string set = uid_set(uids);
  std::vector<FetchSummary> rows;
  if (set.empty()) return rows;
  auto reply = session.uid_fetch(set, "(UID RFC822.SIZE FLAGS INTERNALDATE ENVELOPE)");
  if (!reply) return util::fail(reply.error());
  for (const auto& m : merge_fetch(std::move(reply->fetch), uids))
    if (auto row = summary_from_fetch(m)) rows.push_back(std::move(*row));
  return rows;
}

util::Result<void> ImapConn::remove_uid(FolderUid message, const std::optional<std::string>& destination) {
  if (destination && !has_move && !uidplus) return util::fail("o servidor não suporta MOVE nem UIDPLUS");
  if (!destination && !uidplus)
    return util::fail("o servidor não suporta UIDPLUS: não é possível apagar só esta mensagem");
  if (uidvalidity_ != message.uidvalidity) return util::fail(kFolderChanged);
  const std::string id = std::to_string(message.uid);
  if (destination) {
    if (has_move) {
      auto moved = session.run(Command("UID MOVE").atom(id).quoted(*destination));
      if (!moved) return util::fail(moved.error());
      return {};
    }
    auto copied = session.run(Command("UID COPY").atom(id).quoted(*destination));
    if (!copied) return util::fail(copied.error());
  }
  if (auto deleted = delete_in_place(id); !deleted) return util::fail(deleted.error().error);
  return {};
}

std::expected<void, ImapConn::DeleteFailure> ImapConn::delete_in_place(const std::string& uid) {
  if (auto stored = session.uid_store(uid, "+FLAGS.SILENT (\\Deleted)"); !stored)
    return std::unexpected(DeleteFailure{false, stored.error()});
  if (auto expunged = session.uid_expunge(uid); !expunged)
    return std::unexpected(DeleteFailure{true, expunged.error()});
  return {};
}

}  // namespace imap_src
