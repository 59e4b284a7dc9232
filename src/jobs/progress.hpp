#pragma once
// The progress report of a running job, sent as the "progress" event. The last event of a job
// has the stage "fim" and `last` set, after which the interface closes its progress panel.
#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/event_sink.hpp"
#include "util/json.hpp"
#include "util/word_set.hpp"

namespace jobs {

// The jobs that report progress.
enum class Job { Scan, Attachments, Archive, Purge, Disk, Dups };
inline constexpr util::WordSet<Job, 6> kJobs{{"scan", "attachments", "archive", "purge", "disk", "dups"}};

struct Progress {
  Job job = Job::Scan;
  std::string account;  // the account a scan reads; empty (null on the wire) for the others
  std::string stage;    // the job's stage word; "fim" on the last event
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0 where the job knows no total
  std::string detail;       // one line for the user; may be empty
  bool last = false;        // the job's last event
};

inline constexpr std::string_view kLastStage = "fim";

// `last` is set for the stage kLastStage.
Progress progress(Job job, std::string_view stage, std::uint64_t done, std::uint64_t total,
                  std::string_view detail, std::string_view account = {});

// {"job","account","stage","done","total","detail","last"}, in this order.
util::Json to_json(const Progress& p);

// Sends the record as the "progress" event; a lost event never changes the course of a job.
void emit_progress(EventSink& events, const Progress& p);

}  // namespace jobs
