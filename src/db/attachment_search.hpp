#pragma once
// The attachment search: filter, sort, one page and the totals of every match.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/readers.hpp"
#include "db/records.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace db {

// The orders of an attachment page.
enum class AttachmentSort { Size, Date, Filename, Sender, Email, Path, Subject, Type };
inline constexpr util::WordSet<AttachmentSort, 8> kAttachmentSorts{
    {"size", "date", "filename", "sender", "email", "path", "subject", "type"}};

struct AttachmentQuery {
  std::optional<std::string> account;
  std::optional<std::string> search;
  std::optional<std::string> folder;  // raw name
  std::optional<std::int64_t> min_size;
  std::optional<std::int64_t> before;
  bool include_inline = false;
  std::string sort;  // a word of kAttachmentSorts; any other sorts by size
  bool desc = false;
  std::int64_t offset = 0;
  std::int64_t limit = 0;
};
// Reads the `query` argument; refusals name the field ("missing field `sort`", ...).
util::Result<AttachmentQuery> attachment_query_from_json(const util::Json& j);

struct AttachmentPage {
  std::int64_t total = 0;
  std::int64_t total_size = 0;
  std::vector<AttachmentItem> items;
};
util::Json to_json(const AttachmentPage& p);

// The ORDER BY column of a sort key (unknown keys sort by size); `message` is the prefix of the
// message's columns ("m." in the joined statement).
std::string sort_column(std::string_view sort, std::string_view message);

// SQLite refuses longer LIKE patterns, with the text "LIKE or GLOB pattern too complex".
inline constexpr std::size_t kMaxLikePattern = 50000;

// The LIKE pattern of a search text: NULL when absent or only white space.
std::optional<std::string> search_pattern(const std::optional<std::string>& search);

// Runs the count and the page under the caller's lock on the index, from one state of it, spread
// over the readers where that pays. Folders stay raw (see db/display_folders).
util::Result<AttachmentPage> query_attachments(Connection& conn, Readers& readers, const AttachmentQuery& q);

}  // namespace db
