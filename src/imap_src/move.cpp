#include <fmt/format.h>

#include <algorithm>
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

ImapResult<Reply> ImapConn::move_tracked(const std::vector<std::uint32_t>& uids,
                                         const std::string& destination, std::vector<std::uint32_t>& went) {
  const std::string set = uid_set(uids);
  ExpungeTracker tracker(uids);
  auto placed = session_.run(Command("UID FETCH").atom(set).atom("(UID)"));
  if (!placed) return placed;
  tracker.before(*placed);
  auto moved = session_.run(Command("UID MOVE").atom(set).quoted(destination));
  if (!moved) return moved;
  tracker.expunge(*moved);
  went = tracker.went();
  if (tracker.unasked() > 0)
    expunged_unasked_ = fmt::format(
        "o servidor apagou mensagens que não foram pedidas ({}): o seu UID MOVE tira da pasta mais do que as "
        "mensagens indicadas; nada mais é movido nem apagado nesta conta",
        tracker.unasked());
  return moved;
}

ImapResult<Moved> ImapConn::move_uid(FolderUid message, const std::string& destination) {
  auto moved = move_uids(message.uidvalidity, {message.uid}, destination);
  if (!moved) return std::unexpected(moved.error());
  return moved->front();
}

ImapResult<std::vector<Moved>> ImapConn::move_uids(std::uint32_t uidvalidity,
                                                   const std::vector<std::uint32_t>& uids,
                                                   const std::string& destination) {
  if (!has_move && !uidplus)
    return imap_fail(ErrorKind::Unsupported, "o servidor não suporta MOVE nem UIDPLUS");
  if (uidvalidity_ != uidvalidity) return imap_fail(ErrorKind::FolderChanged, "");
  // A server that took what was not asked gets nothing more to move (without MOVE the originals
  // go by a deletion, and its MOVE may take more than asked).
  if (expunged_unasked_) return imap_fail(ErrorKind::ExpungedUnasked, *expunged_unasked_);
  std::vector<Moved> where(uids.size());
  if (uids.empty()) return where;
  std::vector<std::uint32_t> asked(uids);
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  std::vector<std::uint32_t> went;  // by the MOVE's EXPUNGE replies
  auto moved = has_move ? move_tracked(asked, destination, went)
                        : session_.run(Command("UID COPY").atom(uid_set(uids)).quoted(destination));
  if (!moved) return std::unexpected(moved.error());
  const bool paired = moved->copy_uid && pairs_up(*moved->copy_uid, asked);
  std::vector<std::uint32_t> copied;
  for (std::size_t i = 0; i < uids.size(); ++i) {
    if (!paired) {
      // A UID MOVE answers OK for a message another program took first: without a COPYUID that
      // pairs up, only its EXPUNGE replies tell what left the folder for `destination`.
      if (has_move) where[i].moved = std::binary_search(went.begin(), went.end(), uids[i]);
      continue;
    }
    if (auto uid = target_of(*moved->copy_uid, uids[i]))
      where[i].to = FolderUid{moved->copy_uid->uidvalidity, *uid};
    else
      where[i].moved = false;
  }
  for (std::uint32_t uid : asked)
    if (!paired || target_of(*moved->copy_uid, uid)) copied.push_back(uid);
  // A copy's original goes only once the copy is known to be there.
  if (!has_move && !copied.empty()) {
    auto deleted = delete_in_place(copied);
    if (!deleted && !took_all_asked(deleted.error(), copied.size())) return std::unexpected(deleted.error());
    // One copied but still here (or taken by another program) did not move: none is counted.
    if (deleted && deleted->size() != copied.size()) {
      return imap_fail(ErrorKind::NotExpunged,
                       fmt::format("o servidor não apagou {} das {} mensagens copiadas para {}: as cópias "
                                   "ficam lá e estas mensagens não contam como movidas",
                                   copied.size() - deleted->size(), copied.size(), destination));
    }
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
