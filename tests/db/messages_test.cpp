/*
 * Checks the reads, deletions and moves of message and attachment rows on small sets of rows laid
 * out at the edges of the rules, such as a UID of 2^32 or a date equal to the cutoff. A test
 * inserts rows with the fixture's helpers, makes the call and compares the result or the rows left
 * behind. The tests of deletions and moves first set a trigger that refuses a statement partway,
 * expect the tables unchanged, then drop it and expect the call to succeed.
 */
#include "db/messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "index_fixture.hpp"

namespace db {
namespace {

using Messages = testing::IndexTest;

TEST_F(Messages, FolderLookUpsBySpecialKind) {
  account("a");
  account("b");
  folder("a", "INBOX");
  folder("a", "Lixo", "trash");
  folder("a", "Spam", "junk");
  folder("a", "Rascunhos", "drafts");
  folder("a", "Enviados", "sent");
  folder("b", "Trash", "trash");
  EXPECT_EQ(**folder_special(conn, "a", "trash"), "Lixo");
  // Account b has a trash folder but no junk one: that is a success holding an empty optional, not
  // an error.
  auto none = folder_special(conn, "b", "junk");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto def = *default_folders(conn, "a");
  // The order is not part of the check, so the names are sorted first; trash, junk and drafts must
  // be left out, while sent stays.
  std::sort(def.begin(), def.end());
  EXPECT_EQ(def, (std::vector<std::string>{"Enviados", "INBOX"}));
}

TEST_F(Messages, KnownUidsOfOneFolder) {
  account("a");
  message({.uid = 4});
  message({.uid = 4294967295});
  message({.folder = "Other", .uid = 9});
  auto uids = known_uids(conn, "a", "INBOX");
  ASSERT_TRUE(uids);
  EXPECT_EQ(*uids, (std::unordered_set<std::uint32_t>{4, 4294967295u}));
  // One more than the largest 32-bit value is 2^32, which cut to 32 bits would turn into 0; the
  // call must fail, not return a wrong UID or a shorter set.
  sql("INSERT INTO messages (account_id,folder,uid,size) VALUES ('a','INBOX',4294967296,1)");
  EXPECT_FALSE(known_uids(conn, "a", "INBOX")) << "a UID beyond 32 bits is a conversion error";
}

TEST_F(Messages, ResetFolderForgetsBothOrNeither) {
  account("a");
  folder("a", "INBOX");
  for (int uid : {1, 2}) {
    message({.uid = uid});
    attachment({.uid = uid});
  }
  // Same UID as an INBOX row, 1, so a delete that matched on account and UID alone would take
  // these rows too.
  message({.folder = "Keep"});
  attachment({.folder = "Keep"});
  // A failure of the second delete must not leave messages without their attachment rows.
  sql("CREATE TRIGGER refuse BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // ABORT undoes only the statement that fails, so the attachment rows deleted before it come back
  // only if reset_folder rolls back a transaction around both deletes.
  auto failed = reset_folder(conn, "a", "INBOX");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "disk full");
  EXPECT_EQ(count("attachments WHERE folder='INBOX'"), 2);
  EXPECT_EQ(count("messages WHERE folder='INBOX'"), 2);

  sql("DROP TRIGGER refuse");
  ASSERT_TRUE(reset_folder(conn, "a", "INBOX"));
  EXPECT_EQ(count("attachments WHERE folder='INBOX'"), 0);
  EXPECT_EQ(count("messages WHERE folder='INBOX'"), 0);
  // The folder's own row stays: a reset empties the folder and does not remove it.
  EXPECT_EQ(count("folders"), 1);
  EXPECT_EQ(count("messages WHERE folder='Keep'"), 1);
  EXPECT_EQ(count("attachments WHERE folder='Keep'"), 1);
}

TEST_F(Messages, ForgetMessagesIsAllOrNothing) {
  account("a");
  for (int uid : {5, 6, 7}) {
    message({.uid = uid});
    attachment({.uid = uid});
  }
  // Refusing UID 6 alone lets the work on 5 succeed, so the counts of 3 below show that finished
  // work is undone too.
  sql("CREATE TRIGGER refuse BEFORE DELETE ON messages WHEN old.uid=6 BEGIN SELECT RAISE(ABORT, 'locked'); "
      "END");
  auto failed = forget_messages(conn, "a", "INBOX", {5, 6});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "locked");
  EXPECT_EQ(count("messages"), 3);
  EXPECT_EQ(count("attachments"), 3);
  EXPECT_TRUE(sqlite3_get_autocommit(conn.raw())) << "the transaction is closed after a failure";

