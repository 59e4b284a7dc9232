// ImapConn against the scripted server: Gmail, missing extensions, and a server that fails on
// purpose at chosen points.
#include <gtest/gtest.h>

#include "fixtures/dovecot.hpp"
#include "fixtures/fake_imap.hpp"
#include "imap_src/imap_conn.hpp"

namespace {

using fixtures::FakeFault;
using fixtures::FakeImap;
using fixtures::FakeMessage;
using imap_src::ImapAuth;
using imap_src::ImapConn;
using A = FakeFault::Action;

const std::string kMarker = "0b9d6c1e-8f7a-4c55-a0e2-4d3c2b1a0f99";
const std::string kOld = "Subject: old\r\n\r\nbig attachment\r\n";
const std::string kNew = "X-Molvara-Stripped: " + kMarker + "\r\nSubject: old\r\n\r\nstripped\r\n";

class FakeTest : public ::testing::Test {
 protected:
  fixtures::TestCa ca;
  FakeImap fake{ca};

  util::Result<ImapConn> connect(std::chrono::milliseconds read_timeout = std::chrono::seconds(10)) {
    imap_src::TlsTimeouts t;
    t.read = read_timeout;
    return imap_src::connect_with("localhost", fake.port(), "user", ImapAuth::Password{"pw"}, t);
  }
  ImapConn connected() {
    auto c = connect();
    if (!c) throw std::runtime_error(c.error().text());
    return std::move(*c);
  }
  // Commands received after sign-in and CAPABILITY.
  std::vector<std::string> sent_after_sign_in() {
    auto all = fake.commands();
    return {all.begin() + std::min<std::size_t>(2, all.size()), all.end()};
  }
  std::uint32_t add_old(std::vector<std::string> labels = {}) {
    FakeMessage m;
    m.raw = kOld;
    m.flags = {"\\Seen", "\\Deleted", "\\RECENT", "$Forwarded"};
    m.internal_date = "05-Mar-2024 14:03:22 +0100";
    m.labels = std::move(labels);
    std::lock_guard lock(fake.mutex());
    return fake.add("INBOX", m);
  }
  util::Result<bool> replace(ImapConn& conn, std::uint32_t uid,
                             std::optional<std::string> trash = std::nullopt) {
    auto old = conn.fetch_raw(uid);
    if (!old) return util::fail(old.error());
    return conn.replace_message("INBOX", uid, kNew, old->flags, old->internal_date, kMarker, trash);
  }
  bool inbox_has(const std::string& raw) {
    std::lock_guard lock(fake.mutex());
    for (const auto& m : fake.find_folder("INBOX")->messages)
      if (m.raw == raw) return true;
    return false;
  }
};

TEST_F(FakeTest, ConnectionFailuresBeforeTls) {
  const std::uint16_t closed = fixtures::free_port();
  auto refused = imap_src::connect_with("127.0.0.1", closed, "user", ImapAuth::Password{"pw"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "sem ligação a 127.0.0.1:" + std::to_string(closed) + ": Connection refused");
  auto unknown = imap_src::connect_with("nonexistent.invalid", 993, "user", ImapAuth::Password{"pw"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "não foi possível resolver nonexistent.invalid");
  EXPECT_EQ(unknown.error().causes().size(), 1u);
}

TEST_F(FakeTest, CapabilityFlagsComeFromTheAnnouncement) {
  fake.capabilities = {"IMAP4rev1", "MOVE"};
  auto conn = connected();
  EXPECT_TRUE(conn.has_move);
  EXPECT_FALSE(conn.uidplus);
  EXPECT_FALSE(conn.is_gmail);
}

TEST_F(FakeTest, GmailReplacementCopiesLabelsAndMovesTheOldToTrash) {
  fake.gmail();
  std::uint32_t uid = add_old({"\\Inbox", "\\Important", "\"My \\\"label\\\"\"", "Work"});
  auto conn = connected();
  ASSERT_TRUE(conn.is_gmail);
  ASSERT_TRUE(conn.select("INBOX"));
  auto r = replace(conn, uid, std::string("[Gmail]/Trash"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(*r);
  auto cmds = fake.commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(),
                      "UID STORE 2 +X-GM-LABELS (\\Inbox \\Important \"My \\\"label\\\"\" \"Work\")"),
            cmds.end());
  EXPECT_EQ(cmds.back(), "UID MOVE 1 \"[Gmail]/Trash\"");
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "NOOP"), 0) << "APPENDUID gave the candidate";
  std::lock_guard lock(fake.mutex());
  const auto& inbox = fake.find_folder("INBOX")->messages;
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].raw, kNew);
  EXPECT_EQ(inbox[0].flags, (std::vector<std::string>{"\\Seen", "$Forwarded"}));
  EXPECT_EQ(inbox[0].internal_date, "05-Mar-2024 14:03:22 +0100");
  EXPECT_EQ(fake.find_folder("[Gmail]/Trash")->messages.at(0).raw, kOld);
}

