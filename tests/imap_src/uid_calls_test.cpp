// The calls the jobs make with UIDs read earlier, against the scripted server: each refuses under
// another UIDVALIDITY (or without what it needs) before anything is sent, with the kind kept, and
// the deletion takes exactly the UIDs it is given.
#include <functional>

#include "fake_fixture.hpp"

namespace {

using fake_fixture::A;
using fixtures::FakeMessage;
using imap_src::ErrorKind;
using imap_src::ImapConn;
using imap_src::ImapError;
using imap_src::ImapResult;

class UidCallsTest : public fake_fixture::FakeTest {
 protected:
  // Four messages in INBOX (UIDVALIDITY 7); the last already carries \Deleted.
  void SetUp() override {
    std::lock_guard lock(fake.mutex());
    for (int i = 1; i <= 4; ++i)
      fake.add("INBOX", FakeMessage{.raw = "Subject: m" + std::to_string(i) + "\r\n\r\nbody\r\n",
                                    .flags = i == 4 ? std::vector<std::string>{"\\Deleted"}
                                                    : std::vector<std::string>{}});
  }
  std::vector<std::uint32_t> uids_in_inbox() {
    std::vector<std::uint32_t> out;
    for (const auto& m : messages(fake, "INBOX")) out.push_back(m.uid);
    return out;
  }
};

TEST_F(UidCallsTest, RefusedBeforeAnythingIsSent) {
  const std::vector<std::uint32_t> uids{1, 2};
  struct Case {
    const char* what;
    std::vector<std::string> caps;
    std::function<std::optional<ImapError>(ImapConn&)> call;
    ErrorKind kind;
    std::string text;
  };
  auto failure = [](const auto& r) { return r ? std::nullopt : std::optional<ImapError>(r.error()); };
  const std::string changed = "a pasta mudou no servidor: analise de novo";
  for (const Case& c : std::vector<Case>{
           {"delete under another UIDVALIDITY",
            {"IMAP4rev1", "UIDPLUS"},
            [&](ImapConn& conn) { return failure(conn.delete_uids(6, uids)); },
            ErrorKind::FolderChanged,
            changed},
           {"delete without UIDPLUS",
            {"IMAP4rev1", "MOVE"},
            [&](ImapConn& conn) { return failure(conn.delete_uids(7, uids)); },
            ErrorKind::Unsupported,
            "o servidor não suporta UIDPLUS: não é possível apagar só estas mensagens"},
           {"headers under another UIDVALIDITY",
            {"IMAP4rev1", "UIDPLUS"},
            [&](ImapConn& conn) { return failure(conn.fetch_headers(6, uids)); },
            ErrorKind::FolderChanged,
            changed},
           {"bodies under another UIDVALIDITY",
            {"IMAP4rev1", "UIDPLUS"},
            [&](ImapConn& conn) { return failure(conn.fetch_bodies(8, uids)); },
            ErrorKind::FolderChanged,
            changed},
       }) {
    SCOPED_TRACE(c.what);
    fixtures::FakeImap server(ca);
    server.capabilities = c.caps;
    auto conn = connected_to(server);
    ASSERT_EQ(conn.select("INBOX"), 7u);
    const std::size_t before = server.commands().size();
    auto error = c.call(conn);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, c.kind);
    EXPECT_EQ(error->message(), c.text);
    EXPECT_EQ(server.commands().size(), before);
  }
}

TEST_F(UidCallsTest, SelectKnownTellsAChangedOrUnknownUidValidity) {
  auto conn = connected();
  for (const auto& [known, changed] : std::vector<std::pair<std::optional<std::uint32_t>, bool>>{
           {7, false}, {6, true}, {std::nullopt, true}}) {
    auto selected = conn.select_known("INBOX", known);
    if (changed) {
      ASSERT_FALSE(selected);
      EXPECT_EQ(selected.error().kind, ErrorKind::FolderChanged);
    } else {
      EXPECT_EQ(selected, 7u);
    }
    EXPECT_EQ(conn.uidvalidity(), 7u) << "the folder is selected all the same";
  }
  auto missing = conn.select_known("Nowhere", 7);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::No) << "the server's refusal keeps its kind";
  EXPECT_FALSE(conn.uidvalidity());
}

