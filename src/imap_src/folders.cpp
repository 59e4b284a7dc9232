/*
 * Lists, opens and creates folders, reads the storage quota and ends the session. SELECT and
 * EXAMINE share open_folder, which records the UIDVALIDITY and decides whether the record of
 * expunged messages still applies to the folder now open. The quota is read from the typed reply
 * first and from the raw text when that gives nothing.
 */
#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

#include "imap_src/imap_conn.hpp"
#include "util/ascii.hpp"

namespace imap_src {
namespace {

// Attributes outside the table are ignored; if several match, the last one listed wins.
std::optional<std::string> special_from_attributes(const std::vector<std::string_view>& attributes) {
  static const std::array<std::pair<const char*, const char*>, 6> kinds = {{{"\\All", "all"},
                                                                            {"\\Archive", "archive"},
                                                                            {"\\Drafts", "drafts"},
                                                                            {"\\Junk", "junk"},
                                                                            {"\\Sent", "sent"},
                                                                            {"\\Trash", "trash"}}};
  std::optional<std::string> kind;
  for (auto a : attributes)
    for (const auto& [attr, name] : kinds)
      if (util::iequals_ascii(a, attr)) kind = name;
  return kind;
}

// Server counts are in units of 1024 bytes; a count too large for bytes saturates.
std::uint64_t kib_to_bytes(std::uint64_t kib) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Compared before multiplying, because an unsigned product that overflows would wrap to a small
  // number.
  return kib > max / 1024 ? max : kib * 1024;
}

// Takes the two numbers after the first "(STORAGE ", usage then limit: "(STORAGE 10 512)" gives
// 10240 and 524288 bytes. With fewer than two numbers there is no quota.
std::optional<StorageQuota> quota_from_text(std::string_view text) {
  static constexpr std::string_view marker = "(STORAGE ";
  std::size_t at = std::string_view::npos;
  // Written as a sum because text.size() - marker.size() would wrap for a text shorter than the
  // marker.
  for (std::size_t i = 0; i + marker.size() <= text.size(); ++i) {
    if (util::iequals_ascii(text.substr(i, marker.size()), marker)) {
      at = i + marker.size();
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t runs[2] = {0, 0};
  int found = 0;
  for (std::size_t i = at; i < text.size() && found < 2;) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      std::uint64_t d = static_cast<std::uint64_t>(text[i] - '0');
      // Tests whether v * 10 + d would overflow before computing it. A number too long gives up
      // the whole reading, unlike the saturation in kib_to_bytes.
      if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
      v = v * 10 + d;
      ++i;
    }
    runs[found++] = v;
  }
  // A limit of 0 counts as no quota, as in the typed reading.
  if (found < 2 || runs[1] == 0) return std::nullopt;
  return StorageQuota{kib_to_bytes(runs[0]), kib_to_bytes(runs[1])};
}

}  // namespace

std::optional<std::string> special_from_name(std::string_view name) {
  static const std::array<std::pair<const char*, const char*>, 14> names = {{
      {"trash", "trash"},
      {"lixo", "trash"},
      {"lixeira", "trash"},
      {"deleted items", "trash"},
      {"itens excluídos", "trash"},
      {"junk", "junk"},
      {"spam", "junk"},
      {"junk e-mail", "junk"},
      {"sent", "sent"},
      {"enviados", "sent"},
      {"sent items", "sent"},
      {"itens enviados", "sent"},
      {"drafts", "drafts"},
      {"rascunhos", "drafts"},
  }};
  // "Sent Items" gives "sent", but "INBOX.Sent" gives none, since no prefix is stripped.
  const std::string lower = util::ascii_lower(name);
  for (const auto& [n, kind] : names)
    if (lower == n) return std::string(kind);
  return std::nullopt;
}

