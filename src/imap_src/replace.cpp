#include <fmt/format.h>

#include <algorithm>

#include "imap_src/imap_conn.hpp"

namespace imap_src {
namespace {

// "05-Mar-2024 14:03:22 +0100", in the date's own offset.
std::string append_date(const ZonedTime& t) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::int64_t local = t.unix_seconds + static_cast<std::int64_t>(t.offset_minutes) * 60;
  std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  std::int64_t secs = local - days * 86400;
  // Civil date from days since 1970-01-01.
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2);
  int off = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  return fmt::format("{:02}-{}-{:04} {:02}:{:02}:{:02} {}{:02}{:02}", day, kMonths[month - 1], year,
                     secs / 3600, secs / 60 % 60, secs % 60, t.offset_minutes < 0 ? '-' : '+', off / 60,
                     off % 60);
}

// The header block of a message: everything before the first empty line.
std::string_view header_block(std::string_view raw) {
  std::size_t crlf = raw.find("\r\n\r\n"), lf = raw.find("\n\n");
  std::size_t end = std::min(crlf == std::string_view::npos ? raw.size() : crlf + 2,
                             lf == std::string_view::npos ? raw.size() : lf + 1);
  return raw.substr(0, end);
}

bool is_dropped_flag(std::string_view f) { return iequals(f, "\\Deleted") || iequals(f, "\\Recent"); }

}  // namespace

util::Result<bool> ImapConn::replace_message(std::string_view folder, std::uint32_t uid,
                                             std::string_view new_version,
                                             const std::vector<std::string>& flags,
                                             const std::optional<ZonedTime>& internal_date,
                                             std::string_view marker,
                                             const std::optional<std::string>& trash) {
  // 1. What the server must offer, and on Gmail the Trash, all checked before anything is sent:
  // a missing Trash found after the APPEND would leave two copies on the server.
  if (!uidplus && !has_move) {
    return util::fail(
        "o servidor não suporta UIDPLUS nem MOVE: não é possível remover só esta mensagem com segurança");
  }
  if (!is_gmail && !uidplus)
    return util::fail("o servidor não suporta UIDPLUS: não é possível apagar só esta mensagem");
  if (is_gmail && !trash) return util::fail("pasta Lixo do Gmail não encontrada");
  // Without a marker in the new header any candidate would "confirm" (an empty marker matches
  // every header) and the old version could go with the wrong message kept.
  if (marker.empty() || header_block(new_version).find(marker) == std::string_view::npos)
    return util::fail("a nova versão não traz o marcador no cabeçalho; a mensagem não foi alterada");

  // 2. Flags to keep.
  std::string kept;
  for (const auto& f : flags) {
    if (is_dropped_flag(f)) continue;
    if (!kept.empty()) kept += ' ';
    kept += f;
  }
  const std::string old_id = std::to_string(uid);

  // 3. Gmail labels of the old version; a failure here only means no labels.
  std::vector<std::string> labels;
  if (is_gmail) {
    if (auto got = session.uid_fetch(old_id, "(UID X-GM-LABELS)")) {
      for (const auto& m : got->fetch) {
        if (m.uid == uid && m.gm_labels) {
          for (auto l : *m.gm_labels) labels.emplace_back(l);
          break;
        }
      }
    }
  }

  // 4. The new version.
  const char* refused_append = "o servidor recusou a nova versão da mensagem; o original fica intacto";
  Command append("APPEND");
  append.quoted(folder).atom("(" + kept + ")");
  if (internal_date) append.atom("\"" + append_date(*internal_date) + "\"");
  append.literal(new_version);
  if (has_line_break(kept)) append.refuse();  // a flag text that would end the command line
  auto appended = session.run(append);
  if (!appended) return util::fail(appended.error().error().context(refused_append));

  // 5. Candidates for the new version's UID.
  std::vector<std::uint32_t> candidates;
  if (appended->append_uid) {
    for (const auto& r : appended->append_uid->uids) candidates.push_back(r.last);
  } else {
    if (auto noop = session.noop(); !noop) return util::fail(noop.error());
    auto all = session.uid_search("ALL");
    if (!all) return util::fail(all.error());
    std::sort(all->begin(), all->end());
    for (auto it = all->rbegin(); it != all->rend() && candidates.size() < 10; ++it)
      candidates.push_back(*it);
  }

  // 6. Confirm by the marker in the header.
  std::optional<std::uint32_t> new_uid;
  for (std::uint32_t c : candidates) {
    if (c == uid) continue;
    auto got = session.uid_fetch(std::to_string(c), "(UID BODY.PEEK[HEADER])");
    if (!got) continue;
    for (const auto& m : got->fetch) {
      if (m.uid != c) continue;
      const Section* header = m.section("HEADER");
      if (header && header->data && header->data->find(marker) != std::string_view::npos) new_uid = c;
      break;
    }
    if (new_uid) break;
  }
  if (!new_uid) {
    return util::fail(
        "não foi possível confirmar a nova versão no servidor; o original foi mantido (pode existir uma "
        "cópia sem "
        "anexo)");
  }

  // 7. Only now the old version goes.
  if (!is_gmail) {
    if (auto removed = remove_uid(uid, std::nullopt); !removed) return util::fail(removed.error());
    return false;
  }
  if (!labels.empty()) {
    std::string list;
    bool refused = false;
    for (const auto& l : labels) {
      if (!list.empty()) list += ' ';
      refused = refused || has_line_break(l);
      list += l.starts_with('\\') ? l : quote(l);
    }
    Command store("UID STORE");
    store.atom(std::to_string(*new_uid)).atom("+X-GM-LABELS (" + list + ")");
    if (refused) store.refuse();
    if (auto stored = session.run(store); !stored) {
      return util::fail(stored.error().error().context(
          "a nova versão ficou sem as etiquetas do Gmail; o original foi mantido"));
    }
  }
  if (auto moved = session.run(Command("UID MOVE").atom(old_id).quoted(*trash)); !moved) {
    return util::fail(moved.error());
  }
  return true;
}

}  // namespace imap_src
