#pragma once
// What the rule tests share: an index in memory behind its lock, rules and accounts added in one
// line, a rule's stored row, and a sink that records notifications and events in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "db/rules.hpp"
#include "db/statement.hpp"
#include "fixtures/memory_index.hpp"
#include "jobs/event_sink.hpp"

namespace rule_test {

using fixtures::memory_index;

// An account whose server is on a port nothing listens on: its scan fails at once.
inline void add_account(db::Connection& conn, const std::string& id, std::uint16_t port = 1) {
  auto r = db::execute(conn,
                       "INSERT INTO accounts (id,label,kind,host,port,username,created_at) "
                       "VALUES (?1,?1,'imap','127.0.0.1',?2,'nobody',1)",
                       id, static_cast<std::int64_t>(port));
  ASSERT_TRUE(r) << r.error().text();
}

inline db::Rule rule(const std::string& name, const std::string& kind = "archive") {
  db::Rule r;
  r.name = name;
  r.account_id = "a";
  r.kind = kind;
  r.schedule = "weekly";
  r.params.older_than_days = 365;
  r.params.mode = "server_folder";
  return r;
}

// Stores the rule as it is (id, next run and all).
inline void store(db::Connection& conn, db::Rule r) {
  auto saved = db::save_rule(conn, r);
  ASSERT_TRUE(saved) << saved.error().text();
}

inline std::optional<db::Rule> stored(db::Connection& conn, const std::string& id) {
  auto all = db::list_rules(conn);
  EXPECT_TRUE(all) << all.error().text();
  if (all)
    for (auto& r : *all)
      if (r.id == id) return r;
  return std::nullopt;
}

// "notify|title|body" and "emit|event|payload", in the order they came.
class Recorder : public jobs::EventSink {
 public:
  void emit(std::string_view event, const util::Json& payload) override {
    if (event == "progress") return;
    std::lock_guard lock(mutex_);
    lines_.push_back("emit|" + std::string(event) + "|" + payload.dump());
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    lines_.push_back("notify|" + title + "|" + body);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace rule_test
