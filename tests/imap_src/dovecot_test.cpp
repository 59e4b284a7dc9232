// ImapConn against a real Dovecot over TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "fixtures/dovecot_suite.hpp"
#include "fixtures/raw_session.hpp"
#include "imap_src/imap_conn.hpp"
#include "util/ascii.hpp"

namespace {

using imap_src::ImapAuth;
using imap_src::ImapConn;

// Shortcuts for the tests that share the suite's server. Each test makes its own user, so the UIDs
// it expects count from 1 in that user's folders, whatever other tests delivered.
class DovecotTest : public fixtures::DovecotSuite {
 protected:
  static std::string new_user(const std::string& password = "secret-pw", const std::string& quota = "") {
    return DovecotSuite::new_user("user", password, quota);
  }
  static util::Result<ImapConn> connect(const std::string& user, const std::string& password = "secret-pw") {
    return imap_src::connect_with("localhost", server->port(), user, ImapAuth::Password{password});
  }
  // Throws because the ASSERT macros need a function returning void. GoogleTest reports the
  // exception as a failure of the test, here with the server's log in its text.
  static ImapConn connected(const std::string& user) {
    auto conn = connect(user);
    if (!conn) throw std::runtime_error(conn.error().text() + "\n" + server->log());
    return std::move(*conn);
  }
  // The extra header goes in front of the others and must bring its own line end. The subject is
  // also the Message-ID's left part, so different subjects give different IDs, and the same
  // arguments give the bytes a later fetch is compared with.
  static std::string message(const std::string& subject, const std::string& extra_header = "",
                             const std::string& body = "hello\r\n") {
    return extra_header + "From: A <a@example.org>\r\nTo: b@example.org\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + body;
  }
};

TEST_F(DovecotTest, PasswordSignInReadsCapabilities) {
  auto conn = connect(new_user());
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_TRUE(conn->uidplus);
  EXPECT_TRUE(conn->has_move);
  EXPECT_FALSE(conn->is_gmail);
  std::move(*conn).logout();
}

// A quote or a backslash inside an IMAP quoted string needs a backslash before it. Sent as it
// stands, the quote would end the password after two letters.
TEST_F(DovecotTest, PasswordWithQuoteAndBackslashIsSentEscaped) {
  const std::string pw = R"(pa"ss\word)";
  auto conn = connect(new_user(pw), pw);
  EXPECT_TRUE(conn) << conn.error().text();
}

TEST_F(DovecotTest, RefusedLoginCarriesServerTextAndHint) {
  auto user = new_user();
  auto conn = imap_src::connect_with("localhost", server->port(), user, ImapAuth::Password{"wrong"});
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text(),
            "login recusado: Authentication failed. Confirme o servidor, o utilizador (e-mail completo) e a "
            "senha. Alguns serviços exigem senha de aplicação: veja Ajuda.");
}

// CR LF ends an IMAP command line, so the rest of this password would reach the server as a
// command of its own. The error must not show any part of the password either, hence the two
// searches for its pieces.
TEST_F(DovecotTest, LineBreakInPasswordIsRefusedWithoutEchoingIt) {
  auto conn = connect(new_user(), "abc\r\nA1 LOGOUT");
  ASSERT_FALSE(conn);
  const std::string text = conn.error().text();
  EXPECT_EQ(text.rfind("login falhou: ", 0), 0u) << text;
  EXPECT_EQ(text.find("LOGOUT"), std::string::npos) << text;
  EXPECT_EQ(text.find("abc"), std::string::npos) << text;
}

TEST_F(DovecotTest, XOAuth2AcceptsOnlyTheUsersOwnToken) {
  auto alice = new_user(), bob = new_user();
  server->add_token("tok-alice", alice);
  server->add_token("tok-bob", bob);
  struct Case {
    std::string token;
    bool ok;
  };
  // Bob's token is known to the server but belongs to another user, so it has to fail for alice
  // just as the unknown one does.
  for (const Case& c : {Case{"tok-alice", true}, Case{"tok-unknown", false}, Case{"tok-bob", false}}) {
    auto conn = imap_src::connect_with("localhost", server->port(), alice, ImapAuth::XOAuth2{c.token});
    EXPECT_EQ(conn.has_value(), c.ok) << c.token << ": " << (conn ? "" : conn.error().text());
    if (!conn) {
      // One message without a cause, whatever the server said.
      EXPECT_TRUE(conn.error().causes().empty());
      EXPECT_EQ(conn.error().text().rfind("o servidor recusou o acesso IMAP", 0), 0u) << conn.error().text();
    }
  }
}

