#pragma once
// Purging the server Trash for good of the messages this program moved there with a local copy:
// only those whose copy holds exactly their bytes, and nothing else.
#include <atomic>
#include <optional>
#include <string>

#include "db/locked.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/run_result.hpp"
#include "util/error.hpp"

namespace jobs {

// Accounts in id order, one session each; `cancel` is read before each account. A failure of the
// index, the session or a server command stops the job (what was done stays done).
util::Result<RunResult> purge_trash(db::Locked& db, const std::optional<std::string>& account_id,
                                    std::atomic<bool>& cancel, EventSink& events);

}  // namespace jobs
