/*
 * Builds progress records, turns them into JSON and sends them, with `last` derived from the stage
 * word alone.
 */
#include "jobs/progress.hpp"

namespace jobs {

Progress progress(Job job, std::string_view stage, std::uint64_t done, std::uint64_t total,
                  std::string_view detail, std::string_view account) {
  return Progress{job,   std::string(account), std::string(stage), done,
                  total, std::string(detail),  stage == kLastStage};
}

util::Json to_json(const Progress& p) {
  util::Json j = util::Json::object();
  j["job"] = kJobs.word(p.job);
  j["account"] = p.account.empty() ? util::Json(nullptr) : util::Json(p.account);
  j["stage"] = p.stage;
  j["done"] = p.done;
  j["total"] = p.total;
  j["detail"] = p.detail;
  j["last"] = p.last;
  return j;
}

void emit_progress(EventSink& events, const Progress& p) {
  // The JSON is built inside the try as well, so a failure there is swallowed just like one of the
  // sink.
  try {
    events.emit("progress", to_json(p));
  } catch (...) {  // an event that cannot be sent is no failure of the job
  }
}

}  // namespace jobs