TEST_F(DovecotTest, UntrustedCertificateIsRefused) {
  fixtures::TestCa other;
  // Trust moves to another authority before the connection is made, so the issuer of the server's
  // certificate can no longer be found.
  other.trust();
  auto conn = connect(new_user());
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text(),
            "falha TLS com localhost: certificate verify failed: unable to get local issuer certificate");
}

TEST(DovecotTls, WrongHostNameIsRefused) {
  fixtures::Dovecot::Options options;
  options.cert_dns_names = {"mail.example.org"};
  options.cert_ips = {};
  fixtures::Dovecot server(options);
  for (std::string host : {"localhost", "127.0.0.1"}) {
    auto conn = imap_src::connect_with(host, server.port(), "alice", ImapAuth::Password{"alice-pw"});
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().text(), "falha TLS com " + host + ": certificate verify failed: " +
                                       (host == "localhost" ? "hostname mismatch" : "IP address mismatch"));
  }
}

// Lixo is expected to be a trash folder, but Work/Trash has no special use: a last path part
// called Trash is not enough when the folder lies below another.
TEST_F(DovecotTest, FoldersAreClassifiedBySpecialUseAndName) {
  auto user = new_user();
  server->maildir(user, "Lixo");
  server->maildir(user, "Work/Trash");
  auto conn = connected(user);
  auto folders = conn.folders();
  ASSERT_TRUE(folders) << folders.error().text();
  // Keyed by name, so the order in which the server lists the folders does not matter.
  std::map<std::string, std::optional<std::string>> got;
  for (const auto& f : *folders) got[f.name] = f.special;
  // "Work" itself is listed \Noselect (it only holds Work/Trash) and is left out.
  std::map<std::string, std::optional<std::string>> want = {
      {"INBOX", std::nullopt}, {"Drafts", "drafts"}, {"Sent", "sent"},  {"Archive", "archive"},
      {"Junk", "junk"},        {"Trash", "trash"},   {"Lixo", "trash"}, {"Work/Trash", std::nullopt}};
  EXPECT_EQ(got, want);
}

TEST_F(DovecotTest, SelectAndExamineReportUidValidity) {
  auto conn = connected(new_user());
  auto sel = conn.select("INBOX");
  ASSERT_TRUE(sel) << sel.error().text();
  EXPECT_GT(*sel, 0u);
  // UIDs read under EXAMINE are only good for a later SELECT if both report the same UIDVALIDITY.
  auto ex = conn.examine("INBOX");
  ASSERT_TRUE(ex);
  EXPECT_EQ(*ex, *sel);
  EXPECT_EQ(conn.uidvalidity(), *sel) << "kept for the destructive steps";
  auto missing = conn.select("Nope");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("NO"), std::string::npos) << missing.error().text();
  EXPECT_FALSE(conn.uidvalidity()) << "a failed SELECT leaves no folder selected";
}

TEST_F(DovecotTest, EnsureFolderCreatesOnceAndKeepsNamesWithSpaces) {
  auto conn = connected(new_user());
  // The second round finds both folders already there and must succeed all the same; the count
  // below then shows that the name is listed once.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(conn.ensure_folder("Arquivo Molvara")) << round;
    auto r = conn.ensure_folder("Arquivo Molvara/2024");
    ASSERT_TRUE(r) << r.error().text();
  }
  auto folders = conn.folders();
  ASSERT_TRUE(folders);
  int count = 0;
  for (const auto& f : *folders) count += f.name == "Arquivo Molvara/2024";
  EXPECT_EQ(count, 1);
  // A line break cannot stand in a quoted folder name, so the call has to fail.
  auto bad = conn.ensure_folder("a\nb");
  ASSERT_FALSE(bad);
}

TEST_F(DovecotTest, QuotaInBytes) {
  auto user = new_user("secret-pw", "*:storage=100k");
  server->deliver(user, "INBOX", message("q", "", std::string(3000, 'x') + "\r\n"));
  auto conn = connected(user);
  auto q = conn.quota();
  ASSERT_TRUE(q);
  // The IMAP quota reply counts storage in units of 1024 bytes: the limit of 100 becomes 102400,
  // and the used figure has to be a multiple of 1024.
  EXPECT_EQ(q->limit, 100u * 1024);
  EXPECT_GT(q->used, 0u);
  EXPECT_EQ(q->used % 1024, 0u);
}