util::Result<std::vector<ServerFolder>> ImapConn::folders() {
  auto reply = session_.run(Command("LIST").quoted("").atom("*"));
  if (!reply) return util::fail(reply.error());
  std::vector<ServerFolder> out;
  for (const auto& entry : reply->list) {
    bool noselect = false;
    // A \Noselect entry is only a level of the hierarchy: it cannot be selected, so it is left
    // out.
    for (auto a : entry.attributes) noselect = noselect || util::iequals_ascii(a, "\\Noselect");
    if (noselect) continue;
    ServerFolder f{std::string(entry.name), special_from_attributes(entry.attributes)};
    // The server's attribute takes precedence; the name is a guess used only without one.
    if (!f.special) f.special = special_from_name(entry.name);
    out.push_back(std::move(f));
  }
  return out;
}

ImapResult<std::uint32_t> ImapConn::open_folder(const char* verb, std::string_view mailbox) {
  // A failed SELECT or EXAMINE leaves no folder selected.
  uidvalidity_.reset();
  auto reply = session_.run(Command(verb).quoted(mailbox));
  if (!reply) return std::unexpected(reply.error());
  // 0 stands for a folder opened without a reported UIDVALIDITY; an empty optional means that no
  // folder is open.
  uidvalidity_ = reply->uidvalidity.value_or(0);
  // What was seen gone stays gone while the UIDs name the same messages: the same folder under
  // the same UIDVALIDITY.
  const bool same = gone_folder_ == std::pair(std::string(mailbox), *uidvalidity_);
  // `same` has to be worked out before gone_folder_ is overwritten, or every folder would seem to
  // be the one open before. A failed open returns earlier and leaves gone_folder_ alone, so
  // opening A, failing on B and opening A again still counts as the same folder.
  seen_->reselected(same);
  gone_folder_ = {std::string(mailbox), *uidvalidity_};
  return *uidvalidity_;
}

util::Result<std::uint32_t> ImapConn::select(std::string_view mailbox) {
  return open_folder("SELECT", mailbox);
}

util::Result<std::uint32_t> ImapConn::examine(std::string_view mailbox) {
  return open_folder("EXAMINE", mailbox);
}

ImapResult<std::uint32_t> ImapConn::select_known(std::string_view mailbox,
                                                 std::optional<std::uint32_t> known) {
  auto selected = open_folder("SELECT", mailbox);
  // An empty `known` is unequal to any value, so it fails here too. The folder stays selected and
  // uidvalidity_ stays set after this failure.
  if (selected && known != *selected) return imap_fail(ErrorKind::FolderChanged, std::string(mailbox));
  return selected;
}

std::optional<char> ImapConn::hierarchy_delimiter() {
  auto reply = session_.list("", "");
  if (!reply || reply->list.empty()) return std::nullopt;
  return reply->list.front().delimiter;
}

util::Result<void> ImapConn::ensure_folder(std::string_view name) {
  auto listed = session_.list("", name);
  if (!listed) return util::fail(listed.error());
  // The name is compared again because LIST treats * and % as wildcards, so a name holding one
  // could bring back other folders.
  for (const auto& entry : listed->list)
    if (entry.name == name) return {};
  auto created = session_.run(Command("CREATE").quoted(name));
  if (!created)
    return util::fail(
        created.error().error().context(fmt::format("não foi possível criar a pasta {}", name)));
  return {};
}

std::optional<StorageQuota> ImapConn::quota() {
  // The first STORAGE resource with a limit above 0 is taken. If there is none, even in a reply
  // that succeeded, control falls through to the raw attempt.
  if (auto reply = session_.run(Command("GETQUOTAROOT").quoted("INBOX"))) {
    for (const auto& q : reply->quotas)
      for (const auto& r : q.resources)
        if (util::iequals_ascii(r.name, "STORAGE") && r.limit != 0)
          return StorageQuota{kib_to_bytes(r.usage), kib_to_bytes(r.limit)};
  }
  // Some servers refuse the quoted name or send a reply the typed reading cannot take.
  auto raw = session_.run_raw(Command("GETQUOTAROOT").atom("INBOX"));
  if (!raw) return std::nullopt;
  return quota_from_text(*raw);
}

void ImapConn::logout() && {
  // LOGOUT is sent only on an open session and its answer is dropped; close runs either way.
  if (session_.is_open()) (void)session_.exchange(Command("LOGOUT"));
  session_.close();
}

}  // namespace imap_src
