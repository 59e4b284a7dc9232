#pragma once
// The operations log: the user-visible history of what the program did.
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace db {

// Action codes of the log, with their writers.
namespace action {
inline constexpr const char* kScan = "leitura";                          // scan_account command
inline constexpr const char* kAccountAdded = "conta-adicionada";         // password or OAuth account added
inline constexpr const char* kAccountRemoved = "conta-removida";         // no account id
inline constexpr const char* kRuleCreated = "regra-criada";              // a new rule saved
inline constexpr const char* kSaveAttachments = "salvar-anexos";         // attachment job: save
inline constexpr const char* kStripAttachments = "remover-anexos";       // attachment job: strip
inline constexpr const char* kMessageToTrash = "e-mail-para-lixo";       // attachment job: trash_message
inline constexpr const char* kArchiveOnServer = "arquivar-no-servidor";  // archive: server_folder
inline constexpr const char* kExportAndTrash = "exportar-e-lixo";        // archive: export_and_trash
inline constexpr const char* kExport = "exportar";                       // archive: export_only
inline constexpr const char* kPurgeTrash = "libertar-lixo";              // purge, one row per account
inline constexpr const char* kDiskToTrash = "disco-para-lixo";           // disk items to the system Trash
inline constexpr const char* kDiskAdmin = "disco-admin";        // disk items deleted as administrator
inline constexpr const char* kTrashEmptied = "lixo-esvaziado";  // system Trash emptied

// Every action code, in the order the interface lists them.
enum class Code {
  Scan,
  AccountAdded,
  AccountRemoved,
  RuleCreated,
  SaveAttachments,
  StripAttachments,
  MessageToTrash,
  ArchiveOnServer,
  ExportAndTrash,
  Export,
  PurgeTrash,
  TrashEmptied,
  DiskToTrash,
  DiskAdmin
};
inline constexpr util::WordSet<Code, 14> kCodes{{kScan, kAccountAdded, kAccountRemoved, kRuleCreated,
                                                 kSaveAttachments, kStripAttachments, kMessageToTrash,
                                                 kArchiveOnServer, kExportAndTrash, kExport, kPurgeTrash,
                                                 kTrashEmptied, kDiskToTrash, kDiskAdmin}};

// Indexed by the attachment action (save, strip, trash_message) and the archive mode
// (server_folder, export_and_trash, export_only).
inline constexpr const char* kByAttachmentAction[] = {kSaveAttachments, kStripAttachments, kMessageToTrash};
inline constexpr const char* kByArchiveMode[] = {kArchiveOnServer, kExportAndTrash, kExport};
}  // namespace action

// Appends one row, timed by the database.
util::Result<void> log_op(Connection& conn, const std::optional<std::string>& account_id,
                          const std::string& action, bool ok, std::int64_t freed, const std::string& detail);

// The newest `limit` entries, newest first; one unreadable row fails the listing.
util::Result<std::vector<LogEntry>> recent_log(Connection& conn, std::int64_t limit = 300);

}  // namespace db
