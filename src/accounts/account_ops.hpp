#pragma once
// Adding a password account, testing an account, removing an account.
#include <cstdint>
#include <optional>
#include <string>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace accounts {

struct NewAccount {
  std::string label;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string password;
};
// The record check of add_account's argument.
util::Result<NewAccount> read_new_account(const util::Json& value);

// Signs in, stores the password in the keyring, then the row and its log row together.
util::Result<db::Account> add_account(db::Locked& db, const NewAccount& input);
// Signs in to a stored account and reports folders, quota, UIDPLUS and MOVE.
util::Result<std::string> test_account(db::Locked& db, const std::string& id);
// Forgets the account (its log rows stay) and then its secret.
util::Result<void> remove_account(db::Locked& db, const std::string& id);

// "14 pastas · cota 2.3 de 16 GB · UIDPLUS sim · MOVE não"
std::string test_report(std::size_t folders, std::optional<std::pair<std::uint64_t, std::uint64_t>> quota,
                        bool uidplus, bool move);

// Inserts a new account and its "conta-adicionada" row in one transaction; when either
// fails, nothing stays in the index and the keyring item of the id is deleted again.
util::Result<void> store_new_account(db::Locked& db, const db::Account& account, const std::string& detail);

}  // namespace accounts
