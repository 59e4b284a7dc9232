#include "db/order_indexes.hpp"

#include "db/schema.hpp"
#include "db/search_texts.hpp"

namespace db {

namespace {

// One index per order of the attachment list (attachments_size is the schema's own): a page is a
// walk along one of them. The message's columns sort by their copies.
constexpr const char* kIndexes = R"sql(
CREATE INDEX IF NOT EXISTS attachments_by_filename ON attachments(filename COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS attachments_by_subject ON attachments(msg_subject COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS attachments_by_sender ON attachments(msg_from_addr);
CREATE INDEX IF NOT EXISTS attachments_by_date ON attachments(msg_date);
CREATE INDEX IF NOT EXISTS attachments_by_mime ON attachments(mime);
CREATE INDEX IF NOT EXISTS attachments_by_folder ON attachments(folder);
CREATE INDEX IF NOT EXISTS attachments_by_account ON attachments(account_id);
)sql";

}  // namespace

const char* order_index_script() { return kIndexes; }

util::Result<bool> order_indexes_missing(Connection& conn) {
  auto dates = in_schema(conn, "index", "messages_date");
  if (!dates) return util::fail(dates.error());
  if (!*dates) return true;
  for (const char* index : kOrderIndexNames) {
    auto present = in_schema(conn, "index", index);
    if (!present) return util::fail(present.error());
    if (!*present) return true;
  }
  auto texts = has_search_texts(conn);
  if (!texts) return util::fail(texts.error());
  return !*texts;
}

util::Result<bool> has_order_index(Connection& conn, const std::string& index) {
  return in_schema(conn, "index", index);
}

util::Result<void> create_order_indexes(Connection& conn) {
  // messages_date and attachments_size are the schema script's own, made again for a bulk load's end.
  const std::string all =
      script_statement("messages_date") + ";" + script_statement("attachments_size") + ";" + kIndexes;
  // One at a time, each its own transaction: between two, the journal's checkpoint catches up.
  for (std::size_t at = 0, end; (end = all.find(';', at)) != std::string::npos; at = end + 1) {
    if (auto r = conn.exec(all.substr(at, end - at)); !r) return r;
    conn.let_checkpoint_catch_up();
  }
  auto texts = has_search_texts(conn);
  if (!texts) return util::fail(texts.error());
  return *texts ? util::Result<void>{} : build_search_texts(conn);
}

util::Result<void> drop_order_indexes(Connection& conn) {
  // messages_date too: the date range is kept (date_ends), and only a removed end is sought again.
  std::string sql = "DROP INDEX IF EXISTS messages_date;";
  for (const char* index : kOrderIndexNames) sql += std::string("DROP INDEX IF EXISTS ") + index + ";";
  if (auto r = conn.exec(sql); !r) return r;
  return drop_search_texts(conn);
}

}  // namespace db