TEST_F(FakeTest, GmailWithoutLabelsSendsNoStoreAndWithoutTrashSendsNothing) {
  fake.gmail();
  std::uint32_t uid = add_old();
  auto conn = connected();
  ASSERT_TRUE(conn.select("INBOX"));
  auto old = conn.fetch_raw(uid);
  ASSERT_TRUE(old);
  const std::size_t before = fake.commands().size();
  auto refused =
      conn.replace_message("INBOX", uid, kNew, old->flags, old->internal_date, kMarker, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "pasta Lixo do Gmail não encontrada");
  EXPECT_EQ(fake.commands().size(), before);

  auto r = conn.replace_message("INBOX", uid, kNew, old->flags, old->internal_date, kMarker, "[Gmail]/Trash");
  ASSERT_TRUE(r) << r.error().text();
  for (const auto& c : fake.commands()) EXPECT_EQ(c.find("X-GM-LABELS ("), std::string::npos) << c;
}

TEST_F(FakeTest, GmailFailuresAfterConfirmationKeepTheOriginal) {
  struct Case {
    FakeFault fault;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"UID STORE", A::Reply, 1, 0, "TAG NO [CANNOT] label refused\r\n"},
            "a nova versão ficou sem as etiquetas do Gmail; o original foi mantido: o servidor respondeu NO: "
            "[CANNOT] "
            "label refused"},
           {{"UID MOVE", A::Reply, 1, 0, "TAG NO move failed\r\n"}, "o servidor respondeu NO: move failed"},
       }) {
    FakeImap server(ca);
    server.gmail();
    FakeMessage m{0, kOld, {"\\Seen"}, "05-Mar-2024 14:03:22 +0100", {"\\Inbox"}};
    std::uint32_t uid = server.add("INBOX", m);
    server.fault(c.fault);
    auto conn = imap_src::connect_with("localhost", server.port(), "user", ImapAuth::Password{"pw"});
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->select("INBOX"));
    auto r = conn->replace_message("INBOX", uid, kNew, m.flags, std::nullopt, kMarker, "[Gmail]/Trash");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    std::lock_guard lock(server.mutex());
    EXPECT_EQ(server.find_folder("INBOX")->messages.size(), 2u);
    EXPECT_TRUE(server.find_folder("[Gmail]/Trash")->messages.empty());
  }
}

TEST_F(FakeTest, PipelinedCommandsMergeDataAndReportTheFirstRefusal) {
  for (int i = 0; i < 3; ++i) add_old();
  auto conn = connected();
  ASSERT_TRUE(conn.examine("INBOX"));
  std::vector<imap_src::Command> batch;
  for (std::string set : {"1", "2:3"})
    batch.push_back(imap_src::Command("UID FETCH").atom(set).atom("(UID FLAGS)"));
  auto both = conn.session.run_pipelined(batch);
  ASSERT_TRUE(both) << both.error().message();
  ASSERT_EQ(both->fetch.size(), 3u);
  EXPECT_EQ(both->fetch[2].uid, 3u);
  fake.fault({"UID FETCH", A::Reply, 2, 0, "TAG BAD second refused\r\n"});
  auto refused = conn.session.run_pipelined(batch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "o servidor respondeu BAD: second refused");
  EXPECT_TRUE(conn.session.noop()) << "every completion was read";
}

