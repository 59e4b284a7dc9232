#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "imap_src/expunge_tracker.hpp"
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

ImapResult<Fetched> ImapConn::fetch_items(const std::vector<std::uint32_t>& uids, std::string_view items) {
  if (uids.empty()) return Fetched{{}, std::make_unique<ReplyBuffer>()};
  auto reply = session_.uid_fetch(uid_set(uids), items);
  if (!reply) return std::unexpected(reply.error());
  return Fetched{merge_fetch(std::move(reply->fetch), uids), std::move(reply->buffer)};
}

util::Result<RawMessage> ImapConn::fetch_raw(std::uint32_t uid) {
  // A message read whole is one the job is about to act on: it is followed from here on.
  seen_->watch({uid});
  // RFC822.SIZE before the body bounds the literal the server may announce for it.
  auto got = fetch_items({uid}, "(UID RFC822.SIZE FLAGS INTERNALDATE BODY.PEEK[])");
  if (!got) return util::fail(got.error());
  if (got->messages.empty()) return util::fail(fmt::format("a mensagem {} já não existe nesta pasta", uid));
  const FetchMessage& m = got->messages.front();
  const Section* whole = m.section("");
  if (!whole || !whole->data)
    return util::fail(fmt::format("o servidor não devolveu o conteúdo da mensagem {}", uid));
  RawMessage msg;
  msg.raw = got->buffer->take(*whole->data);
  if (m.flags)
    for (auto f : *m.flags) msg.flags.emplace_back(f);
  msg.internal_date = m.internal_date;
  return msg;
}

util::Result<std::vector<FetchSummary>> ImapConn::fetch_light(const std::vector<std::uint32_t>& uids) {
  auto got = fetch_items(uids, "(UID RFC822.SIZE FLAGS INTERNALDATE ENVELOPE)");
  if (!got) return util::fail(got.error());
  std::vector<FetchSummary> rows;
  for (const auto& m : got->messages)
    if (auto row = summary_from_fetch(m)) rows.push_back(std::move(*row));
  return rows;
}

ImapResult<std::vector<std::uint32_t>> ImapConn::search_all() {
  auto uids = session_.uid_search("ALL");
  if (!uids) return uids;
  std::sort(uids->begin(), uids->end());
  uids->erase(std::unique(uids->begin(), uids->end()), uids->end());
  return uids;
}

ImapResult<Fetched> ImapConn::fetch_summaries(const std::vector<std::uint32_t>& uids) {
  return fetch_items(uids, kSummaryItems);
}

ImapResult<Fetched> ImapConn::fetch_summaries(std::span<const std::vector<std::uint32_t>> batches) {
  std::vector<Command> commands;
  std::vector<std::uint32_t> asked;
  for (const auto& uids : batches) {
    commands.push_back(Command("UID FETCH").atom(uid_set(uids)).atom(kSummaryItems));
    asked.insert(asked.end(), uids.begin(), uids.end());
  }
  auto reply = session_.run_pipelined(commands);
  if (!reply) return std::unexpected(reply.error());
  return Fetched{merge_fetch(std::move(reply->fetch), asked), std::move(reply->buffer)};
}

ImapResult<Fetched> ImapConn::fetch_headers(std::uint32_t uidvalidity,
                                            const std::vector<std::uint32_t>& uids) {
  if (uidvalidity_ != uidvalidity) return imap_fail(ErrorKind::FolderChanged, "");
  return fetch_items(uids, "(UID RFC822.SIZE BODY.PEEK[HEADER])");
}

ImapResult<Fetched> ImapConn::fetch_bodies(std::uint32_t uidvalidity,
                                           const std::vector<std::uint32_t>& uids) {
  if (uidvalidity_ != uidvalidity) return imap_fail(ErrorKind::FolderChanged, "");
  return fetch_items(uids, "(UID RFC822.SIZE BODY.PEEK[])");
}

ImapResult<std::optional<std::uint32_t>> ImapConn::size_of(std::uint32_t uid) {
  auto got = fetch_items({uid}, "(UID RFC822.SIZE)");
  if (!got) return std::unexpected(got.error());
  if (got->messages.empty()) return std::nullopt;
  return got->messages.front().rfc822_size;
}

DeleteResult ImapConn::delete_uids(std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids) {
  if (!uidplus) return imap_fail(ErrorKind::Unsupported, kNoUidplusSet);
  if (uidvalidity_ != uidvalidity) return imap_fail(ErrorKind::FolderChanged, "");
  const std::vector<std::uint32_t> live = not_seen_gone(uids);
  if (live.empty()) return {};
  return delete_in_place(live);
}

