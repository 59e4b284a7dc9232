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
  auto reply = session.uid_fetch(std::to_string(uid), "(UID FLAGS INTERNALDATE BODY.PEEK[])");
  if (!reply) return util::fail(reply.error());
  auto it = std::find_if(reply->fetch.begin(), reply->fetch.end(),
                         [&](const FetchMessage& m) { return m.uid == uid; });
  if (it == reply->fetch.end())
    return util::fail(fmt::format("a mensagem {} já não existe nesta pasta", uid));
  const Section* whole = it->section("");
  if (!whole || !whole->data)
    return util::fail(fmt::format("o servidor não devolveu o conteúdo da mensagem {}", uid));
  RawMessage msg;
  msg.raw.assign(whole->data->data(), whole->data->size());
  if (it->flags)
    for (auto f : *it->flags) msg.flags.emplace_back(f);
  msg.internal_date = it->internal_date;
  return msg;
}

util::Result<std::vector<db::MessageRow>> ImapConn::fetch_light(const std::vector<std::uint32_t>& uids) {
  const std::string set = uid_set(uids);
  std::vector<db::MessageRow> rows;
  if (set.empty()) return rows;
  auto reply = session.uid_fetch(set, "(UID RFC822.SIZE FLAGS INTERNALDATE ENVELOPE)");
  if (!reply) return util::fail(reply.error());
  for (const auto& m : reply->fetch)
    if (auto row = summary_from_fetch(m)) rows.push_back(std::move(*row));
  return rows;
}

util::Result<void> ImapConn::remove_uid(std::uint32_t uid, const std::optional<std::string>& destination) {
  const std::string id = std::to_string(uid);
  if (destination) {
    if (has_move) {
      auto moved = session.run(Command("UID MOVE").atom(id).quoted(*destination));
      if (!moved) return util::fail(moved.error());
      return {};
    }
    if (!uidplus) return util::fail("o servidor não suporta MOVE nem UIDPLUS");
    auto copied = session.run(Command("UID COPY").atom(id).quoted(*destination));
    if (!copied) return util::fail(copied.error());
  } else if (!uidplus) {
    return util::fail("o servidor não suporta UIDPLUS: não é possível apagar só esta mensagem");
  }
  // UID EXPUNGE of this UID alone: other messages marked \Deleted stay where they are.
  if (auto stored = session.uid_store(id, "+FLAGS.SILENT (\\Deleted)"); !stored)
    return util::fail(stored.error());
  if (auto expunged = session.uid_expunge(id); !expunged) return util::fail(expunged.error());
  return {};
}

}  // namespace imap_src
