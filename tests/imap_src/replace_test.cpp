// Replacing and removing messages against the scripted server: Gmail, missing extensions, a
// folder whose UIDVALIDITY changed, and a server that fails on purpose at each step.
#include <functional>

#include "fake_fixture.hpp"

namespace {

using fake_fixture::A;
using fixtures::FakeFault;
using fixtures::FakeImap;
using fixtures::FakeMessage;
using imap_src::ImapConn;

const std::string kMarker = "0b9d6c1e-8f7a-4c55-a0e2-4d3c2b1a0f99";
// 32 bytes: a 16-byte header with its blank line and a 16-byte body. The twins used further down
// are made by changing this text by one character.
const std::string kOld = "Subject: old\r\n\r\nbig attachment\r\n";
// The marker is a header line of the new version, which is how a copy is recognised later when the
// server does not say which UID it gave.
const std::string kNew = "X-Molvara-Stripped: " + kMarker + "\r\nSubject: old\r\n\r\nstripped\r\n";
// These texts reach the user and the tests compare them exactly, so a change of wording in the
// library must be made here too.
const std::string kNoUidplus = "o servidor não suporta UIDPLUS: não é possível apagar só esta mensagem";
const std::string kNoSafe =
    "o servidor não suporta UIDPLUS nem MOVE: não é possível remover só esta mensagem com segurança";
const std::string kFolderChanged = "a pasta mudou no servidor: analise de novo";
const std::string kTrash = "[Gmail]/Trash";

// Each test sets up a fake server with the old message in INBOX, connects, runs one replacement or
// removal, and then checks three things: the result, the commands the server received and the
// messages left in its folders. Tests that go through several cases start a server for each where
// a fault or a changed folder would otherwise carry over.
class ReplaceTest : public fake_fixture::FakeTest {
 protected:
  // Static and given the server, so that tests with a server of their own can use it too. The
  // flags include \Deleted and \RECENT, which a replacement must not pass on: one would have the
  // new version expunged, the other is for the server alone to set. The add is made under the
  // server's mutex, and the UID it got is returned.
  static std::uint32_t add_old(FakeImap& server, std::vector<std::string> labels = {}) {
    FakeMessage m;
    m.raw = kOld;
    m.flags = {"\\Seen", "\\Deleted", "\\RECENT", "$Forwarded"};
    m.internal_date = "05-Mar-2024 14:03:22 +0100";
    m.labels = std::move(labels);
    std::lock_guard lock(server.mutex());
    return server.add("INBOX", m);
  }
  std::uint32_t add_old(std::vector<std::string> labels = {}) { return add_old(fake, std::move(labels)); }
  // What the attachment job asks for: the old version as fetch_raw gave it, under the
  // UIDVALIDITY that SELECT reported.
  static imap_src::Replacement request(ImapConn& conn, std::uint32_t uid, const imap_src::RawMessage& old,
                                       std::optional<std::string> trash = std::nullopt) {
    // The UIDVALIDITY is the connection's at the time of this call, so a folder must have been
    // selected first; otherwise 0 goes in. A request built once keeps that value even if the
    // folder is selected again under another one.
    return {.folder = "INBOX",
            .old = {conn.uidvalidity().value_or(0), uid},
            .old_version = old.raw,
            .new_version = kNew,
            .flags = old.flags,
            .internal_date = old.internal_date,
            .marker = kMarker,
            .trash = std::move(trash)};
  }
  // Selects INBOX, fetches the old version and replaces it.
  static imap_src::ReplaceResult replace(ImapConn& conn, std::uint32_t uid,
                                         std::optional<std::string> trash = std::nullopt) {
    // The order matters: fetch_raw and the UIDVALIDITY in the request both refer to the selected
    // folder. A failed SELECT or fetch is wrapped as a ReplaceFailure, so a test has one result to
    // check. This path sends one UID FETCH of its own, which counts when a fault names an
    // occurrence.
    if (auto sel = conn.select("INBOX"); !sel) return std::unexpected(imap_src::ReplaceFailure{sel.error()});
    auto old = conn.fetch_raw(uid);
    if (!old) return std::unexpected(imap_src::ReplaceFailure{old.error()});
    return conn.replace_message(request(conn, uid, *old, std::move(trash)));
  }
  // Changes the value on the server only; a connection that has the folder selected still holds
  // the old one until its next SELECT.
  static void set_uidvalidity(FakeImap& server, std::uint32_t value) {
    std::lock_guard lock(server.mutex());
    server.find_folder("INBOX")->uidvalidity = value;
  }
};

TEST_F(ReplaceTest, GmailReplacementCopiesLabelsAndMovesTheOldToTrash) {
  fake.gmail();
  // Labels are stored as they appear on the wire, so the third one carries its own quotes and
  // escapes.
  std::uint32_t uid = add_old({"\\Inbox", "\\Important", "\"My \\\"label\\\"\"", "Work"});
  auto conn = connected();
  ASSERT_TRUE(conn.is_gmail);
  auto r = replace(conn, uid, kTrash);
  ASSERT_TRUE(r) << r.error().error.text();
  // True means the old version was moved to the Trash; a deletion in place returns false.
  EXPECT_TRUE(*r);
  auto cmds = fake.commands();
  // Labels with a backslash go back bare and the others quoted, "Work" included although it was
  // read without quotes. Quoting a system label would turn it into an ordinary name. The STORE
  // addresses UID 2, the new version.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(),
                      "UID STORE 2 +X-GM-LABELS (\\Inbox \\Important \"My \\\"label\\\"\" \"Work\")"),
            cmds.end());
  // The move of the original is the last command: until the copy is confirmed and labelled, UID 1
  // has to stay where it is.
  EXPECT_EQ(cmds.back(), "UID MOVE 1 \"[Gmail]/Trash\"");
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "NOOP"), 0) << "APPENDUID gave the candidate";
  auto inbox = messages(fake, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].raw, kNew);
  // \Deleted and \RECENT of the original are gone, while \Seen and the keyword were carried over.
  EXPECT_EQ(inbox[0].flags, (std::vector<std::string>{"\\Seen", "$Forwarded"}));
  EXPECT_EQ(inbox[0].internal_date, "05-Mar-2024 14:03:22 +0100");
  EXPECT_EQ(messages(fake, kTrash).at(0).raw, kOld);
}

