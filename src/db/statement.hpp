#pragma once
// A prepared statement with positional binding (?1..?N) and strict column reading.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// The connection's current error text, as SQLite words it.
util::Error sqlite_error(sqlite3* h);

// Finalizes an own statement; a kept one (Connection::kept) is only reset and unbound.
struct StatementFinalizer {
  bool borrowed = false;
  void operator()(sqlite3_stmt* s) const {
    if (!borrowed) {
      sqlite3_finalize(s);
      return;
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

class Statement {
 public:
  static util::Result<Statement> prepare(Connection& conn, std::string_view sql);
  // The connection's kept statement for `sql`, prepared on first use; reset and unbound when this
  // Statement goes, and finalized only with the connection.
  static util::Result<Statement> kept(Connection& conn, std::string_view sql);

  // Binding; `index` is the 1-based parameter number.
  util::Result<void> bind(int index, std::int64_t v);
  util::Result<void> bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  util::Result<void> bind(int index, std::uint32_t v) { return bind(index, static_cast<std::int64_t>(v)); }
  util::Result<void> bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
  util::Result<void> bind(int index, std::string_view v);
  util::Result<void> bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  util::Result<void> bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  util::Result<void> bind(int index, std::nullopt_t);
  template <class T>
  util::Result<void> bind(int index, const std::optional<T>& v) {
    if (!v) return bind(index, std::nullopt);
    return bind(index, *v);
  }

  // Binds the values to ?1, ?2, ... in order.
  template <class... Args>
  util::Result<void> bind_all(const Args&... args) {
    util::Result<void> r;
    int i = 0;
    ((r = r ? bind(++i, args) : r), ...);
    return r;
  }

  // One step: true when a row is ready, false when the statement is done.
  util::Result<bool> step();
  // Steps to the end, ignoring rows.
  util::Result<void> run();
  // Ready to run again with new bindings (bindings are kept until rebound).
  void reset();

  sqlite3_stmt* raw() const { return stmt_.get(); }

 private:
  using Finalizer = StatementFinalizer;
  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// Reads the current row of a statement column by column. Every getter checks the stored
// type and range; the first failure is kept and later getters return defaults, so a record
// reader fills its fields and then asks `error()` once.
class RowReader {
 public:
  explicit RowReader(const Statement& s) : stmt_(s.raw()) {}

  std::int64_t i64(int col);
  std::optional<std::int64_t> opt_i64(int col);
  std::uint32_t u32(int col);
  std::uint16_t u16(int col);
  bool flag(int col);  // any non-zero integer is true
  std::string text(int col);
  std::optional<std::string> opt_text(int col);
  // The text in place, valid until the statement steps again: for readers that only group or compare.
  std::string_view text_view(int col);
  std::optional<std::string_view> opt_text_view(int col);

  const std::optional<util::Error>& error() const { return error_; }
  bool ok() const { return !error_; }
  // Marks the row unreadable for a reason found outside the getters (e.g. stored JSON).
  void fail_with(util::Error e) {
    if (!error_) error_ = std::move(e);
  }
  // The value or the first error.
  template <class T>
  util::Result<T> finish(T value) {
    if (error_) return util::fail(*error_);
    return value;
  }

 private:
  bool is_null(int col) const;
  bool expect_integer(int col);
  void set_error(std::string msg);
  sqlite3_stmt* stmt_;
  std::optional<util::Error> error_;
};

// Reads every remaining row with `read(RowReader&) -> T`; one unreadable row fails the whole list.
template <class T, class F>
util::Result<std::vector<T>> collect(Statement& st, F&& read) {
  std::vector<T> out;
  for (;;) {
    auto more = st.step();
    if (!more) return util::fail(more.error());
    if (!*more) return out;
    RowReader r(st);
    T v = read(r);
    if (r.error()) return util::fail(*r.error());
    out.push_back(std::move(v));
  }
}

// Prepares, binds ?1..?N and collects the rows.
template <class T, class F, class... Args>
util::Result<std::vector<T>> query(Connection& conn, std::string_view sql, F&& read, const Args&... args) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(args...); !b) return util::fail(b.error());
  return collect<T>(*st, read);
}

// Prepares, binds ?1..?N and hands the first row, when there is one, to `read(RowReader&)`.
template <class F, class... Args>
util::Result<void> first_row(Connection& conn, std::string_view sql, F&& read, const Args&... args) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(args...); !b) return b;
  auto row = st->step();
  if (!row) return util::fail(row.error());
  if (!*row) return {};
  RowReader r(*st);
  read(r);
  if (r.error()) return util::fail(*r.error());
  return {};
}

// The first column of the first row of `sql` (no parameters, kept prepared), as an optional integer.
util::Result<std::optional<std::int64_t>> kept_number(Connection& conn, std::string_view sql);

// Runs a statement that returns no rows.
template <class... Args>
util::Result<void> execute(Connection& conn, std::string_view sql, const Args&... args) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(args...); !b) return b;
  return st->run();
}

}  // namespace db