TEST_F(FakeTest, WithoutAppendUidTheNewVersionIsFoundAmongTheHighestUids) {
  fake.append_uid = false;
  std::uint32_t uid = add_old();
  // Another message arrives right after the new version.
  fake.after_append = [](FakeImap& f) {
    f.add("INBOX", FakeMessage{0, "Subject: later\r\n\r\nx\r\n", {}, {}, {}});
  };
  auto conn = connected();
  ASSERT_TRUE(conn.select("INBOX"));
  auto r = replace(conn, uid);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(*r);
  auto cmds = sent_after_sign_in();
  std::vector<std::string> tail(cmds.end() - 6, cmds.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"NOOP", "UID SEARCH ALL", "UID FETCH 3 (UID BODY.PEEK[HEADER])",
                                            "UID FETCH 2 (UID BODY.PEEK[HEADER])",
                                            "UID STORE 1 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 1"}))
      << "the old UID 1 is never fetched as a candidate";
  EXPECT_FALSE(inbox_has(kOld));
  EXPECT_TRUE(inbox_has(kNew));
}

TEST_F(FakeTest, UnconfirmedNewVersionLeavesTheOriginal) {
  fake.append_uid = false;
  std::uint32_t uid = add_old();
  fake.after_append = [](FakeImap& f) {
    for (int i = 0; i < 10; ++i) f.add("INBOX", FakeMessage{0, "Subject: flood\r\n\r\nx\r\n", {}, {}, {}});
  };
  auto conn = connected();
  ASSERT_TRUE(conn.select("INBOX"));
  auto r = replace(conn, uid);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().text(),
      "não foi possível confirmar a nova versão no servidor; o original foi mantido (pode existir uma cópia "
      "sem anexo)");
  EXPECT_TRUE(inbox_has(kOld));
}

TEST_F(FakeTest, ANewVersionWithoutItsMarkerIsRefusedBeforeSendingAnything) {
  const std::string unmarked = "Subject: old\r\n\r\nX-Molvara-Stripped: " + kMarker + "\r\n";
  struct Case {
    std::string body;
    std::string marker;
  };
  for (const Case& c : std::vector<Case>{{kNew, ""}, {unmarked, kMarker}, {"", kMarker}}) {
    std::uint32_t uid = add_old();
    auto conn = connected();
    ASSERT_TRUE(conn.select("INBOX"));
    const std::size_t before = fake.commands().size();
    auto r = conn.replace_message("INBOX", uid, c.body, {}, std::nullopt, c.marker, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "a nova versão não traz o marcador no cabeçalho; a mensagem não foi alterada");
    EXPECT_EQ(fake.commands().size(), before);
    EXPECT_TRUE(inbox_has(kOld));
  }
}

TEST_F(FakeTest, MissingCapabilitiesRefuseBeforeSendingAnything) {
  struct Case {
    std::vector<std::string> caps;
    bool gmail;
    std::optional<std::string> destination;
    std::string error;
  };
  const std::string no_safe =
      "o servidor não suporta UIDPLUS nem MOVE: não é possível remover só esta mensagem com segurança";
  const std::string no_uidplus = "o servidor não suporta UIDPLUS: não é possível apagar só esta mensagem";
  for (const Case& c : std::vector<Case>{{{"IMAP4rev1"}, false, std::nullopt, no_safe},
                                         {{"IMAP4rev1", "MOVE"}, false, std::nullopt, no_uidplus},
                                         {{"IMAP4rev1", "X-GM-EXT-1"}, true, std::nullopt, no_safe}}) {
    FakeImap server(ca);
    server.capabilities = c.caps;
    auto conn = imap_src::connect_with("localhost", server.port(), "user", ImapAuth::Password{"pw"});
    ASSERT_TRUE(conn);
    const std::size_t before = server.commands().size();
    auto r = conn->replace_message("INBOX", 1, kNew, {}, std::nullopt, kMarker, "Trash");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(server.commands().size(), before);
  }
  struct Removal {
    std::vector<std::string> caps;
    std::optional<std::string> destination;
    std::string error;
  };
  for (const Removal& c :
       std::vector<Removal>{{{"IMAP4rev1"}, "Trash", "o servidor não suporta MOVE nem UIDPLUS"},
                            {{"IMAP4rev1", "MOVE"}, std::nullopt, no_uidplus}}) {
    FakeImap server(ca);
    server.capabilities = c.caps;
    auto conn = imap_src::connect_with("localhost", server.port(), "user", ImapAuth::Password{"pw"});
    ASSERT_TRUE(conn);
    const std::size_t before = server.commands().size();
    auto r = conn->remove_uid(1, c.destination);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(server.commands().size(), before);
  }
}

