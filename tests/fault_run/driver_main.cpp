// Runs one destructive mail job against an index prepared by the sweep, as the program would,
// and prints its result. The sweep cuts its connection or kills it with SIGKILL mid-way.
//   fault_driver INDEX ACCOUNT_ID OPERATION WORK_DIR
// OPERATION: strip, trash_message, export_and_trash, server_folder, purge. WORK_DIR holds the
// backup folder "backup" and the destination "dest".
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/locked.hpp"
#include "db/messages.hpp"
#include "jobs/archive/archive_run.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/run_result.hpp"

namespace {

// Every mail before this is taken.
constexpr std::int64_t kFarFuture = 4'102'444'800;

class NoDesktop : public jobs::EventSink {
 public:
  void emit(std::string_view, const util::Json&) override {}
  void notify(const std::string&, const std::string&) override {}
};

util::Result<jobs::RunResult> attachments(db::Locked& db, const std::string& account,
                                          jobs::AttachmentAction action, const std::string& work,
                                          std::atomic<bool>& cancel, NoDesktop& events) {
  std::vector<std::int64_t> ids;
  {
    auto index = db.lock();
    auto found = db::attachment_ids_for(*index, account, kFarFuture, 0);
    if (!found) return util::fail(found.error());
    for (const auto& [id, folder] : *found) ids.push_back(id);
  }
  return jobs::run_attachments(db, ids, action, work + "/dest", work + "/backup", cancel, events);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: fault_driver INDEX ACCOUNT_ID OPERATION WORK_DIR\n");
    return 2;
  }
  const std::string account = argv[2], op = argv[3], work = argv[4];
  db::Locked db;
  auto conn = db::Connection::open(argv[1]);
  if (!conn) {
    std::fprintf(stderr, "%s\n", conn.error().text().c_str());
    return 2;
  }
  *db.lock() = std::move(*conn);
  std::atomic<bool> cancel{false};
  NoDesktop events;

  util::Result<jobs::RunResult> result = util::fail("unknown operation " + op);
  if (op == "strip")
    result = attachments(db, account, jobs::AttachmentAction::strip, work, cancel, events);
  else if (op == "trash_message")
    result = attachments(db, account, jobs::AttachmentAction::trash_message, work, cancel, events);
  else if (op == "export_and_trash" || op == "server_folder")
    result = jobs::run_archive(db,
                               jobs::ArchiveRequest{account,
                                                    kFarFuture,
                                                    {},
                                                    op == "server_folder" ? jobs::ArchiveMode::ServerFolder
                                                                          : jobs::ArchiveMode::ExportAndTrash,
                                                    work + "/dest"},
                               cancel, events);
  else if (op == "purge")
    result = jobs::purge_trash(db, account, cancel, events);

  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().text().c_str());
    return 1;
  }
  std::printf("%s\n", jobs::to_json(*result).dump().c_str());
  return 0;
}
