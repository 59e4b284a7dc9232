#pragma once
// One signed-in IMAP session and the mailbox operations the program needs.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "imap_src/fetch_merge.hpp"
#include "imap_src/fetch_summary.hpp"
#include "imap_src/reply.hpp"
#include "imap_src/seen_gone.hpp"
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
  bool operator==(const FolderUid&) const = default;
};

// Where a message asked to move went. A COPYUID that pairs its UIDs one to one but leaves one
// out says that message was not moved: it was no longer in the folder (another client had filed it
// away or deleted it), and nothing of it is in the destination.
struct Moved {
  bool moved = true;
  std::optional<FolderUid> to;  // its UID there with that folder's UIDVALIDITY, when COPYUID said
  // Not moved, but copied to the destination all the same (without MOVE, by the copy made before
  // the deletion; at `to` when COPYUID said): the deletion left its original in the folder, or
  // (`elsewhere`) another client had removed the original first.
  bool copied = false;
  bool elsewhere = false;
  // Not moved: this session saw it expunged before the command that would have taken it.
  bool seen_gone = false;
  bool operator==(const Moved&) const = default;
};

// A replacement of one message by a new version of it (see ImapConn::replace_message).
struct Replacement {
  std::string_view folder{};                 // raw name of the folder that holds it, selected
  FolderUid old{};                           // the old version
  std::string_view old_version{};            // its bytes, as fetch_raw gave them
  std::string_view new_version{};            // the complete new message; `marker` in its header
  std::vector<std::string> flags{};          // the old version's, as fetch_raw gave them
  std::optional<ZonedTime> internal_date{};  // the old version's, as fetch_raw gave it
  std::string_view marker{};                 // in the header of the new version and of no other message
  std::optional<std::string> trash{};        // raw name of the Gmail Trash (needed on Gmail only)
  // The marker of an earlier attempt that failed with copy_may_exist: a copy carrying it is
  // taken as the new version, so that no second one is appended.
  std::optional<std::string> earlier_marker{};
  // Whether an earlier attempt's copy (its whole bytes, as the server gives them) is the new version
  // byte for byte but for what may differ between attempts (the date a note tells): that attempt
  // may have been asked to cut other parts, or the server may have stored it damaged. None: the
  // copy must equal `new_version`.
  std::function<bool(std::string_view)> same_version{};
};

// Why a replacement stopped. Once the new version may have been stored, the text says what the
// server holds; `copy_may_exist` says it without the text.
struct ReplaceFailure {
  util::Error error{};
  bool copy_may_exist = false;  // a new version carrying `marker` may be in the folder
  std::string marker{};         // to pass as Replacement::earlier_marker on the next attempt
  // The deletion of the old version, confirmed new version in place, lost its answer (`lost`: the
  // protocol layer's text): `old_went` when the server had said it expunged the old version;
  // `old_unsure` when it stood marked as the UID EXPUNGE was sent (gone now, it went by it).
  std::string lost{};
  bool old_went = false;
  bool old_unsure = false;
};

// true: the old version went to the Gmail Trash; false: it was deleted in place.
using ReplaceResult = std::expected<bool, ReplaceFailure>;

// The personal namespace a server announces (NAMESPACE): where the user's folders live.
struct PersonalNamespace {
  std::string prefix;             // e.g. "INBOX." ("" for the top level)
  std::optional<char> delimiter;  // NIL: none
  bool operator==(const PersonalNamespace&) const = default;
};

// Storage quota in bytes.
struct StorageQuota {
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
  bool operator==(const StorageQuota&) const = default;
};

