#pragma once
// One message of an attachment run: fetched whole, its chosen attachments saved, a backup of it
// written, then stripped or moved to the Trash. Every change on the server comes after the copies
// it depends on are on the disk, flushed and read back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/connect_account.hpp"
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/attachments/attachment_action.hpp"
#include "jobs/attachments/copy_checker.hpp"
#include "jobs/move_fate.hpp"
#include "jobs/write_verified.hpp"
#include "util/error.hpp"

namespace jobs {

struct Outcome {
  std::vector<std::filesystem::path> saved;  // one per chosen attachment, in order
  // (Message-ID, backup path) when the message went to the Trash and has a Message-ID.
  std::optional<std::pair<std::string, std::string>> trashed;
  std::optional<std::string> backup_sha256;  // of the backup's bytes, with `trashed`
  // Where it lies in the Trash (the Trash's UIDVALIDITY and its UID there), when the server said so.
  std::optional<imap_src::FolderUid> trash_uid;
  std::int64_t freed = 0;
  std::int64_t in_trash = 0;
  // What went wrong on the way although the change was done (a connection lost once the server had
  // carried it out): a line of the run's errors all the same.
  std::optional<std::string> note;
  // A move to the Trash the server did not carry out as asked, a copy of the message in the Trash
  // all the same (or perhaps): recorded for the purge, and counted and told as the fate says.
  std::optional<MoveFate> trash_fate;
};

// Where the marker of a replacement is kept between attempts (the run keeps it in the index).
struct MarkerStore {
  std::function<util::Result<std::optional<std::string>>()> earlier;  // of a failed earlier attempt
  std::function<util::Result<void>(const std::string&)> keep;         // before the new version is sent
  std::function<util::Result<void>()> forget;                         // once it is confirmed
};

struct MessageTask {
  imap_src::ImapConn& conn;  // the message's folder selected read-write
  AttachmentAction action;
  std::optional<std::filesystem::path> destination;
  std::filesystem::path account_backup;  // exists
  std::string_view folder;               // raw name
  std::string_view folder_display;
  imap_src::FolderUid message;                         // the UID with the UIDVALIDITY it was indexed under
  std::optional<std::uint32_t> size;                   // its RFC822.SIZE as indexed; asked for when none
  const std::vector<db::AttachmentItem>& attachments;  // at least one, no id twice
  std::optional<std::string> trash;                    // raw name of the account's Trash
  MarkerStore* markers = nullptr;                      // for strip
  // For a look on a new session of the account when the connection is lost in a deletion.
  const accounts::AccountSignIn* sign_in = nullptr;
};

// A message made ready for its change on the server: fetched whole, its copies written and read
// back (their folders not yet flushed), the new version built. Nothing on the server has changed.
struct PreparedMessage {
  imap_src::RawMessage raw;
  Outcome outcome;  // the saved files
  std::filesystem::path backup;
  std::string new_version;  // strip
  std::string marker;       // strip: in the new version's header
  std::optional<std::string> earlier_marker;
  std::vector<std::future<util::Result<void>>> checks;  // of the copies, when checked elsewhere
};

// The steps up to the change on the server; the folders of the copies are noted in `pending`. With
// a checker the copies are checked there (see copies_checked), else before this returns.
util::Result<PreparedMessage> prepare_message(const MessageTask& task, FolderFlush& pending,
                                              CopyChecker* checker = nullptr);
// Waits for every check of the copies; the first failure, if any.
util::Result<void> copies_checked(PreparedMessage& prepared);
// The change on the server. Call it only once the copies are checked and `pending` of the
// preparation has been flushed: a batch of messages shares one flush.
util::Result<Outcome> commit_message(const MessageTask& task, PreparedMessage&& prepared);
// prepare_message, the flush, commit_message.
util::Result<Outcome> process_message(const MessageTask& task);

inline constexpr const char* kNoTrash = "pasta Lixo não encontrada nesta conta; leia a conta de novo";
inline constexpr const char* kNotTheCopied =
    "a mensagem no servidor já não é a que foi copiada; não a movi para o Lixo";
inline constexpr const char* kAlreadyInTrash =
    "a mensagem já está no Lixo; esvazie o Lixo no Zoho para a apagar de vez";

}  // namespace jobs