TEST_F(ReplaceTest, GmailWithoutLabelsSendsNoStore) {
  fake.gmail();
  std::uint32_t uid = add_old();
  auto conn = connected();
  auto r = replace(conn, uid, kTrash);
  ASSERT_TRUE(r) << r.error().error.text();
  // The opening parenthesis tells the STORE, which lists labels, from the FETCH, which only names
  // the item; the FETCH is still expected.
  for (const auto& c : fake.commands()) EXPECT_EQ(c.find("X-GM-LABELS ("), std::string::npos) << c;
  EXPECT_TRUE(holds(fake, kTrash, kOld));
}

// A server may split a message's items over several FETCH responses, one of them without UID,
// and add responses for messages nobody asked about.
TEST_F(ReplaceTest, SplitAndUnsolicitedFetchResponsesInTheLabelAndConfirmingFetches) {
  fake.gmail();
  std::uint32_t uid = add_old({"Work"});
  const std::string header = "X-Molvara-Stripped: " + kMarker + "\r\nSubject: old\r\n\r\n";
  // The label fetch of UID 1, then the header fetch of the candidate 2.
  fake.fault({"UID FETCH", A::Reply, 2, 0,
              "* 1 FETCH (UID 1)\r\n* 5 FETCH (UID 9 X-GM-LABELS (Other))\r\n* 1 FETCH (X-GM-LABELS (Work "
              "\\Starred))\r\nTAG OK\r\n"});
  // The header comes in a response without UID and is placed by sequence number 2, which another
  // response ties to UID 2. UID 3's header is foreign: taking it for the candidate's would leave
  // the copy without its marker and unconfirmed.
  fake.fault({"UID FETCH", A::Reply, 3, 0,
              "* 2 FETCH (FLAGS (\\Seen))\r\n* 7 FETCH (UID 3 BODY[HEADER] {7}\r\nnothing)\r\n* 2 FETCH (UID "
              "2)\r\n* 2 FETCH (BODY[HEADER] {" +
                  std::to_string(header.size()) + "}\r\n" + header + ")\r\nTAG OK\r\n"});
  auto conn = connected();
  auto r = replace(conn, uid, kTrash);
  ASSERT_TRUE(r) << r.error().error.text();
  auto cmds = fake.commands();
  // "Work" and \Starred arrive from the response without UID, and the foreign label is absent.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "UID STORE 2 +X-GM-LABELS (\"Work\" \\Starred)"), cmds.end());
  EXPECT_EQ(cmds.back(), "UID MOVE 1 \"[Gmail]/Trash\"");
}

// Also a move to the Trash that the server answers OK though another program took the original
// first: nothing went to the Trash, and the replacement is not reported done.
TEST_F(ReplaceTest, GmailFailuresAfterConfirmationKeepTheOriginal) {
  struct Case {
    std::optional<FakeFault> fault;  // none: the original taken by another program before the move
    std::string error;
  };
  // The first row fails at the labels, before the original is touched; the second when the server
  // refuses the move; the third when the move is answered OK but had nothing to move. Each text
  // says where the two versions are, since the user may have to act on it.
  for (const Case& c : std::vector<Case>{
           {FakeFault{"UID STORE", A::Reply, 1, 0, "TAG NO [CANNOT] label refused\r\n"},
            "a nova versão ficou sem as etiquetas do Gmail; o original foi mantido: o servidor respondeu NO: "
            "[CANNOT] label refused"},
           {FakeFault{"UID MOVE", A::Reply, 1, 0, "TAG NO move failed\r\n"},
            "não foi possível mover o original para o Lixo do Gmail; a nova versão está no servidor "
            "(marcador " +
                kMarker + ") e o original fica na pasta: o servidor respondeu NO: move failed"},
           {std::nullopt,
            "o servidor não moveu o original para o Lixo do Gmail (outro programa pode tê-lo movido ou "
            "apagado "
            "antes); a nova versão está no servidor (marcador " +
                kMarker + ") e nada foi para o Lixo"},
       }) {
    FakeImap server(ca);
    server.gmail();
    std::uint32_t uid = add_old(server, {"\\Inbox"});
    const bool taken = !c.fault;
    if (taken)
      server.before_command = [uid](FakeImap& s, const std::string& line) {
        // The hook sees each command before the server carries it out. Removing the message just
        // at the UID MOVE puts the other program's action after the last check the client can
        // make.
        if (line.starts_with("UID MOVE"))
          std::erase_if(s.find_folder("INBOX")->messages, [uid](const auto& m) { return m.uid == uid; });
      };
    else
      server.fault(*c.fault);
    auto conn = connected_to(server);
    auto r = replace(conn, uid, kTrash);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.text(), c.error);
    EXPECT_TRUE(r.error().copy_may_exist);
    // A server fault leaves both versions in the folder. When the original was taken only the new
    // one is left, and the Trash is empty in each case.
    EXPECT_EQ(messages(server, "INBOX").size(), taken ? 1u : 2u);
    EXPECT_TRUE(messages(server, kTrash).empty());
  }
}