// Why a deletion stopped. `marked`: the \Deleted mark went through, so the messages may carry it
// (or be gone already, when only an answer was lost). `went`: of the UIDs asked, those the server
// said it expunged before it stopped (with ExpungedUnasked: all of them the UID EXPUNGE took).
// `unsure`: those that stood in the folder, marked, when the UID EXPUNGE was sent and whose fate
// its lost answer hides: gone now, they went by it.
struct DeleteFailure : ImapError {
  DeleteFailure(ImapError e, bool marked_ = false, std::vector<std::uint32_t> went_ = {},
                std::vector<std::uint32_t> unsure_ = {})
      : ImapError(std::move(e)), marked(marked_), went(std::move(went_)), unsure(std::move(unsure_)) {}
  bool marked = false;
  std::vector<std::uint32_t> went;
  std::vector<std::uint32_t> unsure;
};
// Of the UIDs asked, those the server said it expunged, ascending. One asked that is not among
// them is still there, or was taken by another program: it was not deleted.
using DeleteResult = std::expected<std::vector<std::uint32_t>, DeleteFailure>;
// Why a move stopped, and, when it stopped once the server may have moved or copied something
// (the UID MOVE or UID COPY sent and its answer lost, or the deletion after the copies failed),
// what it left known: `went`, the UIDs the server said it expunged; `unsure`, those whose fate is
// not known; and where each UID asked would be (`where`, in the order asked: `moved` for each one
// the command took in, `to` as a COPYUID read paired it). `where` empty: nothing was changed.
struct MoveFailure : DeleteFailure {
  MoveFailure(ImapError e) : DeleteFailure(std::move(e)) {}
  MoveFailure(DeleteFailure d, std::vector<Moved> where_)
      : DeleteFailure(std::move(d)), where(std::move(where_)) {}
  std::vector<Moved> where;
};
using MoveResult = std::expected<std::vector<Moved>, MoveFailure>;
// True when a deletion of `asked` distinct UIDs that took more than asked (ExpungedUnasked) took
// every one asked as well: a move that ended so did move them (its copies are in place), and the
// session refuses every later deletion.
bool took_all_asked(const DeleteFailure& f, std::size_t asked);

// The items of a message's summary (see summary_from_fetch).
inline constexpr std::string_view kSummaryItems =
    "(UID RFC822.SIZE FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE)";

// The FETCH data of the UIDs asked, one entry per UID (see merge_fetch), and the bytes its views
// point into.
struct Fetched {
  std::vector<FetchMessage> messages;
  std::unique_ptr<ReplyBuffer> buffer;
};

class ImapConn {
 public:
  ImapConn(Session s, bool uidplus_, bool has_move_, bool is_gmail_)
      : uidplus(uidplus_), has_move(has_move_), is_gmail(is_gmail_), session_(std::move(s)) {
    session_.watch([seen = seen_](const Reply& r) { seen->follow(r); });
  }

  bool uidplus = false;   // announced UIDPLUS
  bool has_move = false;  // announced MOVE
  bool is_gmail = false;  // announced X-GM-EXT-1

  // Folders and selection. Both keep the folder's UIDVALIDITY for the destructive steps below.
  util::Result<std::vector<ServerFolder>> folders();
  util::Result<std::uint32_t> select(std::string_view mailbox);   // UIDVALIDITY, 0 when none
  util::Result<std::uint32_t> examine(std::string_view mailbox);  // read-only
  // SELECT for UIDs read earlier under `known` (none: their UIDVALIDITY was never recorded):
  // FolderChanged when the folder now has another, or when `known` is none (nothing then shows
  // that they still name the same messages).
  ImapResult<std::uint32_t> select_known(std::string_view mailbox, std::optional<std::uint32_t> known);
  // What the last SELECT or EXAMINE reported; none before one, or after one that failed.
  std::optional<std::uint32_t> uidvalidity() const { return uidvalidity_; }
  // The hierarchy delimiter the server gives (LIST "" ""); none when it gives none or the
  // command fails.
  std::optional<char> hierarchy_delimiter();
  util::Result<void> ensure_folder(std::string_view name);
  std::optional<StorageQuota> quota();  // never an error
  void logout() &&;                     // consumes the session; every outcome ignored

