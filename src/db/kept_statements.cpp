/*
 * Turns statement templates into full SQL by putting each table's upsert clause where its
 * placeholder stands. with_adds builds a new string each time, which suits trigger text;
 * with_adds_once keeps the result for constants that are run again and again.
 */
#include "db/kept_statements.hpp"

#include <map>

namespace db {

namespace {

// What adding to an existing total does, per table.
constexpr std::string_view kFolderAdds =
    "ON CONFLICT DO UPDATE SET messages = messages + excluded.messages, size = size + excluded.size, "
    "with_att = with_att + excluded.with_att, bad_size = bad_size + excluded.bad_size, "
    "no_year = no_year + excluded.no_year";
// Adding also subtracts: the delete trigger inserts a count of -1, so a year of 5 messages becomes
// 4.
constexpr std::string_view kYearAdds =
    "ON CONFLICT DO UPDATE SET messages = messages + excluded.messages, size = size + excluded.size, "
    "att_size = att_size + excluded.att_size, bad = bad + excluded.bad";
constexpr std::string_view kSenderAdds =
    "ON CONFLICT DO UPDATE SET messages = messages + excluded.messages, att_size = att_size + "
    "excluded.att_size, "
    "bad = bad + excluded.bad";
// An end moves only outward; SQLite's min() and max() compare as MIN(date) and MAX(date) do.
constexpr std::string_view kDateAdds =
    "ON CONFLICT DO UPDATE SET oldest = COALESCE(min(oldest, excluded.oldest), oldest, excluded.oldest), "
    "newest = COALESCE(max(newest, excluded.newest), newest, excluded.newest)";
constexpr std::string_view kAttachmentAdds =
    "ON CONFLICT DO UPDATE SET attachments = attachments + excluded.attachments, size = size + "
    "excluded.size, "
    "bad_size = bad_size + excluded.bad_size, bad_name = bad_name + excluded.bad_name";

}  // namespace

// The search resumes after the inserted text, so a replacement that contains the placeholder is
// not expanded again. An empty from would match without end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// This has to run before shorter placeholders are filled in: for_row replaces $Y and $S
// afterwards, which would otherwise eat the start of $YEAR and $SENDER.
std::string with_adds(std::string_view tpl) {
  std::string s(tpl);
  replace_all(s, "$FOLDER", kFolderAdds);
  replace_all(s, "$YEAR", kYearAdds);
  replace_all(s, "$SENDER", kSenderAdds);
  replace_all(s, "$ATTACHMENT", kAttachmentAdds);
  replace_all(s, "$DATES", kDateAdds);
  return s;
}

// Keyed by the statement's address: each is a constant of its file.
const std::string& with_adds_once(const char* sql) {
  // Each thread has its own map, so no lock is needed, and std::map does not move its entries when
  // it grows, so references already returned stay valid until the thread ends.
  static thread_local std::map<const char*, std::string> made;
  auto [it, fresh] = made.try_emplace(sql);
  if (fresh) it->second = with_adds(sql);
  return it->second;
}

}  // namespace db
