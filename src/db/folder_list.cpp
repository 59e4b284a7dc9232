/*
 * Lists folders from totals kept per account and folder instead of counting messages, so it
 * depends on those totals being complete and their sizes summable.
 */
#include "db/folder_list.hpp"

#include "db/kept_conversion.hpp"
#include "db/kept_totals.hpp"
#include "db/statement.hpp"

namespace db {

util::Json to_json(const FolderOption& f) {
  return util::Json{{"name", f.name}, {"label", f.label}, {"count", f.count}, {"size", f.size}};
}

// The folder rows joined to their kept totals, as the messages they count would join them.
util::Result<std::vector<FolderOption>> list_folders(Connection& conn,
                                                     const std::optional<std::string>& account) {
  struct Row {
    FolderOption folder;
    std::int64_t bad = 0;
  };
  // Part-way through a conversion the totals miss rows, and their sums would be too low.
  if (auto r = refuse_while_converting(conn); !r) return util::fail(r.error());
  // A folder without totals stays, with zeros; INBOX with 3 messages in one account and 4 in
  // another gives one entry of 7.
  auto rows = query<Row>(
      conn,
      "SELECT f.name, COALESCE(SUM(t.messages),0), COALESCE(SUM(t.size),0), COALESCE(SUM(t.bad_size),0) "
      "FROM folders f\n"
      "         LEFT JOIN folder_totals t ON t.account_id=f.account_id AND t.folder=f.name\n"
      "         WHERE (?1 IS NULL OR f.account_id=?1) GROUP BY f.name ORDER BY f.name",
      [](RowReader& r) {
        Row row;
        row.folder.name = r.text(0);
        row.folder.count = r.i64(1);
        row.folder.size = r.i64(2);
        row.bad = r.i64(3);
        return row;
      },
      account);
  if (!rows) return util::fail(rows.error());
  std::vector<FolderOption> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    // One message whose size is not an integer makes the sum unreliable, so it fails the whole
    // list.
    if (row.bad) return util::fail(kSizeNotInteger);
    out.push_back(std::move(row.folder));
  }
  return out;
}

}  // namespace db