TEST_F(FakeTest, MoveFallsBackToCopyStoreExpungeWithUidplusOnly) {
  fake.capabilities = {"IMAP4rev1", "UIDPLUS"};
  std::uint32_t uid = add_old();
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Deleted Items");
  }
  auto conn = connected();
  ASSERT_TRUE(conn.select("INBOX"));
  ASSERT_TRUE(conn.remove_uid(uid, std::string("Deleted Items")));
  auto cmds = sent_after_sign_in();
  EXPECT_EQ(std::vector<std::string>(cmds.end() - 3, cmds.end()),
            (std::vector<std::string>{"UID COPY 1 \"Deleted Items\"", "UID STORE 1 +FLAGS.SILENT (\\Deleted)",
                                      "UID EXPUNGE 1"}));
  std::lock_guard lock(fake.mutex());
  EXPECT_TRUE(fake.find_folder("INBOX")->messages.empty());
  EXPECT_EQ(fake.find_folder("Deleted Items")->messages.size(), 1u);
}

// A connection lost at any step of a replacement: the old version is only ever gone when the
// new one is on the server, confirmed.
TEST_F(FakeTest, ConnectionLostAtEachStepOfAReplacementNeverLosesTheMessage) {
  struct Case {
    bool append_uid;
    FakeFault fault;
    bool old_kept;  // false: only the failed UID EXPUNGE's reply was lost, the server removed it
  };
  const std::vector<Case> cases = {
      {true, {"APPEND", A::DropBefore}, true},           {true, {"APPEND", A::DropAfter}, true},
      {true, {"APPEND", A::DropAtByte, 1, 5}, true},     {true, {"APPEND", A::ByeBefore}, true},
      {true, {"UID FETCH", A::DropBefore}, true},  // the header fetch of the candidate
      {true, {"UID FETCH", A::DropAtByte, 1, 40}, true}, {false, {"NOOP", A::DropBefore}, true},
      {false, {"UID SEARCH", A::DropAfter}, true},       {true, {"UID STORE", A::DropBefore}, true},
      {true, {"UID STORE", A::DropAfter}, true},         {true, {"UID EXPUNGE", A::DropBefore}, true},
      {true, {"UID EXPUNGE", A::DropAfter}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.command + " #" + std::to_string(c.fault.occurrence) + " action " +
                 std::to_string(static_cast<int>(c.fault.action)));
    FakeImap server(ca);
    server.append_uid = c.append_uid;
    FakeMessage m{0, kOld, {"\\Seen"}, "05-Mar-2024 14:03:22 +0100", {}};
    std::uint32_t uid = server.add("INBOX", m);
    server.fault(c.fault);
    auto conn = imap_src::connect_with("localhost", server.port(), "user", ImapAuth::Password{"pw"});
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->select("INBOX"));
    auto r = conn->replace_message("INBOX", uid, kNew, {"\\Seen"}, std::nullopt, kMarker, std::nullopt);
    EXPECT_FALSE(r);
    std::lock_guard lock(server.mutex());
    const auto& inbox = server.find_folder("INBOX")->messages;
    bool old_there =
        inbox.end() != std::find_if(inbox.begin(), inbox.end(), [](auto& x) { return x.raw == kOld; });
    bool new_there =
        inbox.end() != std::find_if(inbox.begin(), inbox.end(), [](auto& x) { return x.raw == kNew; });
    EXPECT_EQ(old_there, c.old_kept);
    if (!old_there) {
      EXPECT_TRUE(new_there);
    }
  }
}

