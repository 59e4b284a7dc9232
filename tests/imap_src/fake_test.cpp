// ImapConn and its session against the scripted server: replies a real server does not send,
// failures on purpose, and a server that takes its time.
#include "fake_fixture.hpp"
#include "fixtures/dovecot.hpp"
#include "fixtures/raw_session.hpp"
#include "fixtures/refusing_port.hpp"
#include "imap_src/response_reader.hpp"

namespace {

using fake_fixture::A;
using fake_fixture::FakeTest;
using fixtures::FakeFault;
using fixtures::FakeImap;
using fixtures::FakeMessage;
using imap_src::ImapAuth;
using imap_src::ImapConn;
using K = imap_src::ErrorKind;

TEST_F(FakeTest, ConnectionFailuresBeforeTls) {
  const fixtures::RefusingPort refusing;
  const std::uint16_t closed = refusing.port();
  auto refused = imap_src::connect_with("127.0.0.1", closed, "user", ImapAuth::Password{"pw"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "sem ligação a 127.0.0.1:" + std::to_string(closed) + ": Connection refused");
  // The .invalid domain is reserved and never resolves, so this fails at name lookup and the port
  // plays no part. The cause is counted but not compared, which leaves its wording free.
  auto unknown = imap_src::connect_with("nonexistent.invalid", 993, "user", ImapAuth::Password{"pw"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "não foi possível resolver nonexistent.invalid");
  EXPECT_EQ(unknown.error().causes().size(), 1u);
}

TEST_F(FakeTest, CapabilityFlagsComeFromTheAnnouncement) {
  // Set before connected(), because the flags are filled in from the CAPABILITY exchange made
  // while connecting. MOVE is listed and UIDPLUS is not, so the two flags must differ.
  fake.capabilities = {"IMAP4rev1", "MOVE"};
  auto conn = connected();
  EXPECT_TRUE(conn.has_move);
  EXPECT_FALSE(conn.uidplus);
  EXPECT_FALSE(conn.is_gmail);
}

TEST_F(FakeTest, PipelinedCommandsMergeDataAndReportTheFirstRefusal) {
  for (int i = 0; i < 3; ++i) {
    // The server shares its folders with the test, so each add holds its mutex. The lock ends with
    // the iteration and is no longer held when the client connects.
    std::lock_guard lock(fake.mutex());
    fake.add("INBOX", FakeMessage{.raw = "Subject: m\r\n\r\nx\r\n"});
  }
  auto conn = connected();
  ASSERT_TRUE(conn.examine("INBOX"));
  std::vector<imap_src::Command> batch;
  // Set "1" yields one message and "2:3" yields two, so the merged result has three rows in
  // command order and fetch[2] is UID 3.
  for (std::string set : {"1", "2:3"})
    batch.push_back(imap_src::Command("UID FETCH").atom(set).atom("(UID FLAGS)"));
  auto both = fixtures::raw_session(conn).run_pipelined(batch);
  ASSERT_TRUE(both) << both.error().message();
  ASSERT_EQ(both->fetch.size(), 3u);
  EXPECT_EQ(both->fetch[2].uid, 3u);
  // TAG stands for the tag of the command being answered, which lets a scripted completion match
  // whatever tag the client chose. One refused command is enough to make the whole batch an error,
  // carrying that command's text.
  fake.fault({"UID FETCH", A::Reply, 2, 0, "TAG BAD second refused\r\n"});
  auto refused = fixtures::raw_session(conn).run_pipelined(batch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "o servidor respondeu BAD: second refused");
  EXPECT_TRUE(fixtures::raw_session(conn).noop()) << "every completion was read";
}

TEST_F(FakeTest, ProtocolErrorsAreToldApart) {
  struct Case {
    FakeFault fault;
    K kind;
    std::string text;
    // Rows that leave this out get the reader's own default. The trickle row has to spell it out,
    // because trickle comes after it in the aggregate.
    std::size_t response_limit = imap_src::ResponseReader::kDefaultResponseLimit;
    bool trickle = false;  // the command's deadline must end it, never one read's time-out
  };
  // SELECT is the third command on each connection, after sign-in and CAPABILITY, hence the
  // expected tag A0003. The two size rows meet different bounds: the first literal is compared
  // with the 40 bytes announced by RFC822.SIZE in the same response, while the second has no
  // announced size and meets the response limit, lowered in that row to 1 << 20 = 1048576, which
  // 2000000 exceeds.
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
      // Each byte comes well within the read time-out; the command as a whole does not.
      {{"SELECT", A::Trickle},
       K::ConnectionLost,
       "ligação ao servidor perdida: o servidor não completou o comando no prazo de 1 s",
       imap_src::ResponseReader::kDefaultResponseLimit,
       true},
      {{"SELECT", A::Reply, 1, 0, "* 1 FETCH (UID one)\r\nTAG OK done\r\n"},
       K::Unparsable,
       "resposta IMAP ilegível: número esperado"},
      {{"SELECT", A::Reply, 1, 0, "X999 OK done\r\n"},
       K::Unparsable,
       "resposta IMAP ilegível: resposta com etiqueta inesperada (A0003 esperada)"},
      // Refused at the announcement: the bytes never come, and no read waits for them.
      {{"SELECT", A::Reply, 1, 0, "* 1 FETCH (UID 1 RFC822.SIZE 40 BODY[] {1073741824}\r\n"},
       K::TooLarge,
       "resposta IMAP recusada por ser grande demais: literal de 1073741824 bytes numa mensagem anunciada "
       "com "
       "40 bytes"},
      {{"SELECT", A::Reply, 1, 0, "* 1 FETCH (UID 1 BODY[] {2000000}\r\n"},
       K::TooLarge,
       "resposta IMAP recusada por ser grande demais: literal de 2000000 bytes acima do limite de 1048576 "
       "bytes "
       "por resposta",
       1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A server per case keeps one row's fault and broken connection away from the next. The fault
    // names SELECT, so sign-in still goes through normally.
    FakeImap server(ca);
    server.fault(c.fault);
    // A stalled server is given up on after a second. A trickling one sends a byte every 50 ms:
    // its reads get a time-out two hundred times that, so that only the command's deadline can
    // end it, however long a loaded machine pauses between two bytes.
    imap_src::TlsTimeouts t;
    t.read = c.trickle ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(1000);
    // This value also appears in the expected text ("no prazo de 1 s"), so the two must change
    // together.
    if (c.trickle) t.command = std::chrono::seconds(1);
    auto conn = connected_to(server, t);
    // Applied once signed in, so a lowered limit governs only the SELECT that follows. The command
    // goes through the raw session because the test needs the error's kind as well as its message.
    fixtures::raw_session(conn).set_response_limit(c.response_limit);
    auto r = fixtures::raw_session(conn).run(imap_src::Command("SELECT").quoted("INBOX"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message(), c.text);
    // After these two kinds the stream cannot be used again: either it is gone or timed out
    // halfway through a reply, or the bytes of a refused literal could still arrive and be taken
    // for responses. The other kinds are not checked for this.
    if (c.kind == K::TooLarge || c.kind == K::ConnectionLost) {
      EXPECT_FALSE(fixtures::raw_session(conn).is_open());
    }
  }
  auto conn = connected();
  // CR LF ends a command line in IMAP, so sending this name as a quoted string would split it into
  // two lines. It has to be refused as an argument, and the error must not repeat the name, which
  // the search for "BOX" checks.
  auto refused = fixtures::raw_session(conn).run(imap_src::Command("SELECT").quoted("IN\r\nBOX"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, K::RefusedArgument);
  EXPECT_EQ(refused.error().message().find("BOX"), std::string::npos);
}

// Only untagged data announces literals: a completion whose text ends in braces is just text,
// and the client does not wait for bytes that never come.
TEST_F(FakeTest, ATaggedLineEndingInBracesAnnouncesNoLiteral) {
  fake.fault({"NOOP", A::Reply, 1, 0, "* 1 EXISTS\r\nTAG OK done {5}\r\n"});
  fake.fault({"SELECT", A::Reply, 1, 0, "TAG NO [NONEXISTENT] no {12}\r\n"});
  imap_src::TlsTimeouts t;
  // A client that took {5} for a literal would sit in a read until this time-out and then fail the
  // assertion below. The generous value keeps a slow machine from failing a correct client.
  t.read = std::chrono::seconds(20);
  auto conn = connected_to(fake, t);
  auto done = fixtures::raw_session(conn).run(imap_src::Command("NOOP"));
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->text, "done {5}");
  // The untagged EXISTS that came before the completion is still collected into the same result.
  EXPECT_EQ(done->exists, 1u);
  auto refused = conn.select("INBOX");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "o servidor respondeu NO: [NONEXISTENT] no {12}");
  EXPECT_TRUE(fixtures::raw_session(conn).noop()) << "the session stays in step";
}

// A server may split a message's items over several FETCH responses (one without UID, known by
// its sequence number) and add responses for messages nobody asked about.
TEST_F(FakeTest, FetchesMergeSplitResponsesAndDropForeignOnes) {
  // Answers fetch_raw(4). The first response ties sequence number 1 to UID 4, so the third, which
  // has no UID, still adds its body and date to that message. Sequence number 9 carries UID 40,
  // which was not asked for, so "wrong" must not end up in the result.
  fake.fault({"UID FETCH", A::Reply, 1, 0,
              "* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n* 9 FETCH (UID 40 BODY[] {5}\r\nwrong)\r\n"
              "* 1 FETCH (BODY[] {5}\r\nright INTERNALDATE \"05-Mar-2024 14:03:22 +0100\")\r\nTAG OK\r\n"});
  // An ENVELOPE has ten fields, the subject being the second; the rest are NIL to show that a row
  // can be built without them.
  const std::string envelope = "(NIL \"first\" NIL NIL NIL NIL NIL NIL NIL NIL)";
  // Answers fetch_light({4, 5}). UID 4 comes twice, first with empty flags and then with \Seen.
  // Sequence number 3 never gets a UID and UID 30 was not requested, so neither makes a row.
  fake.fault({"UID FETCH", A::Reply, 2, 0,
              "* 1 FETCH (UID 4 RFC822.SIZE 10 FLAGS () ENVELOPE " + envelope +
                  ")\r\n* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n* 3 FETCH (FLAGS (\\Flagged))\r\n"
                  "* 8 FETCH (UID 30 RFC822.SIZE 3)\r\n* 2 FETCH (UID 5 RFC822.SIZE 20)\r\nTAG OK\r\n"});
  auto conn = connected();
  ASSERT_TRUE(conn.examine("INBOX"));

  auto raw = conn.fetch_raw(4);
  ASSERT_TRUE(raw) << raw.error().text();
  EXPECT_EQ(raw->raw, "right");
  EXPECT_EQ(raw->flags, std::vector<std::string>{"\\Seen"});
  ASSERT_TRUE(raw->internal_date);
  // 14:03:22 at +0100 is 13:03:22 UTC on 5 March 2024: 1709596800 for midnight plus 47002 seconds.
  EXPECT_EQ(raw->internal_date->unix_seconds, 1709643802);

  auto rows = conn.fetch_light({4, 5});
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u) << "one row per UID asked";
  EXPECT_EQ((*rows)[0].uid, 4u);
  EXPECT_EQ((*rows)[0].subject, "first");
  EXPECT_TRUE((*rows)[0].seen) << "the later FLAGS";
  EXPECT_EQ((*rows)[1].uid, 5u);
  EXPECT_EQ((*rows)[1].size, 20u);
}

TEST_F(FakeTest, XOAuth2AnswersEveryContinuationAlike) {
  fake.tokens = {{"tok", "user"}};
  // Makes the server ask three times before it completes, so the client must answer each
  // continuation rather than only the first. The encoded answer is pinned once below and the other
  // two are compared with it.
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
  // The refusal stands alone: nothing from the server's exchange is attached as a cause.
  EXPECT_TRUE(refused.error().causes().empty());
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // text stays free.
  EXPECT_EQ(refused.error().text().rfind("o servidor recusou o acesso IMAP", 0), 0u)
      << refused.error().text();
}

TEST_F(FakeTest, SignInFailures) {
  struct Case {
    std::string greeting;
    FakeFault fault;
    std::string starts;
  };
  // The expected prefixes show which step failed. A BYE greeting is not reported by itself: the
  // error comes from the login that follows and finds the connection dropped. A refused CAPABILITY
  // has no "login falhou" in front, since the login had already succeeded.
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
    // The stalled LOGIN row lasts this long before the client gives up, so a short value keeps the
    // test quick.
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
  // The prefix ends in a colon and a space, so some cause must follow it, but which one is left
  // open.
  EXPECT_EQ(conn.error().text().rfind("o servidor não respondeu ao cumprimento IMAP: ", 0), 0u)
      << conn.error().text();
}

// The server's text and the hint are joined by one full stop, whether or not the text has one.
TEST_F(FakeTest, ARefusedLoginJoinsTheServersTextAndTheHint) {
  const std::string hint =
      "Confirme o servidor, o utilizador (e-mail completo) e a senha. Alguns serviços exigem senha de "
      "aplicação: veja Ajuda.";
  struct Case {
    std::string completion;
    std::string text;
  };
  // The response code in brackets is left out of the shown text. "Authentication failed." keeps
  // its own stop, "Invalid credentials" gains one, and "Wrong password!" already ends a sentence
  // and gains none. Trailing spaces are trimmed before that decision, and a completion without
  // text leaves just "login recusado. " ahead of the hint.
  for (const Case& c : std::vector<Case>{
           {"TAG NO [AUTHENTICATIONFAILED] Authentication failed.",
            "login recusado: Authentication failed. "},
           {"TAG NO Invalid credentials", "login recusado: Invalid credentials. "},
           {"TAG NO Wrong password!", "login recusado: Wrong password! "},
           {"TAG BAD Try again later.  ", "login recusado: Try again later. "},
           {"TAG NO", "login recusado. "},
       }) {
    FakeImap server(ca);
    server.fault({"LOGIN", A::Reply, 1, 0, c.completion + "\r\n"});
    auto conn = connect_to(server);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().text(), c.text + hint);
  }
}

TEST_F(FakeTest, QuotaReadings) {
  struct Case {
    std::vector<std::string> replies;  // first the quoted request, then the bare one
    std::optional<imap_src::StorageQuota> want;
  };
  const std::string max = "18446744073709551615";
  // STORAGE counts units of 1024 bytes: 10 and 512 become 10240 and 524288, and the lower-case row
  // turns 3 and 4 into 3072 and 4096. The largest 64-bit number would overflow when multiplied, so
  // the result stays at the maximum instead of wrapping. A reply without STORAGE, a limit of 0 and
  // a refusal of both requests all give no quota.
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
    // The occurrence number starts at 1, so replies[0] answers the first GETQUOTAROOT and
    // replies[1] the second. In the third row the first request is refused and the figures come
    // from the second.
    for (std::size_t i = 0; i < c.replies.size(); ++i)
      server.fault({"GETQUOTAROOT", A::Reply, static_cast<int>(i + 1), 0, c.replies[i]});
    auto conn = imap_src::connect_with("localhost", server.port(), "user", ImapAuth::Password{"pw"});
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->quota(), c.want) << c.replies[0];
  }
}

TEST_F(FakeTest, LogoutOnAClosedConnectionReturns) {
  // The server hangs up instead of answering LOGOUT, so logout() must cope with a completion that
  // never arrives.
  fake.fault({"LOGOUT", A::DropBefore});
  auto conn = connected();
  std::move(conn).logout();
  // A second sign-in to the same server shows that it still serves new sessions after the dropped
  // one.
  auto again = connected();
  ASSERT_TRUE(fixtures::raw_session(again).noop());
}

}  // namespace
