#include "db/folder_list.hpp"

#include <map>

#include "db/statement.hpp"
#include "db/tally.hpp"
#include "util/mutf7.hpp"

namespace db {

namespace {

// One key for an account and a folder; the length prefix keeps ("a","bc") apart from ("ab","c").
std::string folder_key(std::string_view account, std::string_view folder) {
  std::string k = std::to_string(account.size());
  k += ':';
  k += account;
  k += folder;
  return k;
}

}  // namespace

util::Json to_json(const FolderOption& f) {
  return util::Json{{"name", f.name}, {"label", f.label}, {"count", f.count}, {"size", f.size}};
}

// The indexed messages are counted per account and folder in rowid ranges spread over the readers,
// then given to the folder rows: a folder without messages is listed with 0, messages of a folder
// that has no row are not listed, and with no account the same name in several accounts is one
// entry. The names come in byte order (std::string compares bytes, as SQLite's own collation).
util::Result<std::vector<FolderOption>> list_folders(Connection& conn, Readers& readers,
                                                     const std::optional<std::string>& account) {
  const int parts = readers.parts();
  auto ranges = rowid_ranges(conn, "messages", parts);
  if (!ranges) return util::fail(ranges.error());
  std::vector<TallyMap> counted(static_cast<std::size_t>(parts));
  auto run = readers.run(conn, parts, [&](int part, Connection& c) {
    const auto k = static_cast<std::size_t>(part);
    return tally_rows(c,
                      "SELECT account_id, folder, size FROM messages NOT INDEXED "
                      "WHERE (?1 IS NULL OR account_id=?1) AND rowid BETWEEN ?2 AND ?3",
                      account, (*ranges)[k], [&](RowReader& r) {
                        const auto acc = r.text_view(0), folder = r.text_view(1);
                        const std::int64_t size = r.i64(2);
                        return !r.ok() || counted[k].add(folder_key(acc, folder), size);
                      });
  });
  if (!run) return util::fail(run.error());
  TallyMap all;
  for (const auto& c : counted)
    if (!all.merge(c)) return util::fail(overflow_error());

  auto rows = query<std::pair<std::string, std::string>>(
      conn, "SELECT account_id, name FROM folders WHERE (?1 IS NULL OR account_id=?1)",
      [](RowReader& r) {
        auto acc = r.text(0);
        return std::pair(std::move(acc), r.text(1));
      },
      account);
  if (!rows) return util::fail(rows.error());
  std::map<std::string, Tally> by_name;
  for (const auto& [acc, name] : *rows) {
    Tally& t = by_name[name];
    auto it = all.entries().find(folder_key(acc, name));
    if (it == all.entries().end()) continue;
    if (!add_checked(t.count, it->second.count) || !add_checked(t.size, it->second.size))
      return util::fail(overflow_error());
  }
  std::vector<FolderOption> out;
  out.reserve(by_name.size());
  for (auto& [name, t] : by_name) out.push_back(FolderOption{name, {}, t.count, t.size});
  return out;
}

void with_labels(std::vector<FolderOption>& folders) {
  for (auto& f : folders) f.label = util::decode_mutf7(f.name);
}

}  // namespace db
