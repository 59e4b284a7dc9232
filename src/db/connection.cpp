#include "db/connection.hpp"

#include <sqlite3.h>

#include <mutex>
#include <string_view>

#include "db/checkpointer.hpp"
#include "db/file_kind.hpp"
#include "db/kept_conversion.hpp"

namespace db {

namespace {

// The text is fetched before its length, since converting a value to UTF-8 can change its byte
// count. NULL becomes an empty view, and the view points into SQLite's memory, so it must not
// outlive the function call it serves.
std::string_view text_arg(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return {p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

// file_kind(filename, mime): the kept totals group attachments by it inside the index's own triggers.
void file_kind_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string kind = file_kind(text_arg(argv[0]), text_arg(argv[1]));
  // SQLITE_TRANSIENT makes SQLite copy the bytes: `kind` is gone once this returns.
  sqlite3_result_text64(ctx, kind.data(), kind.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

util::Result<Connection> Connection::open(const std::string& path) {
  // Allocation statistics take a global mutex on every allocation; nothing reads them.
  static std::once_flag once;
  // SQLite accepts this setting only before it is initialised, so it comes ahead of the first
  // open.
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* h = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  Connection c;
  // Owned before `rc` is looked at: a failed open usually still yields a handle, which holds the
  // message and has to be closed.
  c.handle_.reset(h);
  if (rc != SQLITE_OK) {
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    return util::fail(msg);
  }
  rc = sqlite3_create_function_v2(h, "file_kind", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                  nullptr, file_kind_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return util::fail(sqlite3_errmsg(h));
  // A replaced row (INSERT OR REPLACE) must leave the kept totals as its deletion does; another
  // connection that holds a short write lock is waited for rather than failed at once.
  for (const char* sql : {"PRAGMA recursive_triggers = ON", "PRAGMA busy_timeout = 5000"})
    if (auto r = c.exec(sql); !r) return util::fail(r.error());
  return c;
}

util::Error sqlite_failure(std::string message) {
  const bool converting = message == kIndexConverting;
  return util::Error(std::move(message),
                     converting ? util::ErrorCode::IndexConverting : util::ErrorCode::None);
}

util::Result<void> Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(raw(), sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return util::fail(sqlite_failure(std::move(msg)));
  }
  return {};
}

// The v2 close tolerates statements not yet finalized: the handle lingers until the last of them
// is gone.
void Connection::Closer::operator()(sqlite3* h) const { sqlite3_close_v2(h); }
void Connection::Finalizer::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

std::string Connection::filename() const { return sqlite3_db_filename(raw(), "main"); }

sqlite3_stmt* Connection::kept(std::string_view sql) const {
  auto it = kept_.find(sql);
  return it == kept_.end() ? nullptr : it->second.get();
}

// Takes ownership of `stmt`. An earlier statement under the same text is finalized here, so
// pointers to it from kept() end with this call.
sqlite3_stmt* Connection::keep(std::string_view sql, sqlite3_stmt* stmt) {
  auto& slot = kept_[std::string(sql)];
  slot.reset(stmt);
  return stmt;
}

void Connection::checkpoint_aside() {
  if (!checkpointer_) checkpointer_ = Checkpointer::for_file(filename());
  // SQLite's automatic checkpoint is itself a WAL hook and a connection has one, so setting this
  // replaces it.
  sqlite3_wal_hook(
      raw(),
      [](void* c, sqlite3*, const char*, int pages) {
        static_cast<Checkpointer*>(c)->committed(pages);
        return SQLITE_OK;
      },
      checkpointer_.get());
}

void Connection::let_checkpoint_catch_up() {
  if (checkpointer_) checkpointer_->catch_up();
}

bool Connection::in_transaction() const { return handle_ && !sqlite3_get_autocommit(handle_.get()); }

}  // namespace db