  sql("DROP TRIGGER refuse");
  ASSERT_TRUE(forget_messages(conn, "a", "INBOX", {5, 99, 6}));
  EXPECT_EQ(count("messages"), 1);
  EXPECT_EQ(count("attachments WHERE uid=7"), 1);
  EXPECT_TRUE(forget_messages(conn, "a", "INBOX", {}));
}

TEST_F(Messages, CarriedMessagesTakeTheirNewPlaceOrAreForgotten) {
  account("a");
  folder("a", "INBOX");
  folder("a", "Trash", "trash");
  // A moved message keeps its rows only when the UIDVALIDITY given with its new UID equals the one
  // stored for the destination, here 7.
  sql("UPDATE folders SET uidvalidity=7 WHERE name='Trash'");
  for (int uid : {1, 2, 3, 4, 5}) {
    message({.uid = uid, .subject = "m" + std::to_string(uid)});
    attachment({.uid = uid, .filename = "f" + std::to_string(uid) + ".pdf"});
  }
  message({.folder = "Trash", .uid = 40, .subject = "stale"});
  attachment({.folder = "Trash", .uid = 40, .filename = "stale.pdf"});
  message({.folder = "Trash", .uid = 9, .subject = "kept"});
  // UID 5 is left out of the list, so it must stay in INBOX.
  const std::vector<MovedUid> moved = {
      {1, MovedUid::Place{7, 30}},  // known: carried
      {2, MovedUid::Place{7, 40}},  // onto a stale row, which goes
      {3, MovedUid::Place{8, 31}},  // under another UIDVALIDITY: forgotten
      {4, std::nullopt},            // the server did not say: forgotten
  };
  // One string a row, such as "INBOX:5:m5", so whole tables compare at once. The attachment form
  // adds msg_subject and listed, which attachment() does not set; a NULL in a joined column would
  // make the whole string NULL.
  auto rows = [&](const std::string& table) {
    return *query<std::string>(
        conn,
        "SELECT folder || ':' || uid || ':' || " +
            std::string(table == "messages" ? "subject" : "filename || ':' || msg_subject || ':' || listed") +
            " FROM " + table + " ORDER BY folder, uid",
        [](RowReader& r) { return r.text(0); });
  };
  // All or nothing.
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON attachments WHEN old.uid=2 BEGIN SELECT RAISE(ABORT, 'full'); "
      "END");
  // The refusal comes at the attachment of message 2, when other steps may already be done;
  // comparing both tables whole catches any that is not undone.
  const auto before = std::pair(rows("messages"), rows("attachments"));
  auto failed = carry_messages(conn, "a", "INBOX", "Trash", moved);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "full");
  EXPECT_EQ(std::pair(rows("messages"), rows("attachments")), before);
  sql("DROP TRIGGER refuse");

  ASSERT_TRUE(carry_messages(conn, "a", "INBOX", "Trash", moved));
  // Message 1 becomes Trash 30 and 2 becomes Trash 40 in place of the stale row; 3 came with
  // UIDVALIDITY 8 and 4 with no place, so both are gone.
  EXPECT_EQ(rows("messages"),
            (std::vector<std::string>{"INBOX:5:m5", "Trash:9:kept", "Trash:30:m1", "Trash:40:m2"}));
  EXPECT_EQ(rows("attachments"), (std::vector<std::string>{"INBOX:5:f5.pdf:m5:1", "Trash:30:f1.pdf:m1:1",
                                                           "Trash:40:f2.pdf:m2:1"}));
  // A destination the index does not hold: every message is forgotten.
  ASSERT_TRUE(carry_messages(conn, "a", "INBOX", "Nowhere", {{5, MovedUid::Place{7, 1}}}));
  EXPECT_EQ(count("messages WHERE folder='INBOX'"), 0);
  EXPECT_EQ(count("attachments WHERE folder='INBOX'"), 0);
}

TEST_F(Messages, MessagesBeforeIsStrictSkipsUndatedAndKeepsListedFolders) {
  account("a");
  account("b");
  message({.folder = "INBOX", .uid = 2, .date = 100});
  message({.folder = "INBOX", .uid = 1, .date = 50});
  message({.folder = "Arquivo", .uid = 3, .date = 10});
  message({.folder = "Outra", .uid = 1, .date = 10});
  message({.folder = "INBOX", .uid = 9, .date = 1000});  // equal to the cutoff: out
  message({.folder = "INBOX", .uid = 8});                // no date: never
  message({.acc = "b", .uid = 1, .date = 1});
  auto key = [](const std::vector<MessageRef>& v) {
    std::vector<std::string> out;
    for (const auto& m : v) out.push_back(m.folder + "/" + std::to_string(m.uid));
    return out;
  };
  EXPECT_EQ(key(*messages_before(conn, "a", 1000, {"INBOX", "Arquivo"})),
            (std::vector<std::string>{"Arquivo/3", "INBOX/1", "INBOX/2"}));
  // An empty folder list means every folder. Outra/1, dated 10, comes after INBOX/2, dated 100, so
  // the order is by folder and UID, not by date.
  EXPECT_EQ(key(*messages_before(conn, "a", 1000, {})),
            (std::vector<std::string>{"Arquivo/3", "INBOX/1", "INBOX/2", "Outra/1"}));
}

