/*
 * Turns the folders and build facts into one flat JSON object; its camelCase keys are what the
 * interface receives.
 */
#include "app/app_state.hpp"

namespace app {

util::Json to_json(const AppPaths& p) {
  return util::Json{
      {"dataDir", p.data_dir},       {"backupDir", p.backup_dir}, {"attachmentsDir", p.attachments_dir},
      {"archiveDir", p.archive_dir}, {"homeDir", p.home_dir},     {"platform", p.platform},
      {"version", p.version},        {"buildTs", p.build_ts}};
}

}  // namespace app