TEST_F(UidCallsTest, DeleteTakesExactlyTheUidsGiven) {
  auto conn = connected();
  ASSERT_EQ(conn.select("INBOX"), 7u);
  auto went = conn.delete_uids(7, {2, 1});
  ASSERT_TRUE(went) << went.error().message();
  EXPECT_EQ(*went, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(uids_in_inbox(), (std::vector<std::uint32_t>{3, 4})) << "the other \\Deleted message stays";
  EXPECT_EQ(messages(fake, "INBOX").back().flags, std::vector<std::string>{"\\Deleted"})
      << "its mark is back";
  const auto sent = sent_after_sign_in();
  EXPECT_EQ(std::vector<std::string>(sent.end() - 7, sent.end()),
            (std::vector<std::string>{"UID STORE 1:2 +FLAGS.SILENT (\\Deleted)", "UID FETCH 1:2 (UID)",
                                      "UID SEARCH DELETED", "UID STORE 4 -FLAGS.SILENT (\\Deleted)",
                                      "UID FETCH 4 (UID)", "UID EXPUNGE 1:2",
                                      "UID STORE 4 +FLAGS.SILENT (\\Deleted)"}));
  ASSERT_TRUE(conn.delete_uids(7, {})) << "nothing to delete sends nothing";
  EXPECT_EQ(sent_after_sign_in().size(), sent.size());
}

// What a deletion reports is what the server's EXPUNGE (or VANISHED) replies say went, or, when
// they leave an asked one out, what is no longer there when looked for again: a message another
// program took first is not among them. Another client's expunge told in the reply is no fault;
// only the \\Deleted message the program unmarked around its UID EXPUNGE, taken all the same, shows
// the server's, which stops every later deletion on the session before anything is sent.
TEST_F(UidCallsTest, DeletionTellsWhatTheServerSaysWent) {
  using Uids = std::vector<std::uint32_t>;
  struct Case {
    const char* what;
    bool expunge_all = false;
    std::function<void(fixtures::FakeImap&, const std::string&)> other_client{};
    std::function<void(const std::string& tag, const std::string& line, std::string& reply)> rewrite{};
    Uids went{};
    std::optional<ErrorKind> failure{};
    Uids left{};
    Uids elsewhere{};  // asked, found gone by another's doing
  };
  auto flag = [](std::uint32_t uid) {
    return [uid](fixtures::FakeImap& s, const std::string& line) {
      if (line.starts_with("UID EXPUNGE"))
        for (auto& m : s.find_folder("INBOX")->messages)
          if (m.uid == uid) m.flags.push_back("\\Deleted");
    };
  };
  for (const Case& c : std::vector<Case>{
           {.what = "a server that expunges every \\Deleted message finds the others unmarked",
    .expunge_all = true,
    .went = {1, 2},
    .left = {3, 4}},
           {.what = "one marked by another program just before the expunge goes with them: no fault",
           .expunge_all = true,
           .other_client = flag(3),
           .went = {1, 2},
           .left = {4}},
           {.what = "the one the program unmarked, taken all the same",
           .expunge_all = true,
           .other_client = flag(4),
           .went = {1, 2},
           .failure = ErrorKind::ExpungedUnasked,
           .left = {3}},
           {.what = "another client's expunge told in the reply",
           .other_client =
                [](fixtures::FakeImap&s, const std::string&line) {
                  if (line.starts_with("UID EXPUNGE")) s.expunge_elsewhere("INBOX", 3);
                },
           .went = {1, 2},
           .left = {4}},
           {.what = "another client's expunge of an asked one before the mark",
           .other_client =
                [](fixtures::FakeImap&s, const std::string&line) {
                  if (line.starts_with("UID STORE 1:2 +")) s.expunge_elsewhere("INBOX", 2);
                },
           .went = {1},
           .left = {3, 4},
           .elsewhere = {2}},
           {.what = "an OK alone that expunged",
           .rewrite =
                [](const std::string&tag, const std::string&line, std::string&reply) {
                  if (line.starts_with("UID EXPUNGE")) reply = tag + " OK done\r\n";
                },
           .went = {1, 2},
           .left = {3, 4}},
           {.what = "an OK alone, one asked unmarked by another program first",
           .other_client =
                [](fixtures::FakeImap&s, const std::string&line) {
                  if (line.starts_with("UID EXPUNGE"))
                    for (auto& m : s.find_folder("INBOX")->messages)
                      if (m.uid == 2) m.flags.clear();
                },
           .rewrite =
                [](const std::string&tag, const std::string&line, std::string&reply) {
                  if (line.starts_with("UID EXPUNGE")) reply = tag + " OK done\r\n";
                },
           .went = {1},
           .left = {2, 3, 4}},
           {.what = "one another program moved away first did not go by this deletion",
           .other_client =
                [](fixtures::FakeImap&s, const std::string&line) {
                  if (line.starts_with("UID STORE 1:2 +"))
                    std::erase_if(s.find_folder("INBOX")->messages, [](const auto& m) { return m.uid == 1; });
                },
           .went = {2},
           .left = {3, 4},
           .elsewhere = {1}},
           {.what = "VANISHED names what went",
           .rewrite =
                [](const std::string&tag, const std::string&line, std::string&reply) {
                  if (line.starts_with("UID EXPUNGE")) reply = "* VANISHED 1:2\r\n" + tag + " OK done\r\n";
                },
           .went = {1, 2},
           .left = {3, 4}},
           {.what = "VANISHED of one not asked: another client's",
           .rewrite =
                [](const std::string&tag, const std::string&line, std::string&reply) {
                  if (line.starts_with("UID EXPUNGE")) reply = "* VANISHED 2:3\r\n" + tag + " OK done\r\n";
                },
           .went = {1, 2},
           .left = {3, 4}},
           {.what = "VANISHED of the one unmarked",
           .rewrite =
                [](const std::string&tag, const std::string&line, std::string&reply) {
                  if (line.starts_with("UID EXPUNGE")) reply = "* VANISHED 2,4\r\n" + tag + " OK done\r\n";
                },
           .went = {2},
           .failure = ErrorKind::ExpungedUnasked,
           .left = {3, 4}},
       }) {
    SCOPED_TRACE(c.what);
    fixtures::FakeImap server(ca);
    {
      std::lock_guard lock(server.mutex());
      for (int i = 1; i <= 4; ++i)
        server.add("INBOX", FakeMessage{.raw = "Subject: m\r\n\r\nbody\r\n",
                                        .flags = i == 4 ? std::vector<std::string>{"\\Deleted"}
                                                        : std::vector<std::string>{}});
    }
    server.expunge_all_deleted = c.expunge_all;
    server.before_command = c.other_client;
    if (c.rewrite)
      server.rewrite = [&](const std::string& tag, const std::string& line, std::string& reply, bool&) {
        c.rewrite(tag, line, reply);
      };
    auto conn = connected_to(server);
    ASSERT_EQ(conn.select("INBOX"), 7u);
    auto went = conn.delete_uids(7, {1, 2});
    if (c.failure) {
      ASSERT_FALSE(went);
      EXPECT_EQ(went.error().kind, *c.failure);
      EXPECT_EQ(went.error().went, c.went);
      const std::size_t before = server.commands().size();
      auto again = conn.delete_uids(7, {4});
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().kind, ErrorKind::ExpungedUnasked);
      EXPECT_EQ(again.error().message(), went.error().message());
      EXPECT_EQ(server.commands().size(), before) << "refused before anything is sent";
      // Without MOVE a move or a removal copies first: no copy is made for a deletion refused.
      conn.has_move = false;
      auto moved = conn.move_uids(7, {4}, "Trash");
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().kind, ErrorKind::ExpungedUnasked);
      for (const std::optional<std::string>& to :
           {std::optional<std::string>("Trash"), std::optional<std::string>()}) {
        auto removed = conn.remove_uid({7, 4}, to);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().kind, ErrorKind::ExpungedUnasked);
      }
      EXPECT_EQ(server.commands().size(), before) << "nothing copied";
    } else {
      ASSERT_TRUE(went) << went.error().message();
      EXPECT_EQ(*went, c.went);
    }
    EXPECT_EQ(Uids(conn.gone_elsewhere().begin(), conn.gone_elsewhere().end()), c.elsewhere);
    Uids left;
    for (const auto& m : messages(server, "INBOX")) left.push_back(m.uid);
    if (!c.rewrite) {
      EXPECT_EQ(left, c.left);
    }
  }
}