std::vector<std::uint32_t> ImapConn::not_seen_gone(const std::vector<std::uint32_t>& uids) const {
  std::vector<std::uint32_t> live;
  for (std::uint32_t uid : uids)
    if (!seen_->contains(uid)) live.push_back(uid);
  return live;
}

ImapResult<void> ImapConn::remove_uid(FolderUid message, const std::optional<std::string>& destination) {
  if (destination && !has_move && !uidplus)
    return imap_fail(ErrorKind::Unsupported, "o servidor não suporta MOVE nem UIDPLUS");
  if (!destination && !uidplus)
    return imap_fail(ErrorKind::Unsupported,
                     "o servidor não suporta UIDPLUS: não é possível apagar só esta mensagem");
  if (uidvalidity_ != message.uidvalidity) return imap_fail(ErrorKind::FolderChanged, "");
  // No copy is made for a deletion that would be refused: it would stay beside its original.
  if (expunged_unasked_) return imap_fail(ErrorKind::ExpungedUnasked, *expunged_unasked_);
  if (seen_->contains(message.uid)) return imap_fail(ErrorKind::NotExpunged, kSeenGone);
  const std::string id = std::to_string(message.uid);
  if (destination) {
    if (has_move) {
      // Where it went as move_uids tells it: a MOVE that met it gone answers OK all the same.
      auto moved = move_uids(message.uidvalidity, {message.uid}, *destination);
      if (!moved) return std::unexpected(moved.error());
      if (!moved->front().moved) return imap_fail(ErrorKind::NotExpunged, kNotExpunged);
      return {};
    }
    auto copied = session_.run(Command("UID COPY").atom(id).quoted(*destination));
    if (!copied) return std::unexpected(copied.error());
  }
  auto deleted = delete_in_place({message.uid});
  if (!deleted && destination && took_all_asked(deleted.error(), 1)) return {};
  if (!deleted) return std::unexpected(deleted.error());
  if (deleted->empty()) return imap_fail(ErrorKind::NotExpunged, kNotExpunged);
  return {};
}

bool took_all_asked(const DeleteFailure& f, std::size_t asked) {
  return f.kind == ErrorKind::ExpungedUnasked && f.went.size() == asked;
}

