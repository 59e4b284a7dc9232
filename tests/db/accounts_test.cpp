/*
 * Writes account and settings rows into the fixture's index and reads them back through the db
 * calls, pinning their order, JSON form and error texts. Rows come from the fixture's account()
 * helper, from insert_account, or from plain SQL where a test needs a value that cannot be read.
 * An absent id is an error for get_account, while an absent key is a successful but empty answer
 * from get_setting.
 */
#include "db/accounts.hpp"

#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "index_fixture.hpp"

namespace db {
namespace {

using Accounts = testing::IndexTest;

std::vector<std::string> labels(const std::vector<Account>& v) {
  std::vector<std::string> out;
  for (const auto& a : v) out.push_back(a.label);
  return out;
}

TEST_F(Accounts, ListInByteOrderOfLabelsAndWriteEveryKey) {
  for (const char* l : {"beta", "Alpha", "Zé", "Árvore"}) account(l, l);
  auto all = list_accounts(conn);
  ASSERT_TRUE(all) << all.error().text();
  // First bytes decide: A is 0x41, Z 0x5A, b 0x62 and Á starts with 0xC3, so small letters follow
  // the ASCII capitals and accented letters come last.
  EXPECT_EQ(labels(*all), (std::vector<std::string>{"Alpha", "Zé", "beta", "Árvore"}));
  EXPECT_EQ(
      to_json(all->front()).dump(),
      R"({"id":"Alpha","label":"Alpha","kind":"imap","host":"h","port":993,"username":"u","createdAt":1,)"
      R"("lastScan":null,"quotaUsed":null,"quotaLimit":null})");
}

TEST_F(Accounts, EmptyTableListsNothingAndLookUpFails) {
  auto all = list_accounts(conn);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  auto one = get_account(conn, "x");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().text(), "conta não encontrada");
}

TEST_F(Accounts, InsertWritesNoScanOrQuotaAndRefusesARepeatedId) {
  // The last three numbers, 7, 8 and 9, are a scan time and quotas that the insert must drop; 42,
  // the creation time, is kept.
  Account a{"id1", "L", "gmail", "imap.gmail.com", 993, "me", 42, 7, 8, 9};
  ASSERT_TRUE(insert_account(conn, a));
  auto back = get_account(conn, "id1");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, "gmail");
  EXPECT_EQ(back->created_at, 42);
  EXPECT_FALSE(back->last_scan);
  EXPECT_FALSE(back->quota_used);
  EXPECT_FALSE(back->quota_limit);
  auto again = insert_account(conn, a);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("UNIQUE constraint failed"), std::string::npos) << again.error().text();
}

TEST_F(Accounts, LookUpMatchesTheIdByteForByte) {
  account("abc");
  account("ABC", "other");
  auto a = get_account(conn, "ABC");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->label, "other");
  EXPECT_FALSE(get_account(conn, "ab"));
}

TEST_F(Accounts, OneUnreadableRowFailsListAndEveryLookUp) {
  struct Case {
    const char* port;
    const char* fragment;
  };
  // 70000 and -1 are integers outside 0 to 65535; 'abc' stays text and 9.5 stays real in SQLite
  // even in an integer column, so those two fail on type instead.
  for (const Case& c : {Case{"70000", "out of range"}, Case{"-1", "out of range"},
                        Case{"'abc'", "Invalid column type"}, Case{"9.5", "Invalid column type"}}) {
    SCOPED_TRACE(c.port);
    // Both ids are used again in each round, so the rows of the round before must go first.
    sql("DELETE FROM accounts");
    account("good");
    sql(std::string("INSERT INTO accounts (id,label,kind,host,port,username,created_at) VALUES "
                    "('bad','b','imap','h',") +
        c.port + ",'u',1)");
    auto all = list_accounts(conn);
    ASSERT_FALSE(all);
    EXPECT_NE(all.error().text().find(c.fragment), std::string::npos) << all.error().text();
    EXPECT_FALSE(get_account(conn, "good"));
  }
}

TEST_F(Accounts, QuotaOfAnUnknownIdChangesNothing) {
  account("a");
  ASSERT_TRUE(set_quota(conn, "a", 5, 10));
  // An update that meets no row is still a success; the count of 1 below shows that it inserts
  // none.
  ASSERT_TRUE(set_quota(conn, "nobody", 1, 2));
  auto a = get_account(conn, "a");
  EXPECT_EQ(a->quota_used, 5);
  EXPECT_EQ(a->quota_limit, 10);
  EXPECT_EQ(count("accounts"), 1);
}

TEST_F(Accounts, SettingsUpsertAndAbsentKey) {
  auto none = get_setting(conn, "ms_tenant");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(set_setting(conn, "ms_tenant", "common"));
  ASSERT_TRUE(set_setting(conn, "ms_tenant", "contoso"));
  EXPECT_EQ(**get_setting(conn, "ms_tenant"), "contoso");
  EXPECT_EQ(count("settings"), 1);
}

}  // namespace
}  // namespace db
