#include "app/app_state.hpp"

namespace app {

util::Json to_json(const AppPaths& p) {
  return util::Json{
      {"dataDir", p.dataDir},       {"backupDir", p.backupDir}, {"attachmentsDir", p.attachmentsDir},
      {"archiveDir", p.archiveDir}, {"homeDir", p.homeDir},     {"platform", p.platform},
      {"version", p.version},       {"buildTs", p.buildTs}};
}

}  // namespace app
