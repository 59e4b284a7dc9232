/*
 * Wraps SQLite's C calls so that failures come back as util::Result values. A Statement is
 * prepared or borrowed from the connection, bound, then stepped; while a row is current, a
 * RowReader over the same handle reads its columns. Reader errors do not stop the caller at once:
 * the first is stored and surfaces through finish() or error().
 */
#include "db/statement.hpp"

#include <limits>

namespace db {

// SQLite keeps only the message of the latest failing call on the connection, so it must be
// fetched before another call replaces it.
util::Error sqlite_error(sqlite3* h) { return sqlite_failure(h ? sqlite3_errmsg(h) : "out of memory"); }

util::Result<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(conn.raw(), sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    // After a failed prepare the handle is null, and finalizing null does nothing.
    sqlite3_finalize(s);
    return util::fail(sqlite_error(conn.raw()));
  }
  Statement st;
  st.db_ = conn.raw();
  st.stmt_.reset(s);
  return st;
}

util::Result<Statement> Statement::kept(Connection& conn, std::string_view sql) {
  sqlite3_stmt* s = conn.kept(sql);
  if (!s) {
    auto fresh = prepare(conn, sql);
    if (!fresh) return util::fail(fresh.error());
    // Ownership passes to the connection here: release() keeps `fresh` from finalizing the handle
    // when it goes out of scope.
    s = conn.keep(sql, fresh->stmt_.release());
  }
  Statement st;
  st.db_ = conn.raw();
  // The deleter is replaced along with the pointer: with borrowed set, destruction resets and
  // unbinds the handle, leaving it compiled for the next use.
  st.stmt_ = std::unique_ptr<sqlite3_stmt, Finalizer>(s, Finalizer{true});
  return st;
}

namespace {
util::Result<void> check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) return util::fail(sqlite_error(db));
  return {};
}
}  // namespace

util::Result<void> Statement::bind(int index, std::int64_t v) {
  return check(db_, sqlite3_bind_int64(raw(), index, v));
}

util::Result<void> Statement::bind(int index, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away before the statement is stepped.
  return check(db_, sqlite3_bind_text64(raw(), index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

util::Result<void> Statement::bind(int index, std::nullopt_t) {
  return check(db_, sqlite3_bind_null(raw(), index));
}

util::Result<bool> Statement::step() {
  int rc = sqlite3_step(raw());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return util::fail(sqlite_error(db_));
}

util::Result<void> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return util::fail(r.error());
    if (!*r) return {};
  }
}

// The return code is dropped because sqlite3_reset only repeats the error of the last step, which
// step() has already reported.
void Statement::reset() { sqlite3_reset(raw()); }

// Row reading.

namespace {
const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}
}  // namespace

void RowReader::set_error(std::string msg) {
  // Later errors are ignored, so the message names the column that failed first.
  if (!error_) error_ = util::Error(std::move(msg));
}

bool RowReader::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// Judges the stored type before any value is fetched, since SQLite would otherwise silently
// convert, for example, the text 'abc' to 0. NULL is refused too; the opt_ getters test for it
// first.
bool RowReader::expect_integer(int col) {
  if (error_) return false;
  int t = sqlite3_column_type(stmt_, col);
  if (t == SQLITE_INTEGER) return true;
  const char* name = sqlite3_column_name(stmt_, col);
  set_error(std::string("Invalid column type ") + type_name(t) + " at index: " + std::to_string(col) +
            ", name: " + (name ? name : ""));
  return false;
}

std::int64_t RowReader::i64(int col) { return expect_integer(col) ? sqlite3_column_int64(stmt_, col) : 0; }

std::optional<std::int64_t> RowReader::opt_i64(int col) {
  if (error_ || is_null(col)) return std::nullopt;
  return i64(col);
}

std::uint32_t RowReader::u32(int col) {
  if (!expect_integer(col)) return 0;
  std::int64_t v = sqlite3_column_int64(stmt_, col);
  // 4294967295 still passes; -1 or 4294967296 stores an error and yields 0 instead of a wrapped
  // number.
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    set_error("Integer " + std::to_string(v) + " out of range at index " + std::to_string(col));
    return 0;
  }
  return static_cast<std::uint32_t>(v);
}

std::uint16_t RowReader::u16(int col) {
  if (!expect_integer(col)) return 0;
  std::int64_t v = sqlite3_column_int64(stmt_, col);
  if (v < 0 || v > std::numeric_limits<std::uint16_t>::max()) {
    set_error("Integer " + std::to_string(v) + " out of range at index " + std::to_string(col));
    return 0;
  }
  return static_cast<std::uint16_t>(v);
}

bool RowReader::flag(int col) { return i64(col) != 0; }

std::string RowReader::text(int col) { return std::string(text_view(col)); }

std::string_view RowReader::text_view(int col) {
  if (error_) return {};
  int t = sqlite3_column_type(stmt_, col);
  if (t != SQLITE_TEXT) {
    const char* name = sqlite3_column_name(stmt_, col);
    set_error(std::string("Invalid column type ") + type_name(t) + " at index: " + std::to_string(col) +
              ", name: " + (name ? name : ""));
    return {};
  }
  // The text is fetched before its length, the order SQLite advises, so the byte count belongs to
  // the UTF-8 form. Taking the length from SQLite also keeps text after an embedded NUL.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> RowReader::opt_text(int col) {
  if (error_ || is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<std::string_view> RowReader::opt_text_view(int col) {
  if (error_ || is_null(col)) return std::nullopt;
  return text_view(col);
}

util::Result<std::optional<std::int64_t>> kept_number(Connection& conn, std::string_view sql) {
  auto st = Statement::kept(conn, sql);
  if (!st) return util::fail(st.error());
  auto row = st->step();
  if (!row) return util::fail(row.error());
  // A query without rows and a first column that is NULL both end as an empty optional, so callers
  // cannot tell them apart.
  if (!*row) return std::optional<std::int64_t>{};
  RowReader r(*st);
  auto v = r.opt_i64(0);
  return r.finish(v);
}

}  // namespace db