TEST_F(DovecotTest, FetchRawReturnsTheStoredBytesFlagsAndDate) {
  auto user = new_user();
  // A body of 1 MiB cannot come in one TLS record, which holds at most 16 KiB, so the literal has
  // to be put together from many reads.
  std::string big = message("big", "", std::string(1 << 20, 'y') + "\r\n");
  server->deliver(user, "INBOX", message("small"), {"\\Seen", "\\Flagged"}, 1709647402);
  server->deliver(user, "INBOX", big, {}, 1709647403);
  auto conn = connected(user);
  ASSERT_TRUE(conn.examine("INBOX"));
  auto first = conn.fetch_raw(1);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->raw, message("small"));
  std::set<std::string> flags(first->flags.begin(), first->flags.end());
  // The server sets \Recent by itself for a session, so it is dropped before the flags are
  // compared with the delivered ones.
  flags.erase("\\Recent");
  EXPECT_EQ(flags, (std::set<std::string>{"\\Seen", "\\Flagged"}));
  ASSERT_TRUE(first->internal_date);
  EXPECT_EQ(first->internal_date->unix_seconds, 1709647402);
  auto second = conn.fetch_raw(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->raw, big);
  auto again = conn.fetch_raw(2);  // BODY.PEEK left \Seen unset
  ASSERT_TRUE(again);
  EXPECT_EQ(std::count(again->flags.begin(), again->flags.end(), "\\Seen"), 0);
  // For a UID that does not exist the server answers OK with no message, so the error has to come
  // from the client noticing the empty reply.
  auto gone = conn.fetch_raw(99);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "a mensagem 99 já não existe nesta pasta");
}

TEST_F(DovecotTest, FetchLightGivesRowsWithoutAttachments) {
  auto user = new_user();
  server->deliver(user, "INBOX", message("first"), {"\\Seen"});
  server->deliver(user, "INBOX", message("second"));
  auto conn = connected(user);
  ASSERT_TRUE(conn.examine("INBOX"));
  // No UIDs give no rows and no error, though IMAP has no way to write an empty set.
  auto none = conn.fetch_light({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Out of order and with 2 named twice: the answer still has one row per message, in ascending
  // UID order.
  auto rows = conn.fetch_light({2, 1, 2});
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].uid, 1u);
  EXPECT_EQ((*rows)[0].subject, "first");
  EXPECT_TRUE((*rows)[0].seen);
  EXPECT_FALSE((*rows)[1].seen);
  EXPECT_EQ((*rows)[1].size, message("second").size());
  EXPECT_TRUE((*rows)[1].attachments.empty());
}

// With a folder name remove_uid moves the message there; with nullopt it deletes it in place. Both
// take the UIDVALIDITY along with the UID, since a UID means nothing without it.
TEST_F(DovecotTest, RemoveUidMovesOrDeletesOnlyThatMessage) {
  auto user = new_user();
  for (int i = 1; i <= 3; ++i) server->deliver(user, "INBOX", message("m" + std::to_string(i)));
  auto conn = connected(user);
  ASSERT_TRUE(conn.ensure_folder("Deleted Items"));
  auto uidvalidity = conn.select("INBOX");
  ASSERT_TRUE(uidvalidity);
  // Message 3 is marked \Deleted by someone else; deleting 2 in place must leave it.
  ASSERT_TRUE(fixtures::raw_session(conn).uid_store("3", "+FLAGS.SILENT (\\Deleted)"));
  ASSERT_TRUE(conn.remove_uid({*uidvalidity, 1}, std::string("Deleted Items")));
  // A plain EXPUNGE would take message 3 as well, as it carries \Deleted; UID EXPUNGE removes only
  // the UIDs it is given.
  ASSERT_TRUE(conn.remove_uid({*uidvalidity, 2}, std::nullopt));
  auto left = fixtures::raw_session(conn).uid_search("ALL");
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, std::vector<std::uint32_t>{3});
  ASSERT_TRUE(conn.examine("Deleted Items"));
  // The folder is new, so the moved message has UID 1 there, whatever its UID was in INBOX.
  auto moved = conn.fetch_raw(1);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->raw, message("m1"));
}