DeleteResult ImapConn::delete_in_place(const std::vector<std::uint32_t>& uids) {
  if (expunged_unasked_) return imap_fail(ErrorKind::ExpungedUnasked, *expunged_unasked_);
  const std::string set = uid_set(uids);
  const std::string mark = "+FLAGS.SILENT (\\Deleted)", unmark = "-FLAGS.SILENT (\\Deleted)";
  ExpungeTracker tracker(uids);
  seen_->watch(uids);
  // One round trip: the mark; the place of each asked message, which the EXPUNGE replies name;
  // and the other messages that carry \Deleted.
  std::vector<std::optional<ImapError>> each;
  auto read = session_.run_pipelined(
      {Command("UID STORE").atom(set).atom(mark), Command("UID FETCH").atom(set).atom("(UID)"),
       Command("UID SEARCH").atom("DELETED")},
      &each);
  if (!read) return std::unexpected(DeleteFailure(read.error()));
  if (each[0]) return std::unexpected(DeleteFailure(*each[0]));
  for (std::size_t i : {1, 2})
    if (each[i]) return std::unexpected(DeleteFailure(*each[i], true));
  tracker.before(*read);
  std::vector<std::uint32_t> asked(uids);
  std::sort(asked.begin(), asked.end());
  const std::vector<std::uint32_t> all(asked);
  // The mark's replies may tell an asked message expunged, and show another under its UID after:
  // that one loses the mark and is not expunged.
  std::vector<std::uint32_t> stale;
  for (std::uint32_t uid : asked)
    if (seen_->contains(uid)) stale.push_back(uid);
  if (!stale.empty()) {
    // Left marked, the message now under that UID would go with the next expunge of any client.
    if (auto unmarked = session_.run(Command("UID STORE").atom(uid_set(stale)).atom(unmark)); !unmarked)
      return std::unexpected(DeleteFailure(unmarked.error(), true));
    std::vector<std::uint32_t> live;
    std::set_difference(asked.begin(), asked.end(), stale.begin(), stale.end(), std::back_inserter(live));
    asked = std::move(live);
    if (asked.empty()) {
      note_gone(tracker.gone_before(), true);
      return {};
    }
  }
  std::vector<std::uint32_t> others;
  for (std::uint32_t uid : read->search)
    if (!std::binary_search(all.begin(), all.end(), uid)) others.push_back(uid);
  const std::string kept = uid_set(others);
  // Those others lose the mark while the UID EXPUNGE runs, so that a server that expunges every
  // \Deleted message takes none of theirs; a correct one ends with the same marks as before. Placed
  // in the same round trip, they are the ones whose expunge shows the server's fault: any other
  // message its reply names went by another client.
  if (!others.empty()) {
    tracker.guard(others);
    std::vector<std::optional<ImapError>> unmarking;
    auto unmarked = session_.run_pipelined(
        {Command("UID STORE").atom(kept).atom(unmark), Command("UID FETCH").atom(kept).atom("(UID)")},
        &unmarking);
    const std::optional<ImapError> failed = !unmarked      ? std::optional(unmarked.error())
                                            : unmarking[0] ? unmarking[0]
                                                           : unmarking[1];
    if (failed) {
      // A refusal may come after part of the unmark was done: the marks go back all the same.
      (void)session_.run(Command("UID STORE").atom(kept).atom(mark));
      return std::unexpected(DeleteFailure(*failed, true));
    }
    tracker.before(*unmarked);
  }
  auto expunged = session_.run(Command("UID EXPUNGE").atom(uid_set(asked)));
  if (expunged) tracker.expunge(*expunged);
  if (!others.empty()) (void)session_.run(Command("UID STORE").atom(kept).atom(mark));
  // Asked but seen gone before the deletion: another client's doing.
  note_gone(tracker.gone_before(), true);
  if (!expunged) {
    note_gone(tracker.went());
    return std::unexpected(DeleteFailure(expunged.error(), true, tracker.went(), tracker.unsaid()));
  }
  if (tracker.unasked() > 0) {
    expunged_unasked_ = fmt::format(
        "o servidor apagou mensagens que não foram pedidas ({}): o seu UID EXPUNGE apaga mais do que as "
        "mensagens indicadas; nada mais é apagado nesta conta",
        tracker.unasked());
    note_gone(tracker.went());
    return std::unexpected(
        DeleteFailure(ImapError{ErrorKind::ExpungedUnasked, *expunged_unasked_, {}}, true, tracker.went()));
  }
  std::vector<std::uint32_t> went = tracker.went();
  // A server may expunge without saying so (an OK alone): what stood at the mark and is no longer
  // there went by this deletion. One the mark did not find there (no FETCH placed it) and that is
  // not there now went by another client. Unread, neither is counted.
  auto live = [&](std::vector<std::uint32_t> of) {
    std::erase_if(of,
                  [&](std::uint32_t uid) { return !std::binary_search(asked.begin(), asked.end(), uid); });
    return of;
  };
  const auto unsaid = live(tracker.unsaid()), unplaced = live(tracker.unplaced());
  if (!unsaid.empty() || !unplaced.empty()) {
    std::vector<std::uint32_t> both(unsaid);
    both.insert(both.end(), unplaced.begin(), unplaced.end());
    std::sort(both.begin(), both.end());
    auto left = still_there(both);
    if (!left) {
      // Unread, what went is not known: to be asked again.
      note_gone(went);
      return std::unexpected(DeleteFailure(left.error(), true, went, unsaid));
    }
    auto absent = [&](const std::vector<std::uint32_t>& of) {
      std::vector<std::uint32_t> out;
      for (std::uint32_t uid : of)
        if (!std::binary_search(left->begin(), left->end(), uid)) out.push_back(uid);
      return out;
    };
    for (std::uint32_t uid : absent(unsaid)) went.push_back(uid);
    std::sort(went.begin(), went.end());
    note_gone(absent(unplaced), true);
  }
  note_gone(went);
  return went;
}

ImapResult<std::vector<std::uint32_t>> ImapConn::with_message_id(std::string_view id) {
  auto found = session_.run(Command("UID SEARCH").atom("HEADER Message-ID").quoted(id));
  if (!found) return std::unexpected(found.error());
  std::vector<std::uint32_t> uids(found->search);
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

ImapResult<std::vector<std::uint32_t>> ImapConn::still_there(const std::vector<std::uint32_t>& uids) {
  auto found = session_.run(Command("UID SEARCH").atom("UID").atom(uid_set(uids)));
  if (!found) return std::unexpected(found.error());
  std::vector<std::uint32_t> there;
  for (std::uint32_t uid : found->search)
    if (std::binary_search(uids.begin(), uids.end(), uid)) there.push_back(uid);
  std::sort(there.begin(), there.end());
  there.erase(std::unique(there.begin(), there.end()), there.end());
  return there;
}

}  // namespace imap_src
