#pragma once
// The conversion of an index written by an earlier build: its rows counted into the kept totals
// step by step, while the connection the program writes through refuses the writes that would
// change them.
#include <cstdint>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// What the index's reads and writes answer while an index written by an earlier build is converted.
inline constexpr const char* kIndexConverting =
    "o índice está a ser convertido para esta versão do programa; tente de novo dentro de momentos";

// Whether the file is being converted (its kept totals do not yet count every row).
util::Result<bool> conversion_pending(Connection& conn);
// Fails with kIndexConverting while the file is being converted: the reads of kept totals call it.
util::Result<void> refuse_while_converting(Connection& conn);

// Marks the file as to be converted from its first rows on, in the caller's transaction (which
// adds the kept totals' tables).
util::Result<void> start_conversion(Connection& conn);
// Makes this connection refuse writes to the messages, attachments and accounts with
// kIndexConverting until end_write_guard.
util::Result<void> guard_writes(Connection& conn);

enum class ConversionStep { more, done };
// One step of a conversion in one transaction, on a connection without the write guard: counts the
// next `rows` attachment rows (their message columns and totals), or once those are done the next
// `rows` message rows; the last step puts the triggers in place and ends the conversion. A step
// that fails or is cut short leaves the file as the step before left it.
util::Result<ConversionStep> convert_step(Connection& conn, std::int64_t rows);
// Lets the connection that apply_kept_totals guarded write again (after the last step).
util::Result<void> end_write_guard(Connection& conn);

}  // namespace db
