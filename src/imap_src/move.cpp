#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "imap_src/expunge_tracker.hpp"
#include "imap_src/imap_conn.hpp"

namespace imap_src {
namespace {

// The target UID that COPYUID pairs with `uid`, walking both sets in order.
std::optional<std::uint32_t> target_of(const CopyUid& c, std::uint32_t uid) {
  std::uint64_t offset = 0;
  bool found = false;
  for (const auto& r : c.source) {
    if (uid >= r.first && uid <= r.last) {
      offset += uid - r.first;
      found = true;
      break;
    }
    offset += std::uint64_t{r.last} - r.first + 1;
  }
  if (!found) return std::nullopt;
  for (const auto& r : c.target) {
    const std::uint64_t n = std::uint64_t{r.last} - r.first + 1;
    if (offset < n) return static_cast<std::uint32_t>(r.first + offset);
    offset -= n;
  }
  return std::nullopt;
}

// Whether COPYUID pairs each UID it names with one target UID: both sets written low to high, as
// many targets as sources, every source one of the `asked` (sorted) and none twice. Any other
// answer (a reversed range, a set that also spans UIDs that did not move) would pair a UID with
// another message's copy, which a later purge would take for it.
bool pairs_up(const CopyUid& c, const std::vector<std::uint32_t>& asked) {
  if (c.uidvalidity == 0) return false;
  auto count = [](const std::vector<UidRange>& set, std::uint64_t& n) {
    n = 0;
    for (const auto& r : set) {
      if (r.first == 0 || r.first > r.last) return false;
      n += std::uint64_t{r.last} - r.first + 1;
    }
    return true;
  };
  std::uint64_t sources = 0, targets = 0;
  if (!count(c.source, sources) || !count(c.target, targets) || sources != targets || sources > asked.size())
    return false;
  std::vector<std::uint32_t> named;
  for (const auto& r : c.source)
    for (std::uint64_t uid = r.first; uid <= r.last; ++uid) named.push_back(static_cast<std::uint32_t>(uid));
  std::sort(named.begin(), named.end());
  if (std::adjacent_find(named.begin(), named.end()) != named.end()) return false;
  return std::includes(asked.begin(), asked.end(), named.begin(), named.end());
}

// What every COPYUID of one reply says together: each code checked alone as pairs_up does (one
// that fails leaves no pairing at all, as when a single code fails), then their pairs merged. A
// source that two codes pair with different targets, or a target two sources share, is left
// unpaired (`contested`): which copy is its own is not known. `valid` false: no pairing.
struct Pairing {
  bool valid = false;
  std::uint32_t uidvalidity = 0;
  std::map<std::uint32_t, std::uint32_t> to;  // source -> target
  std::set<std::uint32_t> contested;          // sources named, no target known
  bool names(std::uint32_t uid) const { return to.contains(uid) || contested.contains(uid); }
};

Pairing merged(const std::vector<CopyUid>& codes, const std::vector<std::uint32_t>& asked) {
  Pairing p;
  if (codes.empty()) return p;
  std::map<std::uint32_t, std::uint32_t> source_of;  // target -> source
  for (const CopyUid& c : codes) {
    if (!pairs_up(c, asked) || (p.valid && c.uidvalidity != p.uidvalidity)) return {};
    p.valid = true;
    p.uidvalidity = c.uidvalidity;
    for (const auto& r : c.source)
      for (std::uint64_t uid = r.first; uid <= r.last; ++uid) {
        const auto source = static_cast<std::uint32_t>(uid);
        const std::uint32_t target = *target_of(c, source);
        auto [at, fresh] = p.to.emplace(source, target);
        if (!fresh && at->second != target) p.contested.insert(source);
        auto [by, first] = source_of.emplace(target, source);
        if (!first && by->second != source) p.contested.insert({source, by->second});
      }
  }
  for (std::uint32_t uid : p.contested) p.to.erase(uid);
  return p;
}

// How many UIDs the COPYUID codes name as moved that were not asked: a server that says so ran
// more than asked.
std::uint64_t unasked_sources(const std::vector<CopyUid>& codes, const std::vector<std::uint32_t>& asked) {
  std::set<std::uint32_t> extra;
  for (const CopyUid& c : codes)
    for (const auto& r : c.source) {
      const std::uint32_t lo = std::min(r.first, r.last), hi = std::max(r.first, r.last);
      // Bounded by the asked: a range far wider than them is counted by its span alone.
      if (std::uint64_t{hi} - lo > asked.size() + 1024) return std::uint64_t{hi} - lo + 1;
      for (std::uint64_t uid = lo; uid <= hi; ++uid)
        if (!std::binary_search(asked.begin(), asked.end(), static_cast<std::uint32_t>(uid)))
          extra.insert(static_cast<std::uint32_t>(uid));
    }
  return extra.size();
}

// Reads one IMAP string (quoted, or NIL) at `at`; false when it is neither.
bool read_string(std::string_view t, std::size_t& at, std::optional<std::string>& out) {
  if (t.substr(at, 3) == "NIL" || t.substr(at, 3) == "nil") {
    at += 3;
    out.reset();
    return true;
  }
  if (at >= t.size() || t[at] != '"') return false;
  std::string s;
  for (++at; at < t.size(); ++at) {
    if (t[at] == '\\' && at + 1 < t.size()) {
      s += t[++at];
    } else if (t[at] == '"') {
      ++at;
      out = std::move(s);
      return true;
    } else {
      s += t[at];
    }
  }
  return false;
}

}  // namespace

ImapResult<Reply> ImapConn::move_tracked(std::vector<std::uint32_t>& uids, const std::string& destination,
                                         std::vector<std::uint32_t>& went, bool& sent) {
  sent = false;
  ExpungeTracker tracker(uids);
  seen_->watch(uids);
  auto placed = session_.run(Command("UID FETCH").atom(uid_set(uids)).atom("(UID)"));
  if (!placed) return placed;
  tracker.before(*placed);
  // The last reply before the MOVE may tell one of them expunged, and show another message under
  // its UID after: the UID names nothing to move any more.
  uids = not_seen_gone(uids);
  if (uids.empty()) return placed;
  sent = true;
  auto moved = session_.run(Command("UID MOVE").atom(uid_set(uids)).quoted(destination));
  if (!moved) return moved;
  tracker.expunge(*moved);
  went = tracker.went();
  // Another message its replies expunge went by another client: IMAP lets a server tell it here.
  note_gone(tracker.gone_before(), true);
  note_gone(went);
  // A COPYUID naming a message not asked shows the server moving more than asked.
  if (const auto extra = unasked_sources(moved->copy_uids, uids); extra > 0)
    expunged_unasked_ = fmt::format(
        "o servidor apagou mensagens que não foram pedidas ({}): o seu UID MOVE tira da pasta mais do que as "
        "mensagens indicadas; nada mais é movido nem apagado nesta conta",
        extra);
  return moved;
}

std::expected<Moved, MoveFailure> ImapConn::move_uid(FolderUid message, const std::string& destination) {
  auto moved = move_uids(message.uidvalidity, {message.uid}, destination);
  if (!moved) return std::unexpected(moved.error());
  // A copy the deletion left beside its original: the move did not happen.
  if (moved->front().copied)
    return std::unexpected(MoveFailure(ImapError{
        ErrorKind::NotExpunged,
        fmt::format("o servidor não apagou 1 das 1 mensagens copiadas para {}: as cópias ficam lá e estas "
                    "mensagens não contam como movidas",
                    destination),
        {}}));
  return moved->front();
}

MoveResult ImapConn::move_uids(std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids,
                               const std::string& destination) {
  if (!has_move && !uidplus)
    return imap_fail(ErrorKind::Unsupported, "o servidor não suporta MOVE nem UIDPLUS");
  if (uidvalidity_ != uidvalidity) return imap_fail(ErrorKind::FolderChanged, "");
  // A server that took what was not asked gets nothing more to move (without MOVE the originals
  // go by a deletion, and its MOVE may take more than asked).
  if (expunged_unasked_) return imap_fail(ErrorKind::ExpungedUnasked, *expunged_unasked_);
  std::vector<Moved> where(uids.size());
  // One this session saw expunged is not asked: whatever has its UID now is not the message meant.
  std::vector<std::uint32_t> asked = not_seen_gone(uids);
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  auto is_asked = [&](std::uint32_t uid) { return std::binary_search(asked.begin(), asked.end(), uid); };
  auto mark_asked = [&] {
    for (std::size_t i = 0; i < uids.size(); ++i) {
      where[i] = Moved{is_asked(uids[i]), std::nullopt};
      where[i].seen_gone = !where[i].moved && seen_->contains(uids[i]);
    }
  };
  mark_asked();
  if (asked.empty()) return where;
  std::vector<std::uint32_t> went;  // by the MOVE's EXPUNGE replies
  bool sent = true;
  auto moved = has_move ? move_tracked(asked, destination, went, sent)
                        : session_.run(Command("UID COPY").atom(uid_set(asked)).quoted(destination));
  mark_asked();  // the placement may have shown some gone
  if (!moved) {
    // Its answer lost, the command may have been carried out: the caller asks the server again.
    if (sent && answer_lost(moved.error()))
      return std::unexpected(MoveFailure(DeleteFailure(moved.error(), false, {}, asked), where));
    return std::unexpected(moved.error());
  }
  if (!sent) return where;
  const Pairing pairing = merged(moved->copy_uids, asked);
  std::vector<std::uint32_t> copied;
  for (std::size_t i = 0; i < uids.size(); ++i) {
    if (!where[i].moved) continue;
    if (!pairing.valid || pairing.contested.contains(uids[i])) {
      // A UID MOVE answers OK for a message another program took first: without a COPYUID that
      // pairs it up, only its EXPUNGE replies tell what left the folder for `destination`.
      if (has_move) where[i].moved = std::binary_search(went.begin(), went.end(), uids[i]);
      continue;
    }
    if (auto to = pairing.to.find(uids[i]); to != pairing.to.end())
      where[i].to = FolderUid{pairing.uidvalidity, to->second};
    else
      where[i].moved = false;
  }
  if (has_move) return where;
  for (std::uint32_t uid : asked)
    if (!pairing.valid || pairing.names(uid)) copied.push_back(uid);
  // The copy's reply may tell an original expunged since: copied, it is not deleted.
  const std::vector<std::uint32_t> live = not_seen_gone(copied);
  // A copy's original goes only once the copy is known to be there.
  std::vector<std::uint32_t> deleted_uids;
  if (!live.empty()) {
    auto deleted = delete_in_place(live);
    if (!deleted && !took_all_asked(deleted.error(), live.size())) {
      // The copies are made: what the deletion did is asked again, whatever stopped it.
      const DeleteFailure& f = deleted.error();
      std::vector<std::uint32_t> unsure;
      std::set_difference(copied.begin(), copied.end(), f.went.begin(), f.went.end(),
                          std::back_inserter(unsure));
      return std::unexpected(MoveFailure(DeleteFailure(f, f.marked, f.went, std::move(unsure)), where));
    }
    deleted_uids = deleted ? std::move(*deleted) : deleted.error().went;
  }
  // Each message on its own: one the deletion did not take keeps its copy in `destination`.
  for (std::size_t i = 0; i < uids.size(); ++i) {
    if (!where[i].moved || !std::binary_search(copied.begin(), copied.end(), uids[i])) continue;
    if (std::binary_search(deleted_uids.begin(), deleted_uids.end(), uids[i])) continue;
    where[i].moved = false;
    where[i].copied = true;
    where[i].elsewhere = seen_->contains(uids[i]);
  }
  return where;
}

std::optional<PersonalNamespace> ImapConn::personal_namespace() {
  auto raw = session_.run_raw(Command("NAMESPACE"));
  if (!raw) return std::nullopt;
  const std::string_view text = *raw;
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find("\r\n", line);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(line, end - line);
    line = end + 2;
    constexpr std::string_view head = "* NAMESPACE ";
    if (l.size() < head.size() || l.substr(0, head.size()) != head) continue;
    std::size_t at = head.size();
    if (l.substr(at, 2) != "((") return std::nullopt;
    at += 2;
    std::optional<std::string> prefix, delimiter;
    if (!read_string(l, at, prefix) || !prefix || at >= l.size() || l[at] != ' ') return std::nullopt;
    ++at;
    if (!read_string(l, at, delimiter)) return std::nullopt;
    PersonalNamespace ns{*prefix, std::nullopt};
    if (delimiter && delimiter->size() == 1) ns.delimiter = (*delimiter)[0];
    return ns;
  }
  return std::nullopt;
}

}  // namespace imap_src