// Labels that cannot be read would be lost with the old version in the Trash: nothing is sent.
TEST_F(ReplaceTest, GmailLabelsThatCannotBeReadStopTheReplacementBeforeTheAppend) {
  const std::string unread =
      "não foi possível ler as etiquetas do Gmail da mensagem; a mensagem não foi alterada";
  // The three ways of not knowing the labels: a refusal, an OK whose FETCH has no label item, and
  // a lost connection. The second matters most, because a missing item must not be read as a
  // message without labels.
  for (const FakeFault& fault : std::vector<FakeFault>{
           {"UID FETCH", A::Reply, 1, 0, "TAG NO [UNAVAILABLE] try later\r\n"},
           {"UID FETCH", A::Reply, 1, 0, "* 1 FETCH (UID 1)\r\nTAG OK\r\n"},
           {"UID FETCH", A::DropBefore},
       }) {
    SCOPED_TRACE(fault.reply);
    FakeImap server(ca);
    server.gmail();
    std::uint32_t uid = add_old(server, {"\\Inbox", "Work"});
    auto conn = connected_to(server);
    ASSERT_TRUE(conn.select("INBOX"));
    server.fault(fault);
    // Built by hand from the known old text, without fetch_raw, so that the first UID FETCH after
    // the fault is set is the one for the labels.
    auto r = conn.replace_message({.folder = "INBOX",
                                   .old = {*conn.uidvalidity(), uid},
                                   .old_version = kOld,
                                   .new_version = kNew,
                                   .flags = {"\\Seen"},
                                   .marker = kMarker,
                                   .trash = kTrash});
    ASSERT_FALSE(r);
    // Only the start is compared, because the cause that follows differs from row to row.
    EXPECT_EQ(r.error().error.text().rfind(unread, 0), 0u) << r.error().error.text();
    EXPECT_FALSE(r.error().copy_may_exist);
    auto cmds = server.commands();
    EXPECT_EQ(
        std::count_if(cmds.begin(), cmds.end(), [](const std::string& c) { return c.starts_with("APPEND"); }),
        0);
    EXPECT_EQ(messages(server, "INBOX").size(), 1u);
    EXPECT_TRUE(messages(server, kTrash).empty());
  }
}

TEST_F(ReplaceTest, WithoutAppendUidTheNewVersionIsFoundAmongTheHighestUids) {
  fake.append_uid = false;
  std::uint32_t uid = add_old();
  // Another message arrives right after the new version.
  fake.after_append = [](FakeImap& f) { f.add("INBOX", FakeMessage{.raw = "Subject: later\r\n\r\nx\r\n"}); };
  auto conn = connected();
  auto r = replace(conn, uid);
  ASSERT_TRUE(r) << r.error().error.text();
  EXPECT_FALSE(*r);
  auto cmds = sent_after_sign_in();
  // The nine last commands, and the reason for their order: NOOP lets the server announce the new
  // messages, the search lists the UIDs, and the headers of 2 and 3 are read to find the marker.
  // UID 2 is then fetched whole to compare it, and UID 1 is checked before it is marked. Its UID
  // is fetched again and the \Deleted ones are listed before the expunge. The subtraction needs at
  // least nine commands to have been sent.
  std::vector<std::string> tail(cmds.end() - 9, cmds.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"NOOP", "UID SEARCH ALL", "UID FETCH 2:3 (UID BODY.PEEK[HEADER])",
                                            "UID FETCH 2 (UID RFC822.SIZE BODY.PEEK[])",
                                            "UID FETCH 1 (UID RFC822.SIZE BODY.PEEK[]<0.64>)",
                                            "UID STORE 1 +FLAGS.SILENT (\\Deleted)", "UID FETCH 1 (UID)",
                                            "UID SEARCH DELETED", "UID EXPUNGE 1"}))
      << "the old UID 1 is never fetched as a candidate";
  EXPECT_FALSE(holds(fake, "INBOX", kOld));
  EXPECT_TRUE(holds(fake, "INBOX", kNew));
}

TEST_F(ReplaceTest, UnconfirmedNewVersionLeavesTheOriginal) {
  fake.append_uid = false;
  std::uint32_t uid = add_old();
  fake.after_append = [](FakeImap& f) {
    // The new version gets UID 2 and these take 3 to 12. That is enough to push it out of the
    // highest UIDs that are looked at, so it is on the server but not found, and the original must
    // stay.
    for (int i = 0; i < 10; ++i) f.add("INBOX", FakeMessage{.raw = "Subject: flood\r\n\r\nx\r\n"});
  };
  auto conn = connected();
  auto r = replace(conn, uid);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.text(),
            "não foi possível confirmar a nova versão no servidor; o original foi mantido (pode existir uma "
            "cópia sem anexo)");
  EXPECT_TRUE(r.error().copy_may_exist);
  // The marker goes back to the caller, which can pass it to the next attempt to find this copy.
  EXPECT_EQ(r.error().marker, kMarker);
  EXPECT_TRUE(holds(fake, "INBOX", kOld));
}

TEST_F(ReplaceTest, AnUnusableMarkerIsRefusedBeforeSendingAnything) {
  // The marker stands after the blank line, in the body, where a search of the headers would not
  // find it.
  const std::string unmarked = "Subject: old\r\n\r\nX-Molvara-Stripped: " + kMarker + "\r\n";
  const std::string no_marker = "a nova versão não traz o marcador no cabeçalho; a mensagem não foi alterada";
  struct Case {
    std::string body;
    std::string marker;
    std::optional<std::string> earlier;
    std::string error;
  };
  // An earlier marker that is present but empty differs from none at all: a search for an empty
  // value would match any message that has the header, so it is refused instead of ignored.
  for (const Case& c : std::vector<Case>{
           {kNew, "", std::nullopt, no_marker},
           {unmarked, kMarker, std::nullopt, no_marker},
           {"", kMarker, std::nullopt, no_marker},
           {kNew, kMarker, "", "o marcador da tentativa anterior está vazio; a mensagem não foi alterada"}}) {
    // The server is shared by the rows, so each adds one more old message and works on the UID it
    // got.
    std::uint32_t uid = add_old();
    auto conn = connected();
    ASSERT_TRUE(conn.select("INBOX"));
    // Counted after the SELECT, so an unchanged count below shows that the refused replacement
    // itself sent nothing.
    const std::size_t before = fake.commands().size();
    auto r = conn.replace_message({.folder = "INBOX",
                                   .old = {*conn.uidvalidity(), uid},
                                   .old_version = kOld,
                                   .new_version = c.body,
                                   .marker = c.marker,
                                   .earlier_marker = c.earlier});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.text(), c.error);
    EXPECT_FALSE(r.error().copy_may_exist);
    EXPECT_EQ(fake.commands().size(), before);
    EXPECT_TRUE(holds(fake, "INBOX", kOld));
  }
}

