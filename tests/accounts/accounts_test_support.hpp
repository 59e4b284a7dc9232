#pragma once
// What the account tests share: a temporary index, keyring cleanup, a private Dovecot, and the
// fake token service that the providers' addresses are sent to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/accounts.hpp"
#include "db/locked.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "fixtures/dovecot.hpp"
#include "keyring/secrets.hpp"
#include "oauth/overrides.hpp"

namespace accounts_test {

// A data folder in /tmp with its own index.
class TempIndex {
 public:
  TempIndex() {
    char tmpl[] = "/tmp/molvara-accounts-XXXXXX";
    dir_ = mkdtemp(tmpl);
    auto conn = db::Connection::open((dir_ / "index.sqlite").string());
    EXPECT_TRUE(conn) << conn.error().text();
    db = std::make_shared<db::Locked>();
    *db->lock() = std::move(*conn);
    auto schema = db::apply_schema(*db->lock());
    EXPECT_TRUE(schema) << schema.error().text();
    // note(x): lets a trigger tell the test which id it saw before it makes a statement fail.
    sqlite3_create_function(
        db->lock()->raw(), "note", 1, SQLITE_UTF8, &noted,
        [](sqlite3_context* ctx, int, sqlite3_value** v) {
          auto* out = static_cast<std::vector<std::string>*>(sqlite3_user_data(ctx));
          if (const unsigned char* t = sqlite3_value_text(v[0]))
            out->emplace_back(reinterpret_cast<const char*>(t));
        },
        nullptr, nullptr);
  }
  ~TempIndex() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }
  db::Locked::Guard conn() { return db->lock(); }

  // Runs SQL that the test needs (a trigger that makes a statement fail, a count).
  void exec(const std::string& sql) { ASSERT_TRUE(db->lock()->exec(sql)) << sql; }
  std::int64_t count(const std::string& sql) {
    auto st = db::Statement::prepare(*db->lock(), sql);
    EXPECT_TRUE(st);
    auto row = st->step();
    EXPECT_TRUE(row && *row);
    return sqlite3_column_int64(st->raw(), 0);
  }
  std::vector<std::string> log_rows() {
    std::vector<std::string> out;
    auto st = db::Statement::prepare(
        *db->lock(), "SELECT action, ifnull(account_id,'-'), detail FROM ops_log ORDER BY id");
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0))) + "|" +
                    reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 1)) + "|" +
                    reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 2)));
    }
    return out;
  }

  // Whether `needle` occurs in any file under the data folder (the index and its journals).
  bool folder_holds(const std::string& needle) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      if (ss.str().find(needle) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<db::Locked> db;
  std::vector<std::string> noted;

 private:
  std::filesystem::path dir_;
};

// Keyring keys a test wrote, removed when it ends.
struct KeyringCleanup {
  std::vector<std::string> keys;
  ~KeyringCleanup() {
    for (const auto& k : keys) keyring::delete_secret(k);
  }
};

// The overrides as they were, restored at the end of a test.
struct OverridesGuard {
  oauth::Overrides saved = oauth::overrides();
  ~OverridesGuard() { oauth::set_overrides(saved); }
};

}  // namespace accounts_test
