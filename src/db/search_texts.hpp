#pragma once
// The texts the attachment search matches (file name, subject, sender address and sender name),
// kept per attachment in one narrow row: the four joined by a separator, so that a search reads one
// short text per attachment instead of four columns of the wide attachment rows. A row whose joined
// text does not match cannot match in any of the four (each is a stretch of it), so the search
// checks its own filter only on the rows whose joined text matches (attachment_pages.cpp).
//
// Beside it, a trigram index of the joined texts (SQLite's FTS5 with its trigram tokenizer) lists
// the rows that hold each run of three characters: a search whose pattern holds such a run looks
// up only the rows that hold all of its runs, and rows without a joined text.
//
// The table is derived from the attachment rows and kept by triggers in the same transaction as
// they change. It is treated as the list's order indexes are: a bulk load drops it, and it is built
// again (by build_order_indexes, off the window's thread, also for an index of an earlier build);
// while it is missing the search reads the attachment rows alone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// Whether the table is there with the triggers that keep it: only then does it hold every
// attachment's texts.
util::Result<bool> has_search_texts(Connection& conn);

// Builds the table again: first, empty, with its triggers (which keep the rows written from then
// on), then the attachment rows already there copied in steps, each in a savepoint of its own (also
// inside the caller's transaction), so that the journal stays small. It is read only once the copy
// has ended; a copy cut short, or a table left without its triggers, is made again.
// `between_steps` runs after each step but the last (tests write there).
inline constexpr std::int64_t kSearchTextsPerStep = 50000;
util::Result<void> build_search_texts(Connection& conn, std::int64_t rows_per_step = kSearchTextsPerStep,
                                      const std::function<void()>& between_steps = {});

// Removes the table and its triggers.
util::Result<void> drop_search_texts(Connection& conn);
// The same, a part at a time, for a caller that lets others write between the parts: whether a
// part was left to do (then call it again).
util::Result<bool> drop_search_texts_step(Connection& conn);

// The full-text query (for MATCH on attachment_trigrams) that every text LIKE `pattern` matches
// holds: runs of three characters between the pattern's wildcards, all of them. None when the
// pattern has no such run (or a NUL, or bytes that are not UTF-8): then the joined texts are read.
inline constexpr std::size_t kMostTrigrams = 12;
std::optional<std::string> trigram_query(std::string_view pattern);

}  // namespace db