// The unmark of the other \Deleted messages refused after it was carried out in part (a server may
// answer NO to a STORE that meets a message expunged meanwhile): no UID EXPUNGE is sent, and their
// marks are put back.
TEST_F(UidCallsTest, ARefusedUnmarkExpungesNothingAndPutsTheMarksBack) {
  fake.rewrite = [](const std::string& tag, const std::string& line, std::string& reply, bool&) {
    if (line.starts_with("UID STORE 4 -FLAGS")) reply = tag + " NO some of them are gone\r\n";
  };
  auto conn = connected();
  ASSERT_EQ(conn.select("INBOX"), 7u);
  auto went = conn.delete_uids(7, {1, 2});
  ASSERT_FALSE(went);
  EXPECT_EQ(went.error().kind, ErrorKind::No);
  EXPECT_TRUE(went.error().went.empty());
  const auto sent = fake.commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "UID EXPUNGE 1:2"), 0);
  EXPECT_EQ(uids_in_inbox(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(messages(fake, "INBOX").back().flags, std::vector<std::string>{"\\Deleted"})
      << "the other program's mark is back";
}

// A removal the server does not carry out for a message asked (another program took it first) is a
// failure of its own: a single removal, or a move by COPY and deletion, is not counted as done. A
// UID MOVE that meets it answers OK all the same; without COPYUID only its EXPUNGE replies tell
// what left, and one they do not name is not in the destination.
TEST_F(UidCallsTest, ARemovalTheServerDidNotCarryOutFails) {
  struct Case {
    const char* what;
    std::function<ImapResult<void>(ImapConn&)> call;
    std::string text;
    bool move = false;
  };
  auto void_of = [](const auto& r) -> ImapResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  for (const Case& c : std::vector<Case>{
           {"deleted in place",
            [](ImapConn& conn) {
              return conn.remove_uid({7, 2}, std::nullopt);
            },
            imap_src::kNotExpunged},
           {"moved without MOVE",
            [&](ImapConn& conn) {
              return void_of(conn.move_uid({7, 2}, "Trash"));
            },
            "o servidor não apagou 1 das 1 mensagens copiadas para Trash: as cópias ficam lá e estas "
            "mensagens "
            "não contam como movidas"},
           {"moved by MOVE",
            [](ImapConn& conn) {
              return conn.remove_uid({7, 2}, std::string("Trash"));
            },
            imap_src::kNotExpunged, true},
       }) {
    SCOPED_TRACE(c.what);
    fixtures::FakeImap server(ca);
    server.capabilities = {"IMAP4rev1", "UIDPLUS"};
    if (c.move) server.capabilities.push_back("MOVE");
    {
      std::lock_guard lock(server.mutex());
      server.folder("Trash", "\\Trash");
      for (int i = 1; i <= 2; ++i) server.add("INBOX", FakeMessage{.raw = "Subject: m\r\n\r\nx\r\n"});
    }
    server.before_command = [](fixtures::FakeImap& s, const std::string& line) {
      if ((line.starts_with("UID STORE") && line.find(" +FLAGS") != std::string::npos) ||
          line.starts_with("UID MOVE"))
        std::erase_if(s.find_folder("INBOX")->messages, [](const auto& m) { return m.uid == 2; });
    };
    auto conn = connected_to(server);
    ASSERT_EQ(conn.select("INBOX"), 7u);
    auto removed = c.call(conn);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, ErrorKind::NotExpunged);
    EXPECT_EQ(removed.error().message(), c.text);
    if (c.move) {
      EXPECT_TRUE(messages(server, "Trash").empty());
    }
  }
}