// What the path that will run needs is checked before anything is sent: not Gmail, UIDPLUS to
// delete in place; Gmail, MOVE to move to the Trash, and the Trash's name.
TEST_F(ReplaceTest, CapabilitiesNeededByThePathAreCheckedUpFront) {
  struct Case {
    std::vector<std::string> caps;
    bool gmail;
    std::optional<std::string> trash;
    std::optional<std::string> error;  // none: the replacement succeeds
  };
  const std::string gm = "X-GM-EXT-1";
  // MOVE alone does not help a deletion in place, and UIDPLUS alone does not help Gmail, whose
  // original must go to the Trash. With neither, the text names both. Gmail with MOVE and no
  // UIDPLUS succeeds: the new version is then found without APPENDUID.
  for (const Case& c : std::vector<Case>{
           {{"IMAP4rev1"}, false, std::nullopt, kNoSafe},
           {{"IMAP4rev1", "MOVE"}, false, std::nullopt, kNoUidplus},
           {{"IMAP4rev1", "UIDPLUS"}, false, std::nullopt, std::nullopt},
           {{"IMAP4rev1", "UIDPLUS", "MOVE"}, false, std::nullopt, std::nullopt},
           {{"IMAP4rev1", gm}, true, kTrash, kNoSafe},
           {{"IMAP4rev1", "UIDPLUS", gm},
            true,
            kTrash,
            "o servidor não suporta MOVE: não é possível mover o original para o Lixo do Gmail"},
           {{"IMAP4rev1", "MOVE", gm}, true, kTrash, std::nullopt},
           {{"IMAP4rev1", "UIDPLUS", "MOVE", gm}, true, std::nullopt, "pasta Lixo do Gmail não encontrada"},
           {{"IMAP4rev1", "UIDPLUS", "MOVE", gm}, true, kTrash, std::nullopt},
       }) {
    std::string caps;
    for (const auto& cap : c.caps) caps += cap + " ";
    SCOPED_TRACE(caps);
    FakeImap server(ca);
    if (c.gmail) server.gmail();
    // Set after gmail(), so the row's list is what the server announces, and before the connection
    // reads it.
    server.capabilities = c.caps;
    std::uint32_t uid = add_old(server);
    auto conn = connected_to(server);
    ASSERT_TRUE(conn.select("INBOX"));
    auto old = conn.fetch_raw(uid);
    ASSERT_TRUE(old);
    const std::size_t before = server.commands().size();
    auto r = conn.replace_message(request(conn, uid, *old, c.trash));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().error.text(), *c.error);
      // The refusal comes before the APPEND, so no copy is left behind that would need removing.
      EXPECT_EQ(server.commands().size(), before);
      EXPECT_EQ(messages(server, "INBOX").size(), 1u);
      continue;
    }
    ASSERT_TRUE(r) << r.error().error.text();
    EXPECT_EQ(*r, c.gmail);
    auto inbox = messages(server, "INBOX");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].raw, kNew);
    if (c.gmail) {
      EXPECT_TRUE(holds(server, kTrash, kOld));
    }
  }
}

TEST_F(ReplaceTest, RemovalRefusesWithoutTheCapabilityOrUnderAnotherUidValidity) {
  struct Case {
    std::vector<std::string> caps;
    std::uint32_t uidvalidity;
    std::optional<std::string> destination;
    std::string error;
  };
  // The fake's INBOX has UIDVALIDITY 7, as the SELECT below checks, so 6 stands for a folder read
  // before it was recreated. Those rows have the capabilities they need, so the value alone is
  // what stops them, with or without a destination.
  for (const Case& c : std::vector<Case>{
           {{"IMAP4rev1"}, 7, "Trash", "o servidor não suporta MOVE nem UIDPLUS"},
           {{"IMAP4rev1", "MOVE"}, 7, std::nullopt, kNoUidplus},
           {{"IMAP4rev1", "UIDPLUS", "MOVE"}, 6, std::nullopt, kFolderChanged},
           {{"IMAP4rev1", "UIDPLUS", "MOVE"}, 6, "Trash", kFolderChanged},
       }) {
    FakeImap server(ca);
    server.capabilities = c.caps;
    add_old(server);
    auto conn = connected_to(server);
    ASSERT_EQ(conn.select("INBOX"), 7u);
    const std::size_t before = server.commands().size();
    auto r = conn.remove_uid({c.uidvalidity, 1}, c.destination);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(r.error().kind,
              c.uidvalidity == 7 ? imap_src::ErrorKind::Unsupported : imap_src::ErrorKind::FolderChanged);
    // A UID under another UIDVALIDITY may name a different message, so the removal has to stop
    // before sending a command with it.
    EXPECT_EQ(server.commands().size(), before);
  }
}

TEST_F(ReplaceTest, MoveFallsBackToCopyStoreExpungeWithUidplusOnly) {
  fake.capabilities = {"IMAP4rev1", "UIDPLUS"};
  std::uint32_t uid = add_old();
  {
    std::lock_guard lock(fake.mutex());
    // The destination must exist beforehand: the commands expected below contain no CREATE.
    fake.folder("Deleted Items");
  }
  auto conn = connected();
  auto uidvalidity = conn.select("INBOX");
  ASSERT_TRUE(uidvalidity);
  ASSERT_TRUE(conn.remove_uid({*uidvalidity, uid}, std::string("Deleted Items")));
  auto cmds = sent_after_sign_in();
  // The copy comes first, so the message is in the other folder before it is marked here. UID
  // EXPUNGE names the one UID; a plain EXPUNGE would also remove the messages others had marked
  // \Deleted.
  EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
            (std::vector<std::string>{"UID COPY 1 \"Deleted Items\"", "UID STORE 1 +FLAGS.SILENT (\\Deleted)",
                                      "UID FETCH 1 (UID)", "UID SEARCH DELETED", "UID EXPUNGE 1"}));
  EXPECT_TRUE(messages(fake, "INBOX").empty());
  EXPECT_EQ(messages(fake, "Deleted Items").size(), 1u);
}

