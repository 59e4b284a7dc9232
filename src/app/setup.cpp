#include "app/setup.hpp"

#include <cstdio>

#include "app/build_info.hpp"
#include "app/command_table.hpp"
#include "app/platform_paths.hpp"
#include "db/index_upkeep.hpp"
#include "db/schema.hpp"
#include "jobs/rules/scheduler.hpp"

namespace app {

namespace {

constexpr const char* kUserFolder = "Molvara Mail";

}  // namespace

util::Result<std::unique_ptr<AppState>> setup(jobs::EventSink& events) {
  auto state = setup();
  if (!state) return state;
  // The scheduler's thread lives as long as the process, as do AppState's handles it copies.
  jobs::start_scheduler(jobs::SchedulerShared{.db = (*state)->db,
                                              .busy = (*state)->busy,
                                              .cancel = (*state)->cancel,
                                              .backup_dir = (*state)->paths.backup_dir},
                        events);
  restore_left_aside_at_start(**state, events);
  return state;
}

util::Result<std::unique_ptr<AppState>> setup() {
  auto home = home_folder();
  if (!home) return util::fail("sem pasta de dados");

  // The index holds subjects and senders: the folder is the user's alone.
  const std::string data_dir = data_folder(*home);
  if (auto made = create_private_folder(data_dir); !made) return util::fail(made.error());

  // Named only; the jobs that write into them create them.
  const std::string user_dir = documents_folder(*home) + "/" + kUserFolder;

  auto state = std::make_unique<AppState>();
  state->paths = AppPaths{.data_dir = display_path(data_dir),
                          .backup_dir = display_path(user_dir + "/Cópias de segurança"),
                          .attachments_dir = display_path(user_dir + "/Anexos"),
                          .archive_dir = display_path(user_dir + "/Arquivo"),
                          .home_dir = display_path(*home),
                          .platform = platform_name(),
                          .version = program_version(),
                          .build_ts = build_timestamp()};

  const std::string index_path = data_dir + "/index.sqlite";
  auto conn = db::Connection::open(index_path);
  if (!conn) return util::fail(conn.error());
  if (auto schema = db::apply_schema(*conn); !schema) return util::fail(schema.error());
  // Readers for the dashboard, folder list and attachment search: without them (a file they cannot
  // open) those reads run on the main connection, more slowly.
  db::Readers readers;
  if (auto opened = db::Readers::open(index_path, db::default_reader_count()); opened)
    readers = std::move(*opened);
  // An index written by an earlier build is converted (and missing indexes built) off this thread:
  // the window comes up at once, and the index's commands say what is going on meanwhile.
  auto upkeep = db::upkeep_needed(*conn);
  if (!upkeep) return util::fail(upkeep.error());
  state->db = std::make_shared<db::Locked>(std::move(*conn), std::move(readers));
  if (*upkeep)
    db::finish_index_in_background(state->db, [](util::Result<void> r) {
      if (!r) std::fprintf(stderr, "molvara: a conversão do índice falhou: %s\n", r.error().text().c_str());
    });

  return state;
}

}  // namespace app
