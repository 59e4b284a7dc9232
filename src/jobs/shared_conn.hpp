#pragma once
// A job's own IMAP session when work on another thread may use it too (a side session that could
// not be opened): the connection is reached only under its lock, one call at a time.
#include <mutex>
#include <utility>

#include "imap_src/imap_conn.hpp"

namespace jobs {

class SharedConn {
 public:
  explicit SharedConn(imap_src::ImapConn conn) : conn_(std::move(conn)) {}
  SharedConn(const SharedConn&) = delete;
  SharedConn& operator=(const SharedConn&) = delete;

  // Runs `f(ImapConn&)` under the lock and answers what it answers (never a reference into the
  // connection: the answer outlives the lock).
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(conn_);
  }

  // LOGOUT, once nothing else uses the session; every outcome ignored.
  void logout() {
    with([](imap_src::ImapConn& conn) { std::move(conn).logout(); });
  }

 private:
  std::mutex mutex_;
  imap_src::ImapConn conn_;
};

}  // namespace jobs