  // Messages of the selected folder. The fetches keep only the UIDs asked, each one's data
  // merged over the responses it came in (see merge_fetch).
  util::Result<RawMessage> fetch_raw(std::uint32_t uid);
  util::Result<std::vector<FetchSummary>> fetch_light(const std::vector<std::uint32_t>& uids);
  // Every UID of the selected folder (UID SEARCH ALL), ascending and each once: UIDs under
  // uidvalidity().
  ImapResult<std::vector<std::uint32_t>> search_all();
  // kSummaryItems of `uids`, read from the folder as selected: for UIDs that search_all gave in
  // this selection. The batches variant sends one UID FETCH per batch at once (a distant server
  // then costs one round trip for all of them); the entries of every batch come together.
  ImapResult<Fetched> fetch_summaries(const std::vector<std::uint32_t>& uids);
  ImapResult<Fetched> fetch_summaries(std::span<const std::vector<std::uint32_t>> batches);
  // RFC822.SIZE and the header (BODY.PEEK[HEADER]), or the whole message (BODY.PEEK[]), of each
  // of `uids`, read under `uidvalidity`: FolderChanged, before anything is sent, when the
  // selected folder has another. The size comes before the body: it bounds the literal the
  // server may announce for it.
  ImapResult<Fetched> fetch_headers(std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids);
  ImapResult<Fetched> fetch_bodies(std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids);
  // The RFC822.SIZE of a message of the selected folder; none when the server gives none.
  ImapResult<std::optional<std::uint32_t>> size_of(std::uint32_t uid);
  // Deletes exactly `uids` (read under `uidvalidity`) from the selected folder (see
  // delete_in_place) and tells which of them went. Refused before anything is sent without
  // UIDPLUS (Unsupported: kNoUidplusSet), when the folder's UIDVALIDITY is another
  // (FolderChanged), or once this session's server has expunged what was not asked
  // (ExpungedUnasked). After a failed EXPUNGE the messages may carry \Deleted.
  DeleteResult delete_uids(std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids);
  // Moves the message to `destination`, or deletes it in place without one; refused before
  // anything is sent when the server lacks what that needs (Unsupported) or when its UIDVALIDITY
  // is not the selected folder's (FolderChanged), or once this session's server has expunged
  // what was not asked (ExpungedUnasked). A message the server does not say it moved (see
  // move_uids) or expunged is NotExpunged.
  ImapResult<void> remove_uid(FolderUid message, const std::optional<std::string>& destination);
  // Moves the message to `destination` with the same checks as remove_uid, and tells where it
  // went (see Moved); a connection lost in the deletion after its copy, what it left unknown (see
  // move_uids).
  std::expected<Moved, MoveFailure> move_uid(FolderUid message, const std::string& destination);
  // The same for several messages of the selected folder at once (UIDs read under `uidvalidity`):
  // for each UID in the order given, where it went. With MOVE and no COPYUID that pairs up, one
  // that its EXPUNGE replies do not name did not move. Without MOVE (UID COPY, then the deletion)
  // only the UIDs a valid COPYUID names (all of them when it names none) are deleted after the
  // copy, each judged alone: one the deletion did not take is not moved but `copied` (its copy
  // stays in `destination`), `elsewhere` when another client had removed it first. One seen
  // expunged, up to the last reply before the command that would take it, is left out: whatever
  // has its UID now is not the message meant. move_uid answers NotExpunged for a copy left so.
  // Without MOVE, nothing is copied once the session's server has expunged what was not asked.
  // A move whose deletion took more than asked but every one asked did move: it is answered so
  // (here and by remove_uid), and expunged_unasked() tells the server's fault. So is a MOVE whose
  // replies expunge a message not asked. Once the fault is known, nothing more is moved.
  // A failure once the server may have moved or copied is a MoveFailure that tells what it left
  // unknown (see MoveFailure): the caller asks the server again.
  MoveResult move_uids(std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids,
                       const std::string& destination);
  // The first personal namespace of the NAMESPACE reply; none when the server refuses the
  // command, announces none or answers in a form not read here.
  std::optional<PersonalNamespace> personal_namespace();

  // Whether `message` of the selected folder still holds the message whose bytes are `raw`: its
  // RFC822.SIZE and its first bytes, as many as `raw`'s header block (BODY.PEEK[]<0.N>: the same
  // form on both sides, whatever form the server gives its header section in), read now, are
  // exactly those of `raw`. Asked right before the message is removed, in the same session: a
  // server that gave the UID to another message since (one that lost its index, or reuses expunged
  // UIDs) would have that one removed in its place. FolderChanged, before anything is sent, under
  // another UIDVALIDITY. A UID this session saw expunged holds nothing.
  ImapResult<bool> holds(FolderUid message, std::string_view raw);
  // The same for many messages, in one round trip: of `heads` (each UID with N, the length of the
  // header block expected there; read under `uidvalidity`), those whose RFC822.SIZE and first N
  // bytes, read now, `test` takes for the message expected there; a UID with neither, no longer
  // there, or seen expunged by this session, holds nothing.
  struct Head {
    std::uint32_t uid = 0;
    std::uint32_t length = 0;
  };
  using HeldTest = std::function<bool(std::uint32_t uid, std::uint32_t size, std::string_view head)>;
  ImapResult<std::vector<std::uint32_t>> holds(std::uint32_t uidvalidity, const std::vector<Head>& heads,
                                               const HeldTest& test);
  // The bytes of a message of the selected folder (BODY.PEEK[]); none when it is not there or the
  // body the server gives is not as long as its RFC822.SIZE.
  ImapResult<std::optional<std::string>> stored_bytes(std::uint32_t uid);