// A message another program moved away after this session read the folder: the deletion asked
// for it says only the other one went, and the other program's \Deleted message keeps its mark.
TEST_F(DovecotTest, ADeletionTellsWhatTheServerExpunged) {
  auto user = new_user();
  for (int i = 1; i <= 4; ++i) server->deliver(user, "INBOX", message("m" + std::to_string(i)));
  auto conn = connected(user);
  auto uidvalidity = conn.select("INBOX");
  ASSERT_TRUE(uidvalidity);
  // This session reads all four messages before the other one acts, so what it knows of message 1
  // is out of date when it deletes.
  ASSERT_TRUE(conn.fetch_light({1, 2, 3, 4}));
  auto other = connected(user);
  ASSERT_TRUE(other.ensure_folder("Filed"));
  ASSERT_TRUE(other.select("INBOX"));
  ASSERT_TRUE(fixtures::raw_session(other).run(imap_src::Command("UID MOVE").atom("1").quoted("Filed")));
  ASSERT_TRUE(fixtures::raw_session(other).uid_store("4", "+FLAGS.SILENT (\\Deleted)"));

  // Asked for 1 and 2, the answer holds only 2, because 1 had already left the folder through the
  // other session.
  auto went = conn.delete_uids(*uidvalidity, {1, 2});
  ASSERT_TRUE(went) << went.error().message();
  EXPECT_EQ(*went, std::vector<std::uint32_t>{2});
  // For a single message there is no shorter list to return, so one that is already gone comes
  // back as the error NotExpunged.
  auto removed = conn.remove_uid({*uidvalidity, 1}, std::nullopt);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, imap_src::ErrorKind::NotExpunged);
  auto left = fixtures::raw_session(conn).uid_search("ALL");
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, (std::vector<std::uint32_t>{3, 4}));
  // Message 4 must keep its mark as well as its place: the deletion may neither expunge it nor
  // clear \Deleted on it.
  auto deleted = fixtures::raw_session(conn).uid_search("DELETED");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, std::vector<std::uint32_t>{4});
}

TEST_F(DovecotTest, ReplaceMessageKeepsFlagsAndDateAndRemovesTheOld) {
  auto user = new_user();
  // Takes UID 1, so the old version is 2 and its replacement gets 3; it also shows that an
  // unrelated message stays.
  server->deliver(user, "INBOX", message("other"));
  // \Deleted on the old version must not pass to the new one, or the next expunge would remove the
  // replacement. The flags expected below leave it out.
  server->deliver(user, "INBOX", message("old"), {"\\Seen", "\\Flagged", "\\Deleted"}, 1709647402);
  auto conn = connected(user);
  auto uidvalidity = conn.select("INBOX");
  ASSERT_TRUE(uidvalidity);
  auto old = conn.fetch_raw(2);
  ASSERT_TRUE(old);
  // A keyword without a backslash, added to the list after the fetch, shows that flags other than
  // the system ones reach the new version too.
  old->flags.push_back("$Forwarded");
  const std::string marker = "5f0c7f4e-6c43-4d0b-9d8e-2f1f0a7b9c11";
  const std::string fresh = message("old", "X-Molvara-Stripped: " + marker + "\r\n", "stripped\r\n");
  imap_src::ZonedTime date = *old->internal_date;
  // Changes only the zone the date is written in, not the moment, so unix_seconds must come back
  // the same from the server.
  date.offset_minutes = 60;
  auto replaced = conn.replace_message({.folder = "INBOX",
                                        .old = {*uidvalidity, 2},
                                        .old_version = old->raw,
                                        .new_version = fresh,
                                        .flags = old->flags,
                                        .internal_date = date,
                                        .marker = marker});
  ASSERT_TRUE(replaced) << replaced.error().error.text();
  EXPECT_FALSE(*replaced);

  auto uids = fixtures::raw_session(conn).uid_search("ALL");
  ASSERT_TRUE(uids);
  // UIDs are not used again within one UIDVALIDITY, so the new version shows up as 3 and 2 stays
  // empty.
  ASSERT_EQ(*uids, (std::vector<std::uint32_t>{1, 3}));
  auto now = conn.fetch_raw(3);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->raw, fresh);
  std::set<std::string> flags(now->flags.begin(), now->flags.end());
  flags.erase("\\Recent");
  EXPECT_EQ(flags, (std::set<std::string>{"\\Seen", "\\Flagged", "$Forwarded"}));
  ASSERT_TRUE(now->internal_date);
  EXPECT_EQ(now->internal_date->unix_seconds, 1709647402);
}