// The folder read by the scan may have been recreated since: the same UID may then name another
// message. Caught at the SELECT before the replacement, or by APPENDUID when it changes later.
TEST_F(ReplaceTest, AnotherUidValidityStopsTheReplacementBeforeTheOldIsTouched) {
  std::uint32_t uid = add_old();
  auto conn = connected();
  auto scanned = conn.select("INBOX");
  ASSERT_TRUE(scanned);
  auto old = conn.fetch_raw(uid);
  ASSERT_TRUE(old);
  // Built under the first value and used for both attempts below, as a job would keep what its
  // scan read.
  auto req = request(conn, uid, *old);

  // With the new SELECT the connection knows the changed value, so it can compare it with the
  // request and refuse locally.
  set_uidvalidity(fake, *scanned + 1);
  ASSERT_TRUE(conn.select("INBOX"));
  const std::size_t before = fake.commands().size();
  auto r = conn.replace_message(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.text(), kFolderChanged);
  EXPECT_FALSE(r.error().copy_may_exist);
  EXPECT_EQ(fake.commands().size(), before) << "nothing sent";

  // Selected under the old value, changed before the APPEND: APPENDUID tells.
  set_uidvalidity(fake, *scanned);
  ASSERT_TRUE(conn.select("INBOX"));
  // No SELECT follows, so the connection still holds the scanned value and its own check passes.
  // The mismatch shows only when APPENDUID comes back with the new value, and by then the copy is
  // on the server.
  set_uidvalidity(fake, *scanned + 2);
  r = conn.replace_message(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.text(), kFolderChanged + "; ficou no servidor uma cópia sem anexo (marcador " +
                                        kMarker + ") e o original fica intacto");
  EXPECT_TRUE(r.error().copy_may_exist);
  // Neither the old UID nor the copy is touched under the changed value, as UIDs known from before
  // may now name other messages.
  EXPECT_EQ(fake.commands().back().rfind("APPEND ", 0), 0u) << "nothing after the APPEND";
  EXPECT_TRUE(holds(fake, "INBOX", kOld));
}

// Only a refusal of the APPEND says the server refused the new version; once its literal went
// out and no completion came, a copy may be on the server and the failure says so.
TEST_F(ReplaceTest, TheAppendsOutcomesAreToldApart) {
  const std::string refused = "o servidor recusou a nova versão da mensagem; o original fica intacto: ";
  const std::string lost =
      "a ligação caiu durante o envio da nova versão: pode existir no servidor uma "
      "cópia sem anexo (marcador " +
      kMarker + "); o original fica intacto: ";
  // copy_may_exist is what the client can know and stored is what happened. They differ for a
  // connection dropped before the APPEND was stored: the client sees the same silence as when it
  // was dropped after, so it has to report a possible copy in both.
  struct Case {
    FakeFault fault;
    std::vector<std::string> flags;
    std::string error;
    bool copy_may_exist;
    bool stored;
  };
  // NO, BAD and a refused literal are definite answers, so no copy is possible. The flag with a
  // line break is refused before the APPEND goes out, so the NOOP its fault waits for does not
  // come. A completion that cannot be read counts like a lost one.
  for (const Case& c : std::vector<Case>{
           {{"APPEND", A::Reply, 1, 0, "TAG NO [OVERQUOTA] Quota exceeded\r\n"},
            {},
            refused + "o servidor respondeu NO: [OVERQUOTA] Quota exceeded",
            false,
            false},
           {{"APPEND", A::Reply, 1, 0, "TAG BAD Bad date\r\n"},
            {},
            refused + "o servidor respondeu BAD: Bad date",
            false,
            false},
           {{"APPEND", A::RefuseContinuation},
            {},
            refused +
                "o servidor não aceitou o envio do literal: [OVERQUOTA] Quota exceeded (mailbox for user "
                "is full)",
            false,
            false},
           {{"NOOP", A::DropBefore},
            {"\\Seen\r\nA9 LOGOUT"},
            "não foi possível enviar a nova versão; o original fica intacto: valor recusado antes do envio: "
            "contém uma quebra de linha (CR ou LF)",
            false,
            false},
           {{"APPEND", A::DropAfter},
            {},
            lost + "ligação ao servidor perdida: o servidor fechou a ligação",
            true,
            true},
           {{"APPEND", A::DropBefore},
            {},
            lost + "ligação ao servidor perdida: o servidor fechou a ligação",
            true,
            false},
           {{"APPEND", A::ByeBefore},
            {},
            lost + "o servidor terminou a sessão: server shutting down",
            true,
            false},
           {{"APPEND", A::Reply, 1, 0, "TAG MAYBE\r\n"},
            {},
            "a resposta do servidor ao envio da nova versão é ilegível: pode existir no servidor uma cópia "
            "sem anexo (marcador " +
                kMarker +
                "); o original fica intacto: resposta IMAP ilegível: estado da "
                "resposta desconhecido",
            true,
            false},
       }) {
    SCOPED_TRACE(c.error);
    FakeImap server(ca);
    std::uint32_t uid = add_old(server);
    server.fault(c.fault);
    auto conn = connected_to(server);
    ASSERT_TRUE(conn.select("INBOX"));
    auto r = conn.replace_message({.folder = "INBOX",
                                   .old = {7, uid},
                                   .old_version = kOld,
                                   .new_version = kNew,
                                   .flags = c.flags,
                                   .marker = kMarker});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.text(), c.error);
    EXPECT_EQ(r.error().copy_may_exist, c.copy_may_exist);
    // The marker is returned only when there may be a copy to look for; after a definite refusal
    // it is empty.
    EXPECT_EQ(r.error().marker, c.copy_may_exist ? kMarker : "");
    EXPECT_TRUE(holds(server, "INBOX", kOld));
    EXPECT_EQ(holds(server, "INBOX", kNew), c.stored);
  }
}