// Without MOVE, a group whose deletion takes fewer than were copied is judged message by message: the
// one another program took between the copy and the deletion keeps its copy in the Trash, told as
// removed elsewhere; the other moved.
TEST_F(UidCallsTest, ACopiedGroupIsJudgedMessageByMessage) {
  fixtures::FakeImap server(ca);
  server.capabilities = {"IMAP4rev1", "UIDPLUS"};
  server.copy_uid_offset = 0;
  {
    std::lock_guard lock(server.mutex());
    server.folder("Trash", "\\Trash");
    for (int i = 1; i <= 2; ++i) server.add("INBOX", FakeMessage{.raw = "Subject: m\r\n\r\nx\r\n"});
  }
  server.before_command = [](fixtures::FakeImap& s, const std::string& line) {
    if (line.starts_with("UID STORE") && line.find(" +FLAGS") != std::string::npos)
      std::erase_if(s.find_folder("INBOX")->messages, [](const auto& m) { return m.uid == 2; });
  };
  auto conn = connected_to(server);
  ASSERT_EQ(conn.select("INBOX"), 7u);
  auto where = conn.move_uids(7, {1, 2}, "Trash");
  ASSERT_TRUE(where) << where.error().message();
  ASSERT_EQ(where->size(), 2u);
  EXPECT_TRUE((*where)[0].moved);
  EXPECT_FALSE((*where)[1].moved);
  EXPECT_TRUE((*where)[1].copied && (*where)[1].elsewhere);
  ASSERT_TRUE((*where)[1].to);
  EXPECT_EQ(messages(server, "Trash").size(), 2u);
}

