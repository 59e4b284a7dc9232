#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <map>

#include "imap_src/imap_conn.hpp"
#include "mime_ops/header_block.hpp"
#include "util/ascii.hpp"
#include "util/civil_date.hpp"

namespace imap_src {
namespace {

// "05-Mar-2024 14:03:22 +0100", in the date's own offset.
std::string append_date(const ZonedTime& t) {
  const std::int64_t local = t.unix_seconds + static_cast<std::int64_t>(t.offset_minutes) * 60;
  const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const std::int64_t secs = local - days * 86400;
  const util::CivilDate date = util::civil_from_days(days);
  const int off = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  return fmt::format("{:02}-{}-{:04} {:02}:{:02}:{:02} {}{:02}{:02}", date.day,
                     util::month_abbreviation(date.month), date.year, secs / 3600, secs / 60 % 60, secs % 60,
                     t.offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
}

bool is_dropped_flag(std::string_view f) {
  return util::iequals_ascii(f, "\\Deleted") || util::iequals_ascii(f, "\\Recent");
}

// A refusal by the server: the command was surely not carried out. Any other failure of a sent
// command (connection lost, BYE, an unreadable reply) leaves its outcome unknown.
bool refused(const ImapError& e) { return e.kind == ErrorKind::No || e.kind == ErrorKind::Bad; }

// The 10 highest of `uids`, highest first: where a message just added sits.
std::vector<std::uint32_t> newest(std::vector<std::uint32_t> uids) {
  std::sort(uids.begin(), uids.end(), std::greater<>());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (uids.size() > 10) uids.resize(10);
  return uids;
}

enum class Marked { any, undeleted };

// The candidates, other than `old`, whose header carries `marker` (with `undeleted`, only those
// that carry no \Deleted either), read in one fetch.
ImapResult<std::vector<std::uint32_t>> marked_copies(Session& session, std::vector<std::uint32_t> candidates,
                                                     std::uint32_t old, std::string_view marker,
                                                     Marked which = Marked::any) {
  std::erase(candidates, old);
  std::vector<std::uint32_t> found;
  if (candidates.empty()) return found;
  auto got = session.uid_fetch(uid_set(candidates), which == Marked::any ? "(UID BODY.PEEK[HEADER])"
                                                                         : "(UID FLAGS BODY.PEEK[HEADER])");
  if (!got) return std::unexpected(got.error());
  for (const FetchMessage& m : merge_fetch(std::move(got->fetch), candidates)) {
    if (which == Marked::undeleted && (!m.flags || m.has_flag("\\Deleted"))) continue;
    const Section* header = m.section("HEADER");
    if (header && header->data && header->data->find(marker) != std::string_view::npos)
      found.push_back(*m.uid);
  }
  return found;
}

}  // namespace

ImapResult<std::vector<std::uint32_t>> ImapConn::holds(std::uint32_t uidvalidity,
                                                       const std::vector<Head>& heads, const HeldTest& test) {
  if (uidvalidity_ != uidvalidity) return imap_fail(ErrorKind::FolderChanged, "");
  std::vector<std::uint32_t> held;
  // One fetch per length bucket (a power of two, from 64 bytes), all sent at once: each message's
  // first bytes at most twice as many as its header block.
  std::map<std::uint32_t, std::vector<std::uint32_t>> by_bucket;
  std::map<std::uint32_t, std::uint32_t> length_of;
  for (const Head& h : heads) {
    if (seen_->contains(h.uid)) continue;
    by_bucket[std::bit_ceil(std::max<std::uint32_t>(h.length, 64))].push_back(h.uid);
    length_of[h.uid] = h.length;
  }
  if (by_bucket.empty()) return held;
  std::vector<Command> commands;
  std::vector<std::uint32_t> asked;
  for (const auto& [bucket, uids] : by_bucket) seen_->watch(uids);
  for (const auto& [bucket, uids] : by_bucket) {
    commands.push_back(Command("UID FETCH")
                           .atom(uid_set(uids))
                           .atom(fmt::format("(UID RFC822.SIZE BODY.PEEK[]<0.{}>)", bucket)));
    asked.insert(asked.end(), uids.begin(), uids.end());
  }
  auto reply = session_.run_pipelined(commands);
  if (!reply) return std::unexpected(reply.error());
  for (const FetchMessage& m : merge_fetch(std::move(reply->fetch), asked)) {
    const Section* head = m.section("");
    if (!m.uid || !m.rfc822_size || !head || !head->data || head->origin.value_or(0) != 0) continue;
    const std::uint32_t n = length_of.at(*m.uid);
    if (head->data->size() < n || seen_->contains(*m.uid)) continue;
    if (test(*m.uid, *m.rfc822_size, head->data->substr(0, n))) held.push_back(*m.uid);
  }
  return held;
}

ImapResult<bool> ImapConn::holds(FolderUid message, std::string_view raw) {
  const std::string_view head = mime_ops::header_block(raw);
  auto held = holds(
      message.uidvalidity, {{message.uid, static_cast<std::uint32_t>(head.size())}},
      [&](std::uint32_t, std::uint32_t size, std::string_view h) { return size == raw.size() && h == head; });
  if (!held) return std::unexpected(held.error());
  return !held->empty();
}

ImapResult<std::optional<std::string>> ImapConn::stored_bytes(std::uint32_t uid) {
  auto got = fetch_items({uid}, "(UID RFC822.SIZE BODY.PEEK[])");
  if (!got) return std::unexpected(got.error());
  if (got->messages.empty()) return std::nullopt;
  const FetchMessage& m = got->messages.front();
  const Section* whole = m.section("");
  // A body that is not as long as the size the server gives for it is not the message whole.
  if (!m.rfc822_size || !whole || !whole->data || whole->data->size() != *m.rfc822_size) return std::nullopt;
  return got->buffer->take(*whole->data);
}

ReplaceResult ImapConn::replace_message(const Replacement& r) {
  // Until the APPEND's literal goes out nothing can have been stored; from then on a copy carrying
  // `marker` may be on the server, and each failure says so and names what the server holds.
  std::string marker(r.marker);
  auto unchanged = [](util::Error e) { return std::unexpected(ReplaceFailure{std::move(e), false, {}}); };
  auto copy_left = [&](util::Error e) { return std::unexpected(ReplaceFailure{std::move(e), true, marker}); };
  auto copy_left_after = [&](const ImapError& e, std::string what) {
    return copy_left(e.error().context(what));
  };
  // Two copies carrying one marker: either may be a damaged one, or another program's duplicate.
  auto two_copies = [&](const std::vector<std::uint32_t>& uids) {
    return fmt::format(
        "há {} mensagens com o marcador {} no servidor (UIDs {}): não tomei nenhuma como a nova versão; o "
        "original fica intacto",
        uids.size(), marker, uid_set(uids));
  };

  // 1. What the path that will run needs, checked before anything is sent: found missing after
  // the APPEND, it would leave two versions on the server. Not Gmail: UIDPLUS, to delete the old
  // version in place; Gmail: MOVE and the Trash, to move it there.
  if (!uidplus && !has_move) {
    return unchanged(util::Error(
        "o servidor não suporta UIDPLUS nem MOVE: não é possível remover só esta mensagem com segurança"));
  }
  if (!is_gmail && !uidplus)
    return unchanged(util::Error("o servidor não suporta UIDPLUS: não é possível apagar só esta mensagem"));
  if (is_gmail && !has_move)
    return unchanged(
        util::Error("o servidor não suporta MOVE: não é possível mover o original para o Lixo do Gmail"));
  if (is_gmail && !r.trash) return unchanged(util::Error("pasta Lixo do Gmail não encontrada"));
  // Nothing more is moved or deleted once the server took what was not asked (on Gmail the old
  // version goes by a move).
  if (expunged_unasked_) return unchanged(util::Error(*expunged_unasked_));
  // The old UID names the old version only within the UIDVALIDITY it was read under.
  if (uidvalidity_ != r.old.uidvalidity) return unchanged(util::Error(kFolderChanged));
  // Without a marker in the new header any candidate would "confirm" (an empty marker matches
  // every header) and the old version could go with the wrong message kept.
  if (marker.empty() || mime_ops::header_block(r.new_version).find(marker) == std::string_view::npos) {
    return unchanged(
        util::Error("a nova versão não traz o marcador no cabeçalho; a mensagem não foi alterada"));
  }
  // The old version's bytes prove, before it goes, that its UID still holds it.
  if (r.old_version.empty())
    return unchanged(
        util::Error("sem os bytes lidos do original não é possível provar o que se apaga; a "
                    "mensagem não foi alterada"));
  if (r.earlier_marker && r.earlier_marker->empty())
    return unchanged(util::Error("o marcador da tentativa anterior está vazio; a mensagem não foi alterada"));

  // 2. Flags to keep.
  std::string kept;
  for (const auto& f : r.flags) {
    if (is_dropped_flag(f)) continue;
    if (!kept.empty()) kept += ' ';
    kept += f;
  }
  const std::uint32_t uid = r.old.uid;
  const std::string old_id = std::to_string(uid);

  // 3. Gmail labels of the old version. Unread, they would be lost: the new version would carry
  // only the folder's own, and the old one leaves every label view when it goes to the Trash. No
  // answer for the UID at all: the old version is no longer in the folder, it has none to keep.
  std::vector<std::string> labels;
  if (is_gmail) {
    const std::string unread =
        "não foi possível ler as etiquetas do Gmail da mensagem; a mensagem não foi alterada";
    auto got = session_.uid_fetch(old_id, "(UID X-GM-LABELS)");
    if (!got) return unchanged(got.error().error().context(unread));
    const std::uint32_t asked[] = {uid};
    auto merged = merge_fetch(std::move(got->fetch), asked);
    if (!merged.empty()) {
      if (!merged.front().gm_labels) return unchanged(util::Error(unread));
      for (auto l : *merged.front().gm_labels) labels.emplace_back(l);
    }
  }

  // 4. An earlier attempt's copy, when one may exist, stands for the new version.
  std::optional<std::uint32_t> new_uid;
  if (r.earlier_marker) {
    marker = *r.earlier_marker;
    const std::string search_failed = fmt::format(
        "não foi possível procurar a cópia da tentativa anterior (marcador {}); nada foi alterado nesta "
        "tentativa",
        marker);
    auto hits = session_.run(Command("UID SEARCH").atom("HEADER X-Molvara-Stripped").quoted(marker));
    if (!hits && !refused(hits.error())) return copy_left_after(hits.error(), search_failed);
    std::vector<std::uint32_t> found;
    if (hits) found = std::move(hits->search);
    if (found.empty()) {
      // A server that refuses or does not index this header search: the copy would be among the
      // newest messages.
      auto all = session_.uid_search("ALL");
      if (!all) return copy_left_after(all.error(), search_failed);
      found = std::move(*all);
    }
    // A copy someone has marked \Deleted since would go at the next expunge, after the old version.
    auto copies = marked_copies(session_, newest(std::move(found)), uid, marker, Marked::undeleted);
    if (!copies) return copy_left_after(copies.error(), search_failed);
    if (copies->size() > 1) return copy_left(util::Error(two_copies(*copies)));
    if (copies->size() == 1) {
      // Taken for the new version, a copy that is not it byte for byte (other parts cut, or
      // stored damaged) would leave a part reported as removed still whole, one not asked for
      // gone, or a damaged text: it stays beside the untouched original.
      auto copy = stored_bytes(copies->front());
      if (!copy) return copy_left_after(copy.error(), search_failed);
      if (!*copy || !(r.same_version ? r.same_version(**copy) : **copy == r.new_version)) {
        return copy_left(util::Error(fmt::format(
            "a cópia deixada por uma tentativa anterior (marcador {}) não é a nova versão deste pedido "
            "(remove outros anexos ou o servidor alterou-a): apague essa cópia ou peça os mesmos anexos; o "
            "original fica intacto",
            marker)));
      }
      new_uid = copies->front();
    }
    if (!new_uid) marker = r.marker;
  }

  // 5. Otherwise the new version is added.
  if (!new_uid) {
    Command append("APPEND");
    append.quoted(r.folder).atom("(" + kept + ")");
    if (r.internal_date) append.atom("\"" + append_date(*r.internal_date) + "\"");
    append.literal(r.new_version);
    if (has_line_break(kept)) append.refuse();  // a flag text that would end the command line
    auto appended = session_.run(append);
    if (!appended) {
      const ImapError& e = appended.error();
      if (refused(e) || e.kind == ErrorKind::RefusedContinuation) {
        return unchanged(
            e.error().context("o servidor recusou a nova versão da mensagem; o original fica intacto"));
      }
      if (session_.literals_begun() == 0)
        return unchanged(e.error().context("não foi possível enviar a nova versão; o original fica intacto"));
      const bool dropped = e.kind == ErrorKind::ConnectionLost || e.kind == ErrorKind::Bye;
      return copy_left_after(
          e, fmt::format(
                 "{}: pode existir no servidor uma cópia sem anexo (marcador {}); o original fica intacto",
                 dropped ? "a ligação caiu durante o envio da nova versão"
                         : "a resposta do servidor ao envio da nova versão é ilegível",
                 marker));
    }

    // 6. Candidates for the new version's UID, confirmed by the marker in the header.
    std::vector<std::uint32_t> candidates;
    if (appended->append_uid) {
      if (appended->append_uid->uidvalidity != r.old.uidvalidity) {
        return copy_left(util::Error(
            fmt::format("{}; ficou no servidor uma cópia sem anexo (marcador {}) e o original fica intacto",
                        kFolderChanged, marker)));
      }
      for (const auto& range : appended->append_uid->uids) candidates.push_back(range.last);
    } else {
      const std::string listing_failed = fmt::format(
          "não foi possível procurar a nova versão no servidor; ficou no servidor uma cópia sem anexo "
          "(marcador {}) e o original fica intacto",
          marker);
      if (auto noop = session_.noop(); !noop) return copy_left_after(noop.error(), listing_failed);
      auto all = session_.uid_search("ALL");
      if (!all) return copy_left_after(all.error(), listing_failed);
      candidates = newest(std::move(*all));
    }
    auto copies = marked_copies(session_, std::move(candidates), uid, marker);
    if (!copies || copies->empty()) {
      return copy_left(util::Error(
          "não foi possível confirmar a nova versão no servidor; o original foi mantido (pode existir uma "
          "cópia sem anexo)"));
    }
    if (copies->size() > 1) return copy_left(util::Error(two_copies(*copies)));
    new_uid = copies->front();

    // 7. What the server stored must be the new version byte for byte: one that rewrote its line
    // ends, dropped bytes or cut it short holds a damaged text that the old version cannot give way
    // to. That copy is removed once it is shown to be the one just read.
    auto stored = stored_bytes(*new_uid);
    if (!stored) {
      return copy_left_after(
          stored.error(),
          fmt::format(
              "não foi possível ler a nova versão guardada no servidor (marcador {}); o original fica "
              "intacto",
              marker));
    }
    if (!*stored || **stored != r.new_version) {
      const std::string what =
          *stored ? fmt::format("o servidor guardou a nova versão alterada ({} bytes em vez de {})",
                                (*stored)->size(), r.new_version.size())
                  : std::string("o servidor não devolveu a nova versão inteira");
      if (*stored && uidplus) {
        const FolderUid copy{r.old.uidvalidity, *new_uid};
        auto proven = holds(copy, **stored);
        if (proven && *proven) {
          auto removed = delete_in_place({*new_uid});
          if (removed && !removed->empty())
            return unchanged(util::Error(what + "; apaguei essa cópia e o original fica intacto"));
        }
      }
      return copy_left(util::Error(fmt::format(
          "{}; a cópia ficou no servidor (marcador {}) e o original fica intacto", what, marker)));
    }
  }

  // 8. The old UID must still hold the message that was read: a server that gave it to another
  // message since would have that one removed in its place, with no copy of it anywhere. Once this
  // session saw the original expunged, nothing under its UID is.
  auto seen_gone = [&] {
    return copy_left(
        util::Error(fmt::format("{}; a nova versão está no servidor (marcador {})", kSeenGone, marker)));
  };
  if (seen_->contains(uid)) return seen_gone();
  {
    auto proven = holds(r.old, r.old_version);
    if (!proven) {
      return copy_left_after(
          proven.error(),
          fmt::format("não foi possível confirmar que o original ainda é a mensagem lida; não o apaguei e a "
                      "nova versão está no servidor (marcador {})",
                      marker));
    }
    if (!*proven && seen_->contains(uid)) return seen_gone();  // told in the proof's own reply
    if (!*proven) {
      return copy_left(util::Error(fmt::format(
          "o original no servidor já não é a mensagem lida (o UID {} não a guarda); não o apaguei, nada foi "
          "libertado e a nova versão está no servidor (marcador {})",
          uid, marker)));
    }
  }

  // 9. Only now the old version goes.
  if (!is_gmail) {
    auto deleted = delete_in_place({uid});
    // A server that took more than asked took the original too: the replacement stands (and the
    // session deletes nothing more).
    if (!deleted && !took_all_asked(deleted.error(), 1)) {
      const DeleteFailure& f = deleted.error();
      // A refusal is an answer; a lost answer leaves the step's outcome unknown.
      const char* original = !f.went.empty() ? "foi apagado"
                             : !f.marked ? (refused(f) ? "fica intacto" : "pode ter ficado marcado \\Deleted")
                                         : (refused(f) ? "ficou marcado \\Deleted"
                                                       : "ficou marcado \\Deleted ou já foi apagado");
      auto failed = copy_left_after(
          f, fmt::format("não foi possível apagar o original; a nova versão está no servidor (marcador {}) "
                         "e o original {}",
                         marker, original));
      // A lost answer leaves the deletion to be looked for again by the caller.
      if (answer_lost(f)) {
        failed.error().lost = f.message();
        failed.error().old_went = !f.went.empty();
        failed.error().old_unsure = std::find(f.unsure.begin(), f.unsure.end(), uid) != f.unsure.end();
      }
      return failed;
    }
    // Not expunged by this deletion: still there, or taken by another program, and freed nothing.
    if (deleted && deleted->empty()) {
      return copy_left(util::Error(fmt::format(
          "o servidor não apagou o original (outro programa pode tê-lo movido ou apagado antes); a nova "
          "versão está no servidor (marcador {}) e nada foi libertado",
          marker)));
    }
    return false;
  }
  if (!labels.empty()) {
    std::string list;
    bool refused_label = false;
    for (const auto& l : labels) {
      if (!list.empty()) list += ' ';
      refused_label = refused_label || has_line_break(l);
      list += l.starts_with('\\') ? l : quote(l);
    }
    Command store("UID STORE");
    store.atom(std::to_string(*new_uid)).atom("+X-GM-LABELS (" + list + ")");
    if (refused_label) store.refuse();
    if (auto stored = session_.run(store); !stored)
      return copy_left_after(stored.error(),
                             "a nova versão ficou sem as etiquetas do Gmail; o original foi mantido");
  }
  // A UID MOVE answers OK for a message another program took first: only what move_uids tells
  // went counts as in the Trash.
  auto moved = move_uids(r.old.uidvalidity, {uid}, *r.trash);
  if (!moved) {
    return copy_left_after(
        moved.error(),
        fmt::format("não foi possível mover o original para o Lixo do Gmail; a nova versão está no "
                    "servidor (marcador {}) e o original {}",
                    marker, refused(moved.error()) ? "fica na pasta" : "pode ter ficado na pasta"));
  }
  if (!moved->front().moved) {
    return copy_left(util::Error(fmt::format(
        "o servidor não moveu o original para o Lixo do Gmail (outro programa pode tê-lo movido ou apagado "
        "antes); a nova versão está no servidor (marcador {}) e nada foi para o Lixo",
        marker)));
  }
  return true;
}

}  // namespace imap_src