// A connection lost at any step of a replacement: the old version is only ever gone when the
// new one is on the server, confirmed; every failure from the APPEND on says a copy may exist.
TEST_F(ReplaceTest, ConnectionLostAtEachStepOfAReplacementNeverLosesTheMessage) {
  struct Case {
    bool append_uid;
    FakeFault fault;
    bool old_kept;  // false: only the failed UID EXPUNGE's reply was lost, the server removed it
    std::string error_starts;
    bool unsure = false;  // the UID EXPUNGE was sent, its answer lost: the caller looks again
  };
  const std::string unconfirmed = "não foi possível confirmar a nova versão no servidor";
  const std::string listing =
      "não foi possível procurar a nova versão no servidor; ficou no servidor uma cópia";
  const std::string not_deleted =
      "não foi possível apagar o original; a nova versão está no servidor (marcador " + kMarker +
      ") e o original ";
  // The rows follow the order of the steps. Two turn APPENDUID off, because otherwise the new
  // version is not searched for and NOOP and UID SEARCH are not reached. A STORE with its answer
  // lost may have marked the original, while a refused one left it intact. After a refused expunge
  // the original is known to be marked, so only the two lost answers make the outcome unsure.
  const std::vector<Case> cases = {
      {true, {"APPEND", A::DropAtByte, 1, 5}, true, "a ligação caiu durante o envio da nova versão"},
      {true, {"UID FETCH", A::DropBefore}, true, unconfirmed},  // the header fetch of the candidate
      {true, {"UID FETCH", A::DropAtByte, 1, 40}, true, unconfirmed},
      {false, {"NOOP", A::DropBefore}, true, listing},
      {false, {"UID SEARCH", A::DropAfter}, true, listing},
      {true, {"UID STORE", A::DropBefore}, true, not_deleted + "pode ter ficado marcado \\Deleted"},
      {true, {"UID STORE", A::DropAfter}, true, not_deleted + "pode ter ficado marcado \\Deleted"},
      {true, {"UID STORE", A::Reply, 1, 0, "TAG NO read-only\r\n"}, true, not_deleted + "fica intacto"},
      {true,
       {"UID EXPUNGE", A::DropBefore},
       true,
       not_deleted + "ficou marcado \\Deleted ou já foi apagado",
       true},
      {true,
       {"UID EXPUNGE", A::DropAfter},
       false,
       not_deleted + "ficou marcado \\Deleted ou já foi apagado",
       true},
      {true,
       {"UID EXPUNGE", A::Reply, 1, 0, "TAG NO later\r\n"},
       true,
       not_deleted + "ficou marcado \\Deleted:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.command + " #" + std::to_string(c.fault.occurrence) + " action " +
                 std::to_string(static_cast<int>(c.fault.action)));
    FakeImap server(ca);
    server.append_uid = c.append_uid;
    std::uint32_t uid = add_old(server);
    server.fault(c.fault);
    auto conn = connected_to(server);
    ASSERT_TRUE(conn.select("INBOX"));
    // There is no fetch_raw here, so the first UID FETCH is the one that reads the candidate's
    // header, the step the two UID FETCH rows are about.
    auto r = conn.replace_message({.folder = "INBOX",
                                   .old = {7, uid},
                                   .old_version = kOld,
                                   .new_version = kNew,
                                   .flags = {"\\Seen"},
                                   .marker = kMarker});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.text().rfind(c.error_starts, 0), 0u) << r.error().error.text();
    EXPECT_TRUE(r.error().copy_may_exist);
    EXPECT_EQ(r.error().marker, kMarker);
    EXPECT_EQ(r.error().old_unsure, c.unsure);
    // No failure here claims that the original went, not even when the server did remove it: the
    // client saw no proof, and says instead that it is unsure.
    EXPECT_FALSE(r.error().old_went);
    EXPECT_EQ(holds(server, "INBOX", kOld), c.old_kept);
    // The one row where the original is gone must have the new version in its place.
    if (!c.old_kept) {
      EXPECT_TRUE(holds(server, "INBOX", kNew));
    }
  }
}

// The attempt after one whose outcome is unknown passes the earlier marker: a copy carrying it is
// confirmed and taken, so the server ends with exactly one new version whatever the first
// attempt left.
TEST_F(ReplaceTest, ARetryWithTheEarlierMarkerNeverAddsASecondCopy) {
  const std::string marker2 = "7d7e1f0a-2b3c-4d5e-8f90-a1b2c3d4e5f6";
  // Built as a new run would build it: the same content under another marker. Its bytes therefore
  // differ from the copy the first attempt left, though both are the same new version.
  const std::string second = "X-Molvara-Stripped: " + marker2 + "\r\nSubject: old\r\n\r\nstripped\r\n";
  struct Case {
    bool gmail;
    FakeFault fault;
    std::string kept;                    // the new version the server ends with
    int appends;                         // APPENDs the second attempt sends
    bool header_search_refused = false;  // then the newest messages are looked at
    bool old_gone = false;               // the first attempt's expunge went through: nothing to free
  };
  // The first attempt leaves a copy in each row but the second, and only there does the retry send
  // an APPEND. In the rows with old_gone the server had removed or moved the original and just the
  // answer was lost. In the last row the server rejects the header search, and the copy must still
  // be found.
  for (const Case& c : std::vector<Case>{
           {false, {"APPEND", A::DropAfter}, kNew, 0},     // stored, its completion lost
           {false, {"APPEND", A::DropBefore}, second, 1},  // never stored
           {false, {"UID EXPUNGE", A::DropBefore}, kNew, 0},
           {false, {"UID EXPUNGE", A::DropAfter}, kNew, 0, false, true},
           {true, {"UID MOVE", A::DropAfter}, kNew, 0, false, true},
           {false, {"APPEND", A::DropAfter}, kNew, 0, true},
       }) {
    SCOPED_TRACE(c.fault.command + " action " + std::to_string(static_cast<int>(c.fault.action)));
    FakeImap server(ca);
    if (c.gmail) server.gmail();
    std::uint32_t uid = add_old(server);
    server.fault(c.fault);
    const std::optional<std::string> trash = c.gmail ? std::optional(kTrash) : std::nullopt;

    auto first_conn = connected_to(server);
    ASSERT_TRUE(first_conn.select("INBOX"));
    auto old = first_conn.fetch_raw(uid);
    ASSERT_TRUE(old);
    auto req = request(first_conn, uid, *old, trash);
    // The scripted fault strikes here. What this failure returns, above all its marker, is what
    // the second attempt is given.
    auto first = first_conn.replace_message(req);
    ASSERT_FALSE(first);
    ASSERT_TRUE(first.error().copy_may_exist);
    ASSERT_EQ(first.error().marker, kMarker);

    // The next run, on a new connection, with a freshly built version and the earlier marker.
    if (c.header_search_refused)
      server.fault({"UID SEARCH", A::Reply, 1, 0, "TAG BAD Unknown search key\r\n"});
    auto conn = connected_to(server);
    ASSERT_TRUE(conn.select("INBOX"));
    // Counted after the second SELECT, so the commands compared below are those of the retry
    // alone.
    const std::size_t before = server.commands().size();
    req.new_version = second;
    req.marker = marker2;
    req.earlier_marker = first.error().marker;
    // A byte comparison with the request's new version would reject the earlier copy because of
    // the other marker. This callback decides instead, by comparing the copy with what the first
    // attempt sent.
    req.same_version = [](std::string_view copy) { return copy == kNew; };  // the job's rebuild
    auto again = conn.replace_message(req);
    // The retry must not report success, or the space of the old version would be counted although
    // this attempt did not free it.
    if (c.old_gone) {
      // The old UID is empty: whoever removed it, this attempt freed nothing.
      ASSERT_FALSE(again);
      EXPECT_TRUE(again.error().copy_may_exist);
      EXPECT_NE(again.error().error.text().find("já não é a mensagem lida"), std::string::npos);
    } else {
      ASSERT_TRUE(again) << again.error().error.text();
      EXPECT_EQ(*again, c.gmail);
    }
    auto inbox = messages(server, "INBOX");
    // One message is left whatever the first attempt did: its own copy where that was stored,
    // otherwise the second version.
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].raw, c.kept);
    if (c.gmail) {
      EXPECT_TRUE(holds(server, kTrash, kOld));
    }
    auto cmds = server.commands();
    std::vector<std::string> sent(cmds.begin() + static_cast<std::ptrdiff_t>(before), cmds.end());
    // The search for the earlier marker is sent in each row, including the one where it is refused
    // and the one where there is nothing to find.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "UID SEARCH HEADER X-Molvara-Stripped \"" + kMarker + "\""),
              sent.end());
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& s) { return s.starts_with("APPEND "); }),
              c.appends);
  }
}