// The same for a move of several, one of them taken by another program once the index was read:
// the one the MOVE's EXPUNGE replies do not name (no COPYUID tells more) did not move, the others
// did.
TEST_F(UidCallsTest, AMoveWithoutCopyUidTellsTheOneNotMovedByItsExpungeReplies) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\Trash");
  }
  fake.before_command = [](fixtures::FakeImap& s, const std::string& line) {
    if (line == "UID FETCH 1:3 (UID)")
      std::erase_if(s.find_folder("INBOX")->messages, [](const auto& m) { return m.uid == 2; });
  };
  auto conn = connected();
  ASSERT_EQ(conn.select("INBOX"), 7u);
  auto where = conn.move_uids(7, {1, 2, 3}, "Trash");
  ASSERT_TRUE(where) << where.error().message();
  std::vector<bool> moved;
  for (const auto& w : *where) moved.push_back(w.moved);
  EXPECT_EQ(moved, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(messages(fake, "Trash").size(), 2u);
}

TEST_F(UidCallsTest, SearchAllIsAscendingWithoutRepeats) {
  fake.fault({"UID SEARCH", A::Reply, 1, 0, "* SEARCH 4 2 4 1\r\nTAG OK\r\n"});
  auto conn = connected();
  ASSERT_TRUE(conn.examine("INBOX"));
  EXPECT_EQ(conn.search_all(), (std::vector<std::uint32_t>{1, 2, 4}));
}

TEST_F(UidCallsTest, FetchesGiveOneEntryPerUidWithItsBytes) {
  auto conn = connected();
  ASSERT_EQ(conn.select("INBOX"), 7u);
  auto headers = conn.fetch_headers(7, {3, 1});
  ASSERT_TRUE(headers) << headers.error().message();
  ASSERT_EQ(headers->messages.size(), 2u);
  const auto* header = headers->messages[0].section("HEADER");
  ASSERT_TRUE(header && header->data);
  EXPECT_EQ(*header->data, "Subject: m1\r\n\r\n");
  EXPECT_EQ(headers->messages[0].rfc822_size, 21u);

  auto bodies = conn.fetch_bodies(7, {2});
  ASSERT_TRUE(bodies) << bodies.error().message();
  ASSERT_EQ(bodies->messages.size(), 1u);
  EXPECT_EQ(bodies->buffer->take(*bodies->messages[0].section("")->data), "Subject: m2\r\n\r\nbody\r\n");

  const std::vector<std::vector<std::uint32_t>> batches{{1, 2}, {3}};
  auto summaries = conn.fetch_summaries(batches);
  ASSERT_TRUE(summaries) << summaries.error().message();
  EXPECT_EQ(summaries->messages.size(), 3u) << "the entries of every batch";
  EXPECT_EQ(conn.size_of(3), 21u);
}

