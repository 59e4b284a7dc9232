#pragma once
// One signed-in IMAP session and the mailbox operations the program needs.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "imap_src/fetch_merge.hpp"
#include "imap_src/fetch_summary.hpp"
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

// A message of the selected folder: its UID and the UIDVALIDITY that UID belongs to (the one
// recorded with it when the folder was read). Destructive steps refuse to act when the folder
// now has another: the same UID may name another message.
struct FolderUid {
  std::uint32_t uidvalidity = 0;
  std::uint32_t uid = 0;
};

// A replacement of one message by a new version of it (see ImapConn::replace_message).
struct Replacement {
  std::string_view folder{};                 // raw name of the folder that holds it, selected
  FolderUid old{};                           // the old version
  std::string_view new_version{};            // the complete new message; `marker` in its header
  std::vector<std::string> flags{};          // the old version's, as fetch_raw gave them
  std::optional<ZonedTime> internal_date{};  // the old version's, as fetch_raw gave it
  std::string_view marker{};                 // in the header of the new version and of no other message
  std::optional<std::string> trash{};        // raw name of the Gmail Trash (needed on Gmail only)
  // The marker of an earlier attempt that failed with copy_may_exist: a copy carrying it is
  // taken as the new version, so that no second one is appended.
  std::optional<std::string> earlier_marker{};
};

// Why a replacement stopped. Once the new version may have been stored, the text says what the
// server holds; `copy_may_exist` says it without the text.
struct ReplaceFailure {
  util::Error error{};
  bool copy_may_exist = false;  // a new version carrying `marker` may be in the folder
  std::string marker{};         // to pass as Replacement::earlier_marker on the next attempt
};

// true: the old version went to the Gmail Trash; false: it was deleted in place.
using ReplaceResult = std::expected<bool, ReplaceFailure>;

// The personal namespace a server announces (NAMESPACE): where the user's folders live.
struct PersonalNamespace {
  std::string prefix;              // e.g. "INBOX." ("" for the top level)
  std::optional<char> delimiter;   // NIL: none
  bool operator==(const PersonalNamespace&) const = default;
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

  // Folders and selection. Both keep the folder's UIDVALIDITY for the destructive steps below.
  util::Result<std::vector<ServerFolder>> folders();
  util::Result<std::uint32_t> select(std::string_view mailbox);   // UIDVALIDITY, 0 when none
  util::Result<std::uint32_t> examine(std::string_view mailbox);  // read-only
  // What the last SELECT or EXAMINE reported; none before one, or after one that failed.
  std::optional<std::uint32_t> uidvalidity() const { return uidvalidity_; }
  util::Result<void> ensure_folder(std::string_view name);
  std::optional<StorageQuota> quota();  // never an error
  void logout() &&;                     // consumes the session; every outcome ignored

  // Messages of the selected folder. The fetches keep only the UIDs asked, each one's data
  // merged over the responses it came in (see merge_fetch).
  util::Result<RawMessage> fetch_raw(std::uint32_t uid);
  util::Result<std::vector<FetchSummary>> fetch_light(const std::vector<std::uint32_t>& uids);
  // Moves the message to `destination`, or deletes it in place without one; refused with "a pasta
  // mudou no servidor: analise de novo" before anything is sent when its UIDVALIDITY is not the
  // selected folder's.
  util::Result<void> remove_uid(FolderUid message, const std::optional<std::string>& destination);
  // Moves the message to `destination` with the same checks as remove_uid, and tells where it
  // went: its UID there with that folder's UIDVALIDITY, when the server said so (COPYUID) for
  // this message; none when it did not.
  util::Result<std::optional<FolderUid>> move_uid(FolderUid message, const std::string& destination);
  // The same for several messages of the selected folder at once (UIDs read under `uidvalidity`):
  // for each UID in the order given, where it went, or none when the server did not say.
  util::Result<std::vector<std::optional<FolderUid>>> move_uids(std::uint32_t uidvalidity,
                                                               const std::vector<std::uint32_t>& uids,
                                                               const std::string& destination);
  // The first personal namespace of the NAMESPACE reply; none when the server refuses the
  // command, announces none or answers in a form not read here.
  std::optional<PersonalNamespace> personal_namespace();

  // Replaces a message by a new version: checks up front what the path it takes needs (not Gmail:
  // UIDPLUS; Gmail: MOVE and the Trash) and the UIDVALIDITY, takes an earlier attempt's copy when
  // there is one, else appends the new version; confirms it by its marker, and only then removes
  // the old version (on Gmail: its labels copied, moved to the Trash).
  ReplaceResult replace_message(const Replacement& r);

 private:
  // Where deleting one message in place stopped: after a failed STORE it is untouched; after a
  // failed UID EXPUNGE it carries \Deleted (or is already gone, when only the answer was lost).
  struct DeleteFailure {
    bool marked = false;
    ImapError error;
  };
  // STORE \Deleted, then UID EXPUNGE of that UID alone: other \Deleted messages stay.
  std::expected<void, DeleteFailure> delete_in_place(const std::string& uid);

  std::optional<std::uint32_t> uidvalidity_;
};

// A destructive step refused because the folder's UIDVALIDITY is no longer the one its UID was
// read under: the same UID may name another message now.
inline constexpr const char* kFolderChanged = "a pasta mudou no servidor: analise de novo";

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
