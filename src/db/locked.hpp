#pragma once
// AppState.db: the index's connection and the lock that guards it, with the readers that large
// reads spread over while the lock is held. The connection is reached only through the lock:
// `with` runs one call under it, a Guard holds it across several (and reaches the readers).
#include <mutex>
#include <optional>
#include <utility>

#include "db/connection.hpp"
#include "db/readers.hpp"

namespace db {

class Locked {
 public:
  // While it lives, the lock is held and the connection is reached through it.
  class Guard {
   public:
    Connection& operator*() const { return owner_->conn_; }
    Connection* operator->() const { return &owner_->conn_; }
    Readers& readers() const { return owner_->readers_; }

   private:
    friend class Locked;
    Guard(Locked& owner, std::unique_lock<std::mutex> lock) : owner_(&owner), lock_(std::move(lock)) {}
    Locked* owner_;
    std::unique_lock<std::mutex> lock_;
  };

  // Without a connection until one is put in through a guard.
  Locked() = default;
  explicit Locked(Connection conn, Readers readers = {})
      : conn_(std::move(conn)), readers_(std::move(readers)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Runs `f(Connection&)` under the lock and answers what it answers (never a reference into the
  // connection: the answer outlives the lock).
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(conn_);
  }

  Guard lock() { return Guard(*this, std::unique_lock(mutex_)); }
  // Empty while someone else holds the lock.
  std::optional<Guard> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    return Guard(*this, std::move(lock));
  }

  // For a writer between its steps, without the lock (see Connection::let_checkpoint_catch_up).
  void let_checkpoint_catch_up() { conn_.let_checkpoint_catch_up(); }

 private:
  std::mutex mutex_;
  Connection conn_;
  Readers readers_;
};

}  // namespace db