// The Trash UIDs a move tells are those its COPYUID pairs with each UID, in set order; an answer
// whose sets cannot be paired one to one (a range written high to low, a count that differs, a
// UID not asked for or told twice) tells none, since a wrong one would name another message. A UID
// that a COPYUID pairing the rest leaves out did not move (0 below).
TEST_F(UidCallsTest, MoveTellsTheTrashUidsOnlyWhereCopyuidPairsUp) {
  using Places = std::vector<std::optional<std::uint32_t>>;
  const Places none{std::nullopt, std::nullopt, std::nullopt};
  for (const auto& [code, want] : std::vector<std::pair<std::string, Places>>{
           {"7 1:3 10:12", {10, 11, 12}},
           {"7 3,1:2 12,10:11", {10, 11, 12}},
           {"7 2,3 20,21", {0, 20, 21}},
           {"7 1:3 12:10", none},
           {"7 3:1 10:12", none},
           {"7 1:4 10:13", none},
           {"7 1:3 10:11", none},
           {"7 1:2 10:12", none},
           {"7 1,1,3 10:12", none},
           {"0 1:3 10:12", none},
       }) {
    SCOPED_TRACE(code);
    fixtures::FakeImap server(ca);
    {
      std::lock_guard lock(server.mutex());
      server.folder("Trash", "\\Trash");
      for (int i = 1; i <= 3; ++i) server.add("INBOX", FakeMessage{.raw = "Subject: m\r\n\r\nx\r\n"});
    }
    server.rewrite = [code](const std::string&, const std::string& line, std::string& reply, bool&) {
      if (line.starts_with("UID MOVE")) reply = "* OK [COPYUID " + code + "] moved\r\n" + reply;
    };
    auto conn = connected_to(server);
    ASSERT_EQ(conn.select("INBOX"), 7u);
    auto moved = conn.move_uids(7, {1, 2, 3}, "Trash");
    ASSERT_TRUE(moved) << moved.error().message();
    ASSERT_EQ(moved->size(), 3u);
    Places got;
    for (const auto& w : *moved)
      got.push_back(!w.moved ? std::optional(0u) : w.to ? std::optional(w.to->uid) : std::nullopt);
    EXPECT_EQ(got, want);
  }
}

// Without MOVE the originals are deleted after the copy: only those the COPYUID says were copied.
TEST_F(UidCallsTest, ACopyDeletesOnlyTheOriginalsItCopied) {
  {
    std::lock_guard lock(fake.mutex());
    fake.capabilities = {"IMAP4rev1", "UIDPLUS"};
    fake.folder("Trash", "\\Trash");
    fake.rewrite = [](const std::string&, const std::string& line, std::string& reply, bool&) {
      if (line.starts_with("UID COPY")) reply = "* OK [COPYUID 7 2,3 20,21] copied\r\n" + reply;
    };
  }
  auto conn = connected();
  ASSERT_EQ(conn.select("INBOX"), 7u);
  auto moved = conn.move_uids(7, {1, 2, 3}, "Trash");
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_FALSE(moved->front().moved);
  const auto sent = fake.commands();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "UID STORE 2:3 +FLAGS.SILENT (\\Deleted)"), sent.end());
  EXPECT_EQ(uids_in_inbox(), (std::vector<std::uint32_t>{1, 4})) << "the original that was not copied stays";
}

}  // namespace
