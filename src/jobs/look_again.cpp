#include "jobs/look_again.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "jobs/write_verified.hpp"
#include "mime_ops/header_block.hpp"

namespace jobs {

std::optional<std::vector<std::uint32_t>> gone_from(imap_src::ImapConn& conn, std::uint32_t uidvalidity,
                                                    const std::vector<std::uint32_t>& uids) {
  if (conn.uidvalidity() != uidvalidity) return std::nullopt;
  auto there = conn.still_there(uids);
  if (!there) return std::nullopt;
  std::vector<std::uint32_t> gone;
  std::set_difference(uids.begin(), uids.end(), there->begin(), there->end(), std::back_inserter(gone));
  return gone;
}

std::optional<std::vector<std::uint32_t>> gone_from(imap_src::ImapConn& conn, const std::string& folder,
                                                    std::uint32_t uidvalidity,
                                                    const std::vector<std::uint32_t>& uids) {
  if (!conn.examine(folder)) return std::nullopt;
  return gone_from(conn, uidvalidity, uids);
}

std::optional<std::vector<std::uint32_t>> gone_on_new_session(const accounts::AccountSignIn& sign_in,
                                                              const std::string& folder,
                                                              std::uint32_t uidvalidity,
                                                              const std::vector<std::uint32_t>& uids) {
  auto fresh = sign_in.open();
  if (!fresh) return std::nullopt;
  auto gone = gone_from(*fresh, folder, uidvalidity, uids);
  std::move(*fresh).logout();
  return gone;
}

CopyPrint copy_print(std::string_view raw) {
  const std::string_view head = mime_ops::header_block(raw);
  return {raw.size(), static_cast<std::uint32_t>(head.size()), sha256_hex(head)};
}

bool deletion_lost(const imap_src::MoveFailure& f) {
  return !f.where.empty() && (!f.went.empty() || !f.unsure.empty());
}

namespace {

// What a new session finds: of the UIDs that stood marked, those gone from `folder` (added to
// `gone`); of the destination UIDs the COPYUID gave, those that do not hold the copy printed.
void look_on_new_session(const accounts::AccountSignIn& sign_in, const std::string& folder,
                         std::uint32_t uidvalidity, const std::string& destination,
                         const std::vector<std::optional<CopyPrint>>& prints,
                         const imap_src::MoveFailure& lost, std::set<std::uint32_t>& gone,
                         std::set<std::uint32_t>& not_there) {
  auto fresh = sign_in.open();
  if (!fresh) return;
  std::vector<std::uint32_t> unsure(lost.unsure);
  std::sort(unsure.begin(), unsure.end());
  if (!unsure.empty())
    if (auto now = gone_from(*fresh, folder, uidvalidity, unsure)) gone.insert(now->begin(), now->end());
  // Each copy where the COPYUID put it, proven as the move proves what it moves.
  std::vector<imap_src::ImapConn::Head> heads;
  std::map<std::uint32_t, const CopyPrint*> print_of;  // by destination UID
  auto there = fresh->examine(destination);
  for (std::size_t i = 0; i < prints.size(); ++i)
    if (const auto& to = lost.where[i].to; there && to && prints[i] && to->uidvalidity == *there) {
      heads.push_back({to->uid, prints[i]->length});
      print_of[to->uid] = &*prints[i];
    }
  if (!heads.empty())
    if (auto held =
            fresh->holds(*there, heads, [&](std::uint32_t uid, std::uint32_t size, std::string_view head) {
              const CopyPrint& p = *print_of.at(uid);
              return size == p.size && sha256_hex(head) == p.sha256;
            }))
      for (const auto& [uid, p] : print_of)
        if (std::find(held->begin(), held->end(), uid) == held->end()) not_there.insert(uid);
  std::move(*fresh).logout();
}

}  // namespace

std::vector<LookedMove> look_again_at_move(const accounts::AccountSignIn* sign_in, const std::string& folder,
                                           std::uint32_t uidvalidity, const std::string& destination,
                                           const std::vector<std::uint32_t>& uids,
                                           const std::vector<std::optional<CopyPrint>>& prints,
                                           const imap_src::MoveFailure& lost) {
  std::vector<LookedMove> found(uids.size());
  // Not the move asked: nothing known.
  if (lost.where.size() != uids.size() || prints.size() != uids.size()) return found;
  std::set<std::uint32_t> gone(lost.went.begin(), lost.went.end());
  std::set<std::uint32_t> not_there;
  if (sign_in) look_on_new_session(*sign_in, folder, uidvalidity, destination, prints, lost, gone, not_there);
  for (std::size_t i = 0; i < uids.size(); ++i) {
    // Copied (the COPYUID named it, or named none) and gone from its folder since.
    if (!lost.where[i].moved || !gone.contains(uids[i])) continue;
    const auto& to = lost.where[i].to;
    if (to && not_there.contains(to->uid))
      found[i].found = LookedMove::Found::Unproven;
    else
      found[i] = {LookedMove::Found::Moved, to};
  }
  return found;
}

std::string moved_once_seen(std::string_view destination, std::string_view lost) {
  return fmt::format(
      "a ligação caiu ao apagar o original copiado para {}; visto de novo, já não está na pasta e conta como "
      "movido: {}",
      destination, lost);
}

std::string copy_not_where_said(std::string_view backup) {
  return fmt::format(
      "a ligação caiu ao apagar o original, que já saiu da pasta, mas a sua cópia no Lixo não está onde o "
      "servidor disse: não conta como movida; fica registada para a limpeza do Lixo, que só apaga a cópia "
      "igual à guardada em {}",
      backup);
}

}  // namespace jobs
