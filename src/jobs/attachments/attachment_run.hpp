#pragma once
// The attachment run: the chosen attachments grouped by account, folder and message, one
// signed-in connection per account, each message handed to process_message, and the outcomes
// turned into the result, the log rows and the index updates.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "db/locked.hpp"
#include "jobs/attachments/attachment_action.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/run_result.hpp"
#include "util/error.hpp"

namespace jobs {

inline constexpr const char* kCancelled = "cancelado pelo utilizador";

// Holds the index lock only for short steps, never across IMAP or file work. A save without a
// destination is refused before anything is read ("escolha a pasta de destino").
util::Result<RunResult> run_attachments(db::Locked& db, const std::vector<std::int64_t>& ids,
                                        AttachmentAction action,
                                        const std::optional<std::string>& destination,
                                        const std::string& backup_dir, std::atomic<bool>& cancel,
                                        EventSink& events);

}  // namespace jobs