// A copy left by an earlier attempt whose outcome was unknown is found by the real server's
// header search (here beyond the 10 newest messages) and taken instead of a second APPEND.
TEST_F(DovecotTest, AnEarlierAttemptsCopyIsTakenInsteadOfAppendingAnother) {
  auto user = new_user();
  // The copy on the server carries the earlier marker and the new version the current one. As the
  // two differ in nothing else, the bytes kept at the end tell which of them stayed.
  const std::string earlier = "1c9f2e4d-3b5a-4c6d-8e7f-9a0b1c2d3e4f",
                    marker = "6a7b8c9d-0e1f-4a2b-9c3d-4e5f6a7b8c9d";
  const std::string copy = message("old", "X-Molvara-Stripped: " + earlier + "\r\n", "stripped\r\n");
  server->deliver(user, "INBOX", message("old"), {"\\Seen"}, 1709647402);
  server->deliver(user, "INBOX", copy, {"\\Seen"}, 1709647402);
  for (int i = 0; i < 11; ++i) server->deliver(user, "INBOX", message("later" + std::to_string(i)));
  auto conn = connected(user);
  auto uidvalidity = conn.select("INBOX");
  ASSERT_TRUE(uidvalidity);
  auto old = conn.fetch_raw(1);
  ASSERT_TRUE(old);
  // earlier_marker leads to the copy left on the server, and same_version decides whether its
  // bytes may stand for the new version. Here it accepts only that exact copy.
  auto replaced = conn.replace_message(
      {.folder = "INBOX",
       .old = {*uidvalidity, 1},
       .old_version = old->raw,
       .new_version = message("old", "X-Molvara-Stripped: " + marker + "\r\n", "stripped\r\n"),
       .flags = old->flags,
       .internal_date = old->internal_date,
       .marker = marker,
       .earlier_marker = earlier,
       .same_version = [&](std::string_view got) { return got == copy; }});
  ASSERT_TRUE(replaced) << replaced.error().error.text();
  auto uids = fixtures::raw_session(conn).uid_search("ALL");
  ASSERT_TRUE(uids);
  // 13 messages were delivered: the old one, the copy and 11 later ones. Taking the copy leaves
  // 12; a second APPEND would have left 13.
  ASSERT_EQ(uids->size(), 12u) << "the old version gone, nothing added";
  // UID 1, the old version, is gone, so the copy with UID 2 is now the first.
  EXPECT_EQ(uids->front(), 2u);
  auto kept = conn.fetch_raw(2);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->raw, copy);
}

TEST_F(DovecotTest, SessionRunsArbitraryFetchItems) {
  auto user = new_user();
  // Part 1 is the text and part 2 the PDF; the space in the file name makes the quoted parameter
  // necessary.
  const std::string raw =
      "From: a@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
      "boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody text\r\n--b\r\nContent-Type: "
      "application/pdf; name=\"a b.pdf\"\r\nContent-Disposition: attachment; filename=\"a b.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b--\r\n";
  server->deliver(user, "INBOX", raw);
  auto conn = connected(user);
  ASSERT_TRUE(conn.examine("INBOX"));
  // 2.MIME asks for the headers of part 2 and 2 for its body, so the attachment can be read
  // without fetching the whole message.
  auto reply =
      fixtures::raw_session(conn).uid_fetch("1", "(UID BODYSTRUCTURE BODY.PEEK[2.MIME] BODY.PEEK[2])");
  ASSERT_TRUE(reply) << reply.error().message();
  ASSERT_EQ(reply->fetch.size(), 1u);
  const auto& m = reply->fetch[0];
  ASSERT_TRUE(m.body_structure);
  ASSERT_EQ(m.body_structure->children.size(), 2u);
  const auto& pdf = m.body_structure->children[1];
  // MIME type and disposition names ignore case, and a server may send them in either, so they are
  // not compared byte for byte.
  EXPECT_TRUE(util::iequals_ascii(pdf.subtype, "pdf"));
  ASSERT_TRUE(pdf.disposition);
  EXPECT_TRUE(util::iequals_ascii(pdf.disposition->type, "attachment"));
  ASSERT_NE(m.section("2"), nullptr);
  // A body section comes as it is stored, still in base64; decoding is left to the caller.
  EXPECT_EQ(*m.section("2")->data, "JVBERi0=");
  ASSERT_NE(m.section("2.MIME"), nullptr);
  EXPECT_NE(m.section("2.MIME")->data->find("filename=\"a b.pdf\""), std::string_view::npos);
}

}  // namespace
