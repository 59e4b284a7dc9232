#pragma once
// The progress report of a running job, sent as the "progress" event. The last event of a job
// has the stage "fim", after which the interface closes its progress panel.
#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/event_sink.hpp"
#include "util/json.hpp"

namespace jobs {

struct Progress {
  std::string job;    // "scan:<account id>", "attachments", "archive", "purge", "disk", "dups"
  std::string stage;  // the job's stage word; "fim" on the last event
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0 where the job knows no total
  std::string detail;       // one line for the user; may be empty
};

inline constexpr std::string_view kLastStage = "fim";

Progress progress(std::string_view job, std::string_view stage, std::uint64_t done, std::uint64_t total,
                  std::string_view detail);

// {"job","stage","done","total","detail"}, in this order.
util::Json to_json(const Progress& p);

// Sends the record as the "progress" event; a lost event never changes the course of a job.
void emit_progress(EventSink& events, const Progress& p);

}  // namespace jobs