TEST_F(Messages, AttachmentIdsForAStripRule) {
  account("a");
  folder("a", "INBOX");
  folder("a", "Lixo", "trash");
  folder("a", "Spam", "junk");
  folder("a", "Rasc", "drafts");
  for (const char* f : {"INBOX", "Lixo", "Spam", "Rasc", "SemLinha"}) message({.folder = f, .date = 10});
  message({.folder = "INBOX", .uid = 2, .date = 99});  // not older than the cutoff
  message({.folder = "INBOX", .uid = 3});              // no date
  // The minimum size is inclusive: 5000000 is kept and 4999999 is not.
  const std::int64_t exact = attachment({.size = 5000000});
  attachment({.part = "3", .size = 4999999});
  attachment({.part = "4", .size = 9000000, .is_inline = true});
  // Large and old enough to match, these are held back only by the special kind of their folder.
  for (const char* f : {"Lixo", "Spam", "Rasc"}) attachment({.folder = f, .size = 9000000});
  const std::int64_t unlisted = attachment({.folder = "SemLinha", .size = 9000000});
  attachment({.uid = 2, .size = 9000000});
  attachment({.uid = 3, .size = 9000000});
  attachment({.uid = 77, .size = 9000000});  // message row missing
  auto ids = attachment_ids_for(conn, "a", 99, 5000000);
  ASSERT_TRUE(ids) << ids.error().text();
  std::vector<std::int64_t> got;
  for (auto& [id, f] : *ids) got.push_back(id);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::int64_t>{exact, unlisted}));
  auto only = *attachment_ids_for(conn, "a", 99, 5000000, {"SemLinha"});
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0], std::make_pair(unlisted, std::string("SemLinha")));
}

TEST_F(Messages, AttachmentsByIdsKeepInputOrderSkipGoneAndRepeat) {
  account("a", "Conta A");
  message({.uid = 1, .date = 5, .subject = "S", .from_addr = "x@y", .from_name = "X"});
  message({.uid = 2});
  std::int64_t id1 = attachment({.uid = 1});
  std::int64_t id2 =
      attachment({.uid = 2, .part = "1.2", .filename = "i.png", .mime = "image/png", .is_inline = true});
  std::int64_t orphan = attachment({.uid = 3});  // its message row is gone
  // Five ids give three items: id2 twice, as asked, with id1 between; 999 was never inserted and
  // the orphan has no message, so both are dropped without an error.
  auto items = attachments_by_ids(conn, {id2, id1, 999, id2, orphan});
  ASSERT_TRUE(items) << items.error().text();
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].id, id2);
  EXPECT_EQ((*items)[1].id, id1);
  EXPECT_EQ((*items)[2].id, id2);
  // The id is 1 because this is the first attachment in a fresh database; comparing the text also
  // fixes the order of the keys.
  EXPECT_EQ(to_json((*items)[1]).dump(),
            R"({"id":1,"accountId":"a","accountLabel":"Conta A","folder":"INBOX","uid":1,"part":"2",)"
            R"("filename":"f.pdf","mime":"application/pdf","size":10,"inline":false,"subject":"S",)"
            R"("fromName":"X","fromAddr":"x@y","date":5})");
  EXPECT_EQ(to_json((*items)[0]).dump().find(R"("inline":true,"subject":null,"fromName":null)") !=
                std::string::npos,
            true);
  auto empty = attachments_by_ids(conn, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(Messages, AnUnreadableItemFailsTheWholeCall) {
  account("a");
  message({});
  std::int64_t good = attachment({});
  // A UID of 2^32 can be stored but does not fit 32 bits. Asking for it together with a good id
  // must fail the call, not return the good item alone.
  message({.uid = 4294967296});
  std::int64_t bad = attachment({.uid = 4294967296});
  auto items = attachments_by_ids(conn, {good, bad});
  ASSERT_FALSE(items);
  EXPECT_NE(items.error().text().find("out of range"), std::string::npos) << items.error().text();
  sql("UPDATE messages SET subject=X'00' WHERE uid=1");
  EXPECT_FALSE(attachments_by_ids(conn, {good})) << "a blob where text must be";
}

}  // namespace
}  // namespace db
