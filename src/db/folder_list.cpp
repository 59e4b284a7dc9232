#include "db/folder_list.hpp"

#include "db/statement.hpp"
#include "util/mutf7.hpp"

namespace db {

util::Json to_json(const FolderOption& f) {
  return util::Json{{"name", f.name}, {"label", f.label}, {"count", f.count}, {"size", f.size}};
}

util::Result<std::vector<FolderOption>> list_folders(Connection& conn,
                                                     const std::optional<std::string>& account) {
  return query<FolderOption>(
      conn,
      "SELECT f.name, COUNT(m.uid), COALESCE(SUM(m.size),0) FROM folders f\n"
      "         LEFT JOIN messages m ON m.account_id=f.account_id AND m.folder=f.name\n"
      "         WHERE (?1 IS NULL OR f.account_id=?1) GROUP BY f.name ORDER BY f.name",
      [](RowReader& r) {
        FolderOption f;
        f.name = r.text(0);
        f.count = r.i64(1);
        f.size = r.i64(2);
        return f;
      },
      account);
}

void with_labels(std::vector<FolderOption>& folders) {
  for (auto& f : folders) f.label = util::decode_mutf7(f.name);
}

}  // namespace db
