#pragma once
// A connection to the index. The main one is owned by AppState behind its mutex (db/locked.hpp);
// every db:: operation takes it from a caller that already holds that lock.
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>

#include "util/error.hpp"

namespace db {

class Connection {
 public:
  Connection() = default;
  // Opens (creating when missing) with read-write, create, URI names and no internal mutex.
  static util::Result<Connection> open(const std::string& path);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  sqlite3* raw() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }

  // Runs a script of statements with no parameters; the error is SQLite's own text.
  util::Result<void> exec(const std::string& sql);

 private:
  struct Closer {
    void operator()(sqlite3* h) const { sqlite3_close_v2(h); }
  };
  std::unique_ptr<sqlite3, Closer> handle_;
};

}  // namespace db