TEST_F(FakeTest, RefusedAppendContinuationSendsNoBytesAndKeepsTheOriginal) {
  std::uint32_t uid = add_old();
  fake.fault({"APPEND", A::RefuseContinuation});
  auto conn = connected();
  ASSERT_TRUE(conn.select("INBOX"));
  auto r = replace(conn, uid);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().text(),
      "o servidor recusou a nova versão da mensagem; o original fica intacto: o servidor não aceitou o envio "
      "do literal: [OVERQUOTA] Quota exceeded (mailbox for user is full)");
  EXPECT_TRUE(fake.literals().empty());
  EXPECT_TRUE(inbox_has(kOld));
  // The session goes on.
  EXPECT_TRUE(conn.session.noop());
}

TEST_F(FakeTest, ProtocolErrorsAreToldApart) {
  struct Case {
    FakeFault fault;
    imap_src::ErrorKind kind;
    std::string text;
  };
  using K = imap_src::ErrorKind;
  const std::vector<Case> cases = {
      {{"SELECT", A::Reply, 1, 0, "TAG NO [NONEXISTENT] Unknown Mailbox\r\n"},
       K::No,
       "o servidor respondeu NO: [NONEXISTENT] Unknown Mailbox"},
      {{"SELECT", A::Reply, 1, 0, "TAG BAD Error in IMAP command\r\n"},
       K::Bad,
       "o servidor respondeu BAD: Error in IMAP command"},
      {{"SELECT", A::ByeBefore}, K::Bye, "o servidor terminou a sessão: server shutting down"},
      {{"SELECT", A::DropBefore},
       K::ConnectionLost,
       "ligação ao servidor perdida: o servidor fechou a ligação"},
      {{"SELECT", A::Stall},
       K::ConnectionLost,
       "ligação ao servidor perdida: tempo esgotado a ler do servidor"},
      {{"SELECT", A::Reply, 1, 0, "* 1 FETCH (UID one)\r\nTAG OK done\r\n"},
       K::Unparsable,
       "resposta IMAP ilegível: número esperado"},
      {{"SELECT", A::Reply, 1, 0, "X999 OK done\r\n"},
       K::Unparsable,
       "resposta IMAP ilegível: resposta com etiqueta inesperada (A0003 esperada)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeImap server(ca);
    server.fault(c.fault);
    imap_src::TlsTimeouts t;
    t.read = std::chrono::milliseconds(300);
    auto conn = imap_src::connect_with("localhost", server.port(), "user", ImapAuth::Password{"pw"}, t);
    ASSERT_TRUE(conn);
    auto r = conn->session.run(imap_src::Command("SELECT").quoted("INBOX"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message(), c.text);
  }
  auto conn = connected();
  auto refused = conn.session.run(imap_src::Command("SELECT").quoted("IN\r\nBOX"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, K::RefusedArgument);
  EXPECT_EQ(refused.error().message().find("BOX"), std::string::npos);
}

TEST_F(FakeTest, XOAuth2AnswersEveryContinuationAlike) {
  fake.tokens = {{"tok", "user"}};
  fake.xoauth2_challenges = 3;
  auto conn = imap_src::connect_with("localhost", fake.port(), "user", ImapAuth::XOAuth2{"tok"});
  ASSERT_TRUE(conn) << conn.error().text();
  auto answers = fake.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], "dXNlcj11c2VyAWF1dGg9QmVhcmVyIHRvawEB");
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(answers[2], answers[0]);
}

TEST_F(FakeTest, XOAuth2RefusalAfterAnErrorContinuationIsTheFixedText) {
  fake.tokens = {{"tok", "user"}};
  auto conn = imap_src::connect_with("outlook.office365.com.localhost", fake.port(), "user",
                                     ImapAuth::XOAuth2{"bad"});
  // The host does not resolve here; what matters is the refusal on a reachable server below.
  (void)conn;
  auto refused = imap_src::connect_with("localhost", fake.port(), "user", ImapAuth::XOAuth2{"bad"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().causes().empty());
  EXPECT_EQ(refused.error().text().rfind("o servidor recusou o acesso IMAP", 0), 0u)
      << refused.error().text();
}

TEST_F(FakeTest, SignInFailures) {
  struct Case {
    std::string greeting;
    FakeFault fault;
    std::string starts;
  };
  for (const Case& c : std::vector<Case>{
           {"* BYE too many connections",
            {"LOGIN", A::DropBefore},
            "login falhou: ligação ao servidor perdida"},
           {"* OK ready", {"LOGIN", A::Stall}, "login falhou: ligação ao servidor perdida: tempo esgotado"},
           {"* OK ready",
            {"CAPABILITY", A::Reply, 1, 0, "TAG BAD not now\r\n"},
            "o servidor respondeu BAD: not now"},
       }) {
    FakeImap server(ca);
    server.greeting = c.greeting;
    server.fault(c.fault);
    imap_src::TlsTimeouts t;
    t.read = std::chrono::milliseconds(300);
    auto conn = imap_src::connect_with("localhost", server.port(), "user", ImapAuth::Password{"pw"}, t);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().text().rfind(c.starts, 0), 0u) << conn.error().text();
  }
  // No greeting at all.
  FakeImap silent(ca);
  silent.greeting = "";
  imap_src::TlsTimeouts t;
  t.read = std::chrono::milliseconds(200);
  auto conn = imap_src::connect_with("localhost", silent.port(), "user", ImapAuth::Password{"pw"}, t);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text().rfind("o servidor não respondeu ao cumprimento IMAP: ", 0), 0u)
      << conn.error().text();
}

