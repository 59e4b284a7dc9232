/*
 * Turns a run's counts, saved files and error texts into one JSON object.
 */
#include "jobs/run_result.hpp"

namespace jobs {

util::Json to_json(const RunResult& r) {
  util::Json j = util::Json::object();
  j["ok"] = r.ok;
  j["failed"] = r.failed;
  j["freed"] = r.freed;
  j["inTrash"] = r.in_trash;
  j["savedFiles"] = r.saved_files;
  j["errors"] = r.errors;
  return j;
}

}  // namespace jobs