  // Replaces a message by a new version: checks up front what the path it takes needs (not Gmail:
  // UIDPLUS; Gmail: MOVE and the Trash) and the UIDVALIDITY, takes an earlier attempt's copy when
  // there is exactly one and it is the new version byte for byte, else appends the new version,
  // finds it by its marker and reads it back: what the server stored must be `new_version` exactly.
  // Only then, once the old UID is shown to still hold `old_version` (see holds), the old version
  // goes (on Gmail: its labels copied, moved to the Trash); moved or deleted in place, it counts
  // only when the server says it went (see move_uids).
  ReplaceResult replace_message(const Replacement& r);
  // The failure that showed this session's server expunging messages not asked for, once one did.
  const std::optional<std::string>& expunged_unasked() const { return expunged_unasked_; }
  // Of `uids` (ascending) of the selected folder, those that are there now (UID SEARCH UID).
  ImapResult<std::vector<std::uint32_t>> still_there(const std::vector<std::uint32_t>& uids);
  // The UIDs of the selected folder whose Message-ID header holds `id` (UID SEARCH HEADER), ascending:
  // candidates only, each to be proven by its bytes.
  ImapResult<std::vector<std::uint32_t>> with_message_id(std::string_view id);
  // UIDs of the selected folder this session asked to delete or move and found gone by another
  // client's doing (expunged before its command, or no longer there when it marked them).
  const std::set<std::uint32_t>& gone_elsewhere() const { return seen_->elsewhere(); }
  // Whether this session saw the message `uid` of the selected folder expunged (by EXPUNGE or
  // VANISHED, its own deletion's or another client's): the UID names nothing it may touch again.
  // Proofs under it hold nothing, and deletions and moves leave it out.
  bool seen_gone(std::uint32_t uid) const { return seen_->contains(uid); }

 private:
  // STORE \Deleted, then UID EXPUNGE of `uids` alone, and the server's EXPUNGE (or VANISHED)
  // replies read back as UIDs. Other messages carrying \Deleted lose the mark for the length of
  // the UID EXPUNGE and get it back after, so that a server that expunges more than it is asked
  // finds none to take. Should it take one all the same: ExpungedUnasked, and every later deletion
  // on this session is refused before anything is sent.
  DeleteResult delete_in_place(const std::vector<std::uint32_t>& uids);
  // UID MOVE of `uids` (ascending, each once) to `destination`, after a UID FETCH that places them
  // so that the MOVE's EXPUNGE (or VANISHED) replies tell what left the folder (`went`, ascending).
  // One that was not asked: the fault is kept (expunged_unasked) and nothing more is moved or
  // deleted on this session.
  // Those the placement shows expunged are dropped from `uids` before the MOVE; `sent` tells
  // whether the MOVE went out.
  ImapResult<Reply> move_tracked(std::vector<std::uint32_t>& uids, const std::string& destination,
                                 std::vector<std::uint32_t>& went, bool& sent);
  // Of `uids`, those this session did not see expunged, in their order.
  std::vector<std::uint32_t> not_seen_gone(const std::vector<std::uint32_t>& uids) const;
  // SELECT or EXAMINE (`verb`), keeping the UIDVALIDITY it reports.
  ImapResult<std::uint32_t> open_folder(const char* verb, std::string_view mailbox);
  // UID FETCH of `uids` with `items`, merged per UID asked.
  ImapResult<Fetched> fetch_items(const std::vector<std::uint32_t>& uids, std::string_view items);

  // Everything the program sends goes through the calls above; test fixtures reach the session
  // through ImapConnPeer (tests/fixtures) to arrange and inspect a mailbox.
  friend struct ImapConnPeer;
  Session session_;
  std::optional<std::uint32_t> uidvalidity_;
  std::optional<std::string> expunged_unasked_;  // the failure that showed it, once it did
  // What this session saw leave the selected folder (shared with the session's watcher, which
  // stays with it when the connection moves); forgotten by a SELECT or EXAMINE of another folder.
  void note_gone(const std::vector<std::uint32_t>& uids, bool elsewhere = false) {
    seen_->note(uids, elsewhere);
  }
  std::shared_ptr<SeenGone> seen_ = std::make_shared<SeenGone>();
  std::pair<std::string, std::uint32_t> gone_folder_;  // the folder it is of
};

inline constexpr const char* kNoUidplusSet =
    "o servidor não suporta UIDPLUS: não é possível apagar só estas mensagens";
// Why a message is not touched whose UID this session saw expunged.
inline constexpr const char* kSeenGone =
    "o servidor já deu esta mensagem como apagada nesta sessão; o que tiver agora o seu UID não é tocado";
// The text of NotExpunged, for one message.
inline constexpr const char* kNotExpunged =
    "o servidor não apagou a mensagem: outro programa pode tê-la movido ou apagado antes";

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