TEST_F(FakeTest, QuotaReadings) {
  struct Case {
    std::vector<std::string> replies;  // first the quoted request, then the bare one
    std::optional<imap_src::StorageQuota> want;
  };
  const std::string max = "18446744073709551615";
  for (const Case& c : std::vector<Case>{
           {{"* QUOTAROOT \"INBOX\" \"\"\r\n* QUOTA \"\" (STORAGE 10 512)\r\nTAG OK\r\n"},
            imap_src::StorageQuota{10240, 524288}},
           {{"* QUOTA \"\" (MESSAGE 10 512)\r\nTAG OK\r\n", "* QUOTA \"\" (MESSAGE 10 512)\r\nTAG OK\r\n"},
            std::nullopt},
           {{"TAG BAD quoted\r\n", "* quota \"\" (storage 3 4)\r\nTAG OK\r\n"},
            imap_src::StorageQuota{3072, 4096}},
           {{"TAG NO no quota\r\n", "TAG NO no quota\r\n"}, std::nullopt},
           {{"* QUOTA \"\" (STORAGE " + max + " " + max + ")\r\nTAG OK\r\n"},
            imap_src::StorageQuota{std::numeric_limits<std::uint64_t>::max(),
                                   std::numeric_limits<std::uint64_t>::max()}},
           {{"* QUOTA \"\" (STORAGE 1 0)\r\nTAG OK\r\n", "* QUOTA \"\" (STORAGE 1 0)\r\nTAG OK\r\n"},
            std::nullopt},
       }) {
    FakeImap server(ca);
    for (std::size_t i = 0; i < c.replies.size(); ++i)
      server.fault({"GETQUOTAROOT", A::Reply, static_cast<int>(i + 1), 0, c.replies[i]});
    auto conn = imap_src::connect_with("localhost", server.port(), "user", ImapAuth::Password{"pw"});
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->quota(), c.want) << c.replies[0];
  }
}

TEST_F(FakeTest, LogoutOnAClosedConnectionReturns) {
  fake.fault({"LOGOUT", A::DropBefore});
  auto conn = connected();
  std::move(conn).logout();
  auto again = connected();
  ASSERT_TRUE(again.session.noop());
}

}  // namespace
