#pragma once
// One signed-in IMAP session and the mailbox operations the program needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/records.hpp"
#include "imap_src/reply.hpp"
#include "imap_src/session.hpp"
#include "imap_src/tls_stream.hpp"
#include "util/error.hpp"

namespace imap_src {

// The credential of a sign-in, borrowed for the call.
struct ImapAuth {
  struct Password {
    std::string password;  // sent with LOGIN
  };
  struct XOAuth2 {
    std::string token;  // an OAuth 2 access token, sent with AUTHENTICATE XOAUTH2
  };
  ImapAuth(Password p) : value(std::move(p)) {}
  ImapAuth(XOAuth2 t) : value(std::move(t)) {}
  std::variant<Password, XOAuth2> value;
};

struct ServerFolder {
  std::string name;                    // raw, as listed
  std::optional<std::string> special;  // "all", "archive", "drafts", "junk", "sent", "trash"
  bool operator==(const ServerFolder&) const = default;
};

struct RawMessage {
  std::string raw;
  std::vector<std::string> flags;
  std::optional<ZonedTime> internal_date;
};

// Storage quota in bytes.
struct StorageQuota {
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
  bool operator==(const StorageQuota&) const = default;
};

class ImapConn {
 public:
  ImapConn(Session s, bool uidplus_, bool has_move_, bool is_gmail_)
      : session(std::move(s)), uidplus(uidplus_), has_move(has_move_), is_gmail(is_gmail_) {}

  Session session;
  bool uidplus = false;   // announced UIDPLUS
  bool has_move = false;  // announced MOVE
  bool is_gmail = false;  // announced X-GM-EXT-1

  // Folders and selection.
  util::Result<std::vector<ServerFolder>> folders();
  util::Result<std::uint32_t> select(std::string_view mailbox);   // UIDVALIDITY, 0 when none
  util::Result<std::uint32_t> examine(std::string_view mailbox);  // read-only
  util::Result<void> ensure_folder(std::string_view name);
  std::optional<StorageQuota> quota();  // never an error
  void logout() &&;                     // consumes the session; every outcome ignored

  // Messages of the selected folder.
  util::Result<RawMessage> fetch_raw(std::uint32_t uid);
  util::Result<std::vector<db::MessageRow>> fetch_light(const std::vector<std::uint32_t>& uids);
  util::Result<void> remove_uid(std::uint32_t uid, const std::optional<std::string>& destination);

  // Replaces message `uid` of `folder` (selected) by `new_version`, which carries `marker` in
  // its header; the old version is removed only after the new one is confirmed. true: the old
  // version went to the Gmail Trash `trash`; false: it was deleted in place.
  util::Result<bool> replace_message(std::string_view folder, std::uint32_t uid, std::string_view new_version,
                                     const std::vector<std::string>& flags,
                                     const std::optional<ZonedTime>& internal_date, std::string_view marker,
                                     const std::optional<std::string>& trash);
};

// Connects over implicit TLS, reads the greeting, signs in and reads the capabilities. One
// attempt, no retry; on failure nothing stays open. `timeouts` exist for tests.
util::Result<ImapConn> connect_with(const std::string& host, std::uint16_t port, const std::string& user,
                                    const ImapAuth& auth, TlsTimeouts timeouts = {});

// The hint added to a refused LOGIN, chosen from the host.
std::string login_hint(std::string_view host);

// A UID list as a compact sequence set: sorted, no repeats, runs as "first:last", joined by ",".
std::string uid_set(std::vector<std::uint32_t> uids);

// The kind of a folder without special-use attributes, from its whole name (ASCII lower-cased).
std::optional<std::string> special_from_name(std::string_view name);

}  // namespace imap_src