// The copy an earlier attempt left, marked \Deleted since (a mail client removing the duplicate),
// would go at the next expunge: taken for the new version, it would leave no version at all.
TEST_F(ReplaceTest, ARetryDoesNotTakeAnEarlierCopyMarkedDeleted) {
  const std::string marker2 = "7d7e1f0a-2b3c-4d5e-8f90-a1b2c3d4e5f6";
  const std::string second = "X-Molvara-Stripped: " + marker2 + "\r\nSubject: old\r\n\r\nstripped\r\n";
  std::uint32_t uid = add_old();
  // The new version is stored and the answer lost, so the first attempt ends with a copy on the
  // server and the original still in place.
  fake.fault({"APPEND", A::DropAfter});
  auto first_conn = connected();
  ASSERT_TRUE(first_conn.select("INBOX"));
  auto old = first_conn.fetch_raw(uid);
  ASSERT_TRUE(old);
  auto req = request(first_conn, uid, *old);
  auto first = first_conn.replace_message(req);
  ASSERT_FALSE(first);
  ASSERT_TRUE(first.error().copy_may_exist);
  {
    std::lock_guard lock(fake.mutex());
    // Marks the stored copy only; it is recognised by its bytes, since its UID did not reach the
    // client.
    for (auto& m : fake.find_folder("INBOX")->messages)
      if (m.raw == kNew) m.flags.push_back("\\Deleted");
  }

  auto conn = connected();
  ASSERT_TRUE(conn.select("INBOX"));
  req.new_version = second;
  req.marker = marker2;
  req.earlier_marker = first.error().marker;
  auto again = conn.replace_message(req);
  ASSERT_TRUE(again) << again.error().error.text();
  EXPECT_FALSE(holds(fake, "INBOX", kOld));
  auto inbox = messages(fake, "INBOX");
  // The marked copy is still there after the original was expunged, which also shows that the
  // expunge named only the old UID: one for the whole folder would have removed this copy as well.
  ASSERT_EQ(inbox.size(), 2u);
  for (const auto& m : inbox) {
    // The marked message must be the first attempt's copy and the unmarked one the second version,
    // so the retry sent a copy of its own.
    const bool deleted = std::find(m.flags.begin(), m.flags.end(), "\\Deleted") != m.flags.end();
    EXPECT_EQ(m.raw, deleted ? kNew : second);
  }
}

