#pragma once
// A connection to the index. The main one is owned by AppState behind its mutex (db/locked.hpp);
// every db:: operation takes it from a caller that already holds that lock. SQLite's own header
// stays inside db/: outside it the handles are only named.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class Checkpointer;

// The failure of an SQLite call with its message; the guard triggers' refusal while the index is
// converted (kIndexConverting) keeps its kind.
util::Error sqlite_failure(std::string message);

class Connection {
 public:
  Connection() = default;
  // Opens (creating when missing) with read-write, create, URI names and no internal mutex, and
  // registers what the index's triggers call (file_kind).
  static util::Result<Connection> open(const std::string& path);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  sqlite3* raw() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }
  // The path of the file it opened (for another connection to the same file).
  std::string filename() const;

  // Runs a script of statements with no parameters; the error is SQLite's own text.
  util::Result<void> exec(const std::string& sql);
  // Inside an explicit transaction (BEGIN without its COMMIT or ROLLBACK yet).
  bool in_transaction() const;

  // A statement kept prepared for the life of the connection (the scan's batches run the same few
  // statements thousands of times, and preparing one with the index's triggers costs more than
  // running it); null when it has none for `sql` yet.
  sqlite3_stmt* kept(std::string_view sql) const;
  // Keeps `stmt` (prepared on this connection) under `sql`.
  sqlite3_stmt* keep(std::string_view sql, sqlite3_stmt* stmt);

  // This connection's commits no longer checkpoint the journal themselves: the file's checkpointer
  // does, on a thread of its own (db/checkpointer.hpp).
  void checkpoint_aside();
  // For a writer that writes step after step: called between steps, without the index lock, it
  // waits there while the journal is past its bound and the checkpoint catches up.
  void let_checkpoint_catch_up();

 private:
  struct Closer {
    void operator()(sqlite3* h) const;
  };
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const;
  };
  // Declared before the handle: it outlives the handle's hook that calls it.
  std::shared_ptr<Checkpointer> checkpointer_;
  std::unique_ptr<sqlite3, Closer> handle_;
  // Looked up by the text's view: a batch asks for its statements many times.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalizer>, TextHash, std::equal_to<>> kept_;
};

}  // namespace db
