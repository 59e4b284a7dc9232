#include "jobs/progress.hpp"

namespace jobs {

Progress progress(std::string_view job, std::string_view stage, std::uint64_t done, std::uint64_t total,
                  std::string_view detail) {
  return Progress{std::string(job), std::string(stage), done, total, std::string(detail)};
}

util::Json to_json(const Progress& p) {
  util::Json j = util::Json::object();
  j["job"] = p.job;
  j["stage"] = p.stage;
  j["done"] = p.done;
  j["total"] = p.total;
  j["detail"] = p.detail;
  return j;
}

void emit_progress(EventSink& events, const Progress& p) {
  try {
    events.emit("progress", to_json(p));
  } catch (...) {  // an event that cannot be sent is no failure of the job
  }
}

}  // namespace jobs