// The old version goes only once the server gives back the new one byte for byte and the old UID
// still holds what was read (its size and header). A server that stored the new version damaged
// loses that copy, once shown to be the one read, and keeps the original; one that gave the old
// UID to another message (a twin by size or by header) keeps that message; an original another
// program moved away before it was deleted is not counted as removed.
TEST_F(ReplaceTest, OnlyAVerifiedNewVersionTakesThePlaceOfTheMessageRead) {
  const std::string accented = "X-Molvara-Stripped: " + kMarker + "\r\nSubject: old\r\n\r\nnota: café\r\n";
  // One letter of the subject differs and the length stays 32, so a check of the size alone would
  // accept it. The other twin adds one byte to the body, so a check of the header alone would
  // accept that one.
  const std::string twin_header = "Subject: olD\r\n\r\nbig attachment\r\n";  // the same size
  const std::string twin_size = "Subject: old\r\n\r\nbig attachment!\r\n";   // the same header
  auto give_uid_1 = [](std::string raw) {
    return [raw](FakeImap& s, const std::string& line) {
      // Fires on the exact command that checks the old UID just before it is deleted, after the
      // message was first read. If the library words that command differently, the hook stays
      // silent and the two twin rows fail, so this text has to follow it.
      if (line == "UID FETCH 1 (UID RFC822.SIZE BODY.PEEK[]<0.64>)") s.give_uid("INBOX", 1, raw);
    };
  };
  const std::string damaged = "o servidor guardou a nova versão alterada (";
  // The members with an empty default let a row name only what it changes. An empty store or other
  // leaves the server's normal behaviour in place.
  struct Case {
    const char* what;
    std::string new_version;
    std::function<std::string(const std::string&)> store{};
    std::function<void(FakeImap&, const std::string&)> other{};
    std::string error{};  // its start; none: replaced
    bool copy_left = false;
    std::vector<std::string> inbox{};  // what the server ends with, by UID
  };
  // In the rows with a damaged copy that copy is removed again and the inbox ends with the
  // original alone, so copy_left stays false. In the last three the new version is good but the
  // original is no longer the message read, or is no longer there, so the copy stays and the
  // failure says so.
  for (const Case& c : std::vector<Case>{
           {.what = "stored as sent", .new_version = accented, .inbox = {accented}},
           {.what = "stored cut short",
           .new_version = accented,
           .store = [](const std::string&m) { return m.substr(0, m.size() - 4); },
           .error = damaged,
           .inbox = {kOld}},
           {.what = "stored without its 8-bit bytes",
           .new_version = accented,
           .store =
                [](std::string m) {
                  // The cast is needed where char is signed: the bytes of the accented letter
                  // would be negative there and the comparison would not find them.
                  std::erase_if(m, [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
                  return m;
                },
           .error = damaged,
           .inbox = {kOld}},
           {.what = "stored with other line ends",
           .new_version = kNew,
           .store =
                [](std::string m) {
                  std::erase(m, '\r');
                  return m;
                },
           .error = damaged,
           .inbox = {kOld}},
           {.what = "the old UID given to a twin of the same size",
           .new_version = kNew,
           .other = give_uid_1(twin_header),
           .error = "o original no servidor já não é a mensagem lida",
           .copy_left = true,
           .inbox = {twin_header, kNew}},
           {.what = "the old UID given to a twin with the same header",
           .new_version = kNew,
           .other = give_uid_1(twin_size),
           .error = "o original no servidor já não é a mensagem lida",
           .copy_left = true,
           .inbox = {twin_size, kNew}},
           {.what = "the original moved away by another program right before its deletion",
           .new_version = kNew,
           .other =
                [](FakeImap&s, const std::string&line) {
                  // The STORE that marks the original is the last moment before its deletion,
                  // after the check of its size and header has passed. The STORE then finds no
                  // message and nothing is removed, which must not be reported as a deletion.
                  if (!line.starts_with("UID STORE 1 +FLAGS")) return;
                  auto& inbox = s.find_folder("INBOX")->messages;
                  // Copied to the other folder before it is erased, because front() refers to an
                  // element of the vector being changed. The original has the lowest UID and so
                  // comes first.
                  s.add("Archive", inbox.front());
                  inbox.erase(inbox.begin());
                },
           .error = "o servidor não apagou o original",
           .copy_left = true,
           .inbox = {kNew}},
       }) {
    SCOPED_TRACE(c.what);
    FakeImap server(ca);
    std::uint32_t uid = add_old(server);
    {
      std::lock_guard lock(server.mutex());
      // Created before the connection, since the last row's hook moves the original into it.
      server.folder("Archive");
    }
    server.store_appended = c.store;
    server.before_command = c.other;
    auto conn = connected_to(server);
    ASSERT_TRUE(conn.select("INBOX"));
    auto old = conn.fetch_raw(uid);
    ASSERT_TRUE(old);
    auto req = request(conn, uid, *old);
    // The request starts with kNew; each row puts its own version in before sending.
    req.new_version = c.new_version;
    auto r = conn.replace_message(req);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().error.text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().error.text().rfind(c.error, 0), 0u) << r.error().error.text();
      // False after a damaged copy means more than that the attempt failed: the copy was removed,
      // so the caller has nothing to look for later.
      EXPECT_EQ(r.error().copy_may_exist, c.copy_left);
    }
    std::vector<std::string> inbox;
    for (const auto& m : messages(server, "INBOX")) inbox.push_back(m.raw);
    // Comparing the whole folder, in order, also catches a leftover copy or a missing message that
    // the error text would not show.
    EXPECT_EQ(inbox, c.inbox);
  }
}

// Two messages carrying the marker, whether a retry finds them or they come with the APPEND: either
// may be a damaged copy or another program's duplicate, so neither is taken and the original stays.
// An earlier copy that is not the new version byte for byte is not taken either.
TEST_F(ReplaceTest, NoCopyIsTakenWhenTwoCarryTheMarkerOrTheEarlierOneIsNotTheNewVersion) {
  // Three bytes short at the end, so the header and its marker are intact and only a comparison of
  // the full text can tell it from the new version.
  const std::string cut = kNew.substr(0, kNew.size() - 3);
  struct Case {
    const char* what;
    std::vector<std::string> earlier;  // copies on the server before the attempt
    bool retry;
    std::string error;
  };
  const std::string two = "há 2 mensagens com o marcador " + kMarker + " no servidor";
  for (const Case& c : std::vector<Case>{
           {"a retry finds two", {kNew, kNew}, true, two},
           {"a second copy arrives with the APPEND", {}, false, two},
           {"a retry finds one cut short", {cut}, true, "a cópia deixada por uma tentativa anterior"},
       }) {
    SCOPED_TRACE(c.what);
    FakeImap server(ca);
    std::uint32_t uid = add_old(server);
    {
      std::lock_guard lock(server.mutex());
      for (const auto& raw : c.earlier) server.add("INBOX", FakeMessage{.raw = raw});
    }
    // Without APPENDUID the client has to look for its message by the marker, which is where the
    // duplicate shows up; with it the UID would be known and no second message seen.
    if (!c.retry) {
      server.append_uid = false;
      server.after_append = [](FakeImap& f) { f.add("INBOX", FakeMessage{.raw = kNew}); };
    }
    auto conn = connected_to(server);
    ASSERT_TRUE(conn.select("INBOX"));
    auto old = conn.fetch_raw(uid);
    ASSERT_TRUE(old);
    auto req = request(conn, uid, *old);
    // The earlier marker is the same as the request's own, so the copies put there beforehand are
    // what the retry looks for. No same_version callback is set.
    if (c.retry) req.earlier_marker = kMarker;
    auto r = conn.replace_message(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.text().rfind(c.error, 0), 0u) << r.error().error.text();
    EXPECT_TRUE(r.error().copy_may_exist);
    EXPECT_TRUE(holds(server, "INBOX", kOld));
    // The original plus the copies: two earlier ones give 3, the APPEND and its duplicate also
    // give 3, and the single cut one gives 2. The retries therefore added nothing, and no copy was
    // removed, not even the cut one.
    EXPECT_EQ(messages(server, "INBOX").size(), 1 + std::max<std::size_t>(c.earlier.size(), c.retry ? 0 : 2));
  }
}

}  // namespace
