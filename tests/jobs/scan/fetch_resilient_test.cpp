// The resilient summary fetch against the scripted server: responses left out, repeated or
// foreign, fetches that fail, and reconnections that fail.
#include "jobs/scan/fetch_resilient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "imap_src/fake_fixture.hpp"
#include "jobs/scan_support.hpp"

namespace {

using fixtures::FakeImap;

// Folder names travel in IMAP's modified UTF-7, where &APM- is ó. Commands carry this form, while
// the error note checked below carries the decoded one.
constexpr const char* kFolder = "Relat&APM-rios";  // "Relatórios"

bool is_full_fetch(const std::string& line) {
  return line.rfind("UID FETCH ", 0) == 0 && line.find("BODYSTRUCTURE") != std::string::npos;
}
// The closing parenthesis matters: it matches only when ENVELOPE is the last item asked for, as in
// the light command spelled out in the first test.
bool is_light_fetch(const std::string& line) {
  return line.rfind("UID FETCH ", 0) == 0 && line.find("ENVELOPE)") != std::string::npos;
}

// The reply without the responses of these UIDs.
void leave_out(std::string& reply, const std::vector<std::uint32_t>& uids) {
  for (std::uint32_t uid : uids) {
    // The trailing space keeps UID 1 from matching UID 10. The match counts on the server writing
    // UID as the first item of each response.
    const std::string marker = "FETCH (UID " + std::to_string(uid) + " ";
    const auto at = reply.find(marker);
    if (at == std::string::npos) continue;
    // Cuts from the untagged "* " in front of the match through the CRLF that ends the line. The
    // tagged completion stays, so the client sees a fetch that succeeded with gaps.
    const auto begin = reply.rfind("* ", at);
    reply.erase(begin, reply.find("\r\n", at) + 2 - begin);
  }
}

// The connection ends instead of the reply.
void drop(std::string& reply, bool& close) {
  reply = "* BYE going away\r\n";
  close = true;
}

std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> out(last - first + 1);
  std::iota(out.begin(), out.end(), first);
  return out;
}

// Each test scripts the server with serve(), runs a batch with fetch(), then checks the rows, the
// counters in summary and the commands the server received.
class FetchResilient : public fake_fixture::FakeTest {
 protected:
  using Rewrite = std::function<void(const std::string& line, std::string& reply, bool& close)>;

  // `count` messages in the folder; the server's replies go through `rewrite`.
  void serve(std::uint32_t count, Rewrite rewrite) {
    std::lock_guard lock(fake.mutex());
    fake.folder(kFolder);
    for (std::uint32_t i = 1; i <= count; ++i)
      fake.add(kFolder, {.raw = "Subject: m" + std::to_string(i) + "\r\n\r\nbody\r\n"});
    fake.rewrite = [rewrite](const std::string&, const std::string& line, std::string& reply, bool& close) {
      rewrite(line, reply, close);
    };
  }
  util::Result<std::vector<db::MessageRow>> fetch(const std::vector<std::uint32_t>& uids) {
    // Each call signs in and examines the folder on its own session, so one LOGIN and one EXAMINE
    // come before anything fetch_resilient sends.
    auto c = connected();
    EXPECT_TRUE(c.examine(kFolder));
    return jobs::fetch_resilient(c, stored.account, jobs::FolderName::of(kFolder), uids, summary);
  }
  std::vector<std::string> sent(bool (*kind)(const std::string&)) {
    std::vector<std::string> out;
    for (const auto& c : fake.commands())
      if (kind(c)) out.push_back(c);
    return out;
  }
  std::size_t logins() {
    auto all = fake.commands();
    return std::count_if(all.begin(), all.end(), [](const auto& c) { return c.rfind("LOGIN ", 0) == 0; });
  }
  static std::vector<std::uint32_t> uids_of(const std::vector<db::MessageRow>& rows) {
    std::vector<std::uint32_t> out;
    for (const auto& r : rows) out.push_back(r.uid);
    return out;
  }

  scan_test::StoredAccount stored{"localhost", fake.port(), "user", "pw"};
  jobs::ScanSummary summary;
};

TEST_F(FetchResilient, MissingUidsAreReadLightAndTheRestSkipped) {
  // 99 messages on the server, 100 asked: 10 and 20 are left out of the full fetch, 100 does not exist.
  serve(99, [](const std::string& line, std::string& reply, bool&) {
    // UID 100 needs no cutting: the server has no such message. The light fetch asks for 10, 20
    // and 100 and gets two answers, hence partial 2 and skipped 1.
    if (is_full_fetch(line)) leave_out(reply, {10, 20});
  });
  auto rows = fetch(range(1, 100));
  ASSERT_TRUE(rows) << rows.error().text();
  auto expected = range(1, 99);
  std::erase_if(expected, [](auto u) { return u == 10 || u == 20; });
  expected.push_back(10);
  expected.push_back(20);
  EXPECT_EQ(uids_of(*rows), expected);  // the light rows last
  EXPECT_EQ(summary.partial, 2u);
  EXPECT_EQ(summary.skipped, 1u);
  EXPECT_TRUE(summary.errors.empty());
  EXPECT_EQ(sent(is_light_fetch),
            std::vector<std::string>{"UID FETCH 10,20,100 (UID RFC822.SIZE FLAGS INTERNALDATE ENVELOPE)"});
}

TEST_F(FetchResilient, ARepeatedOrForeignResponseHidesNoMissingUid) {
  // As many responses as UIDs asked, yet UID 5 is missing: 6 comes twice and 500 was not asked.
  serve(10, [](const std::string& line, std::string& reply, bool&) {
    if (!is_full_fetch(line)) return;
    leave_out(reply, {5});
    const auto at = reply.find("* 6 FETCH");
    const std::string six = reply.substr(at, reply.find("\r\n", at) + 2 - at);
    // The copy goes in front of the original, and UID 500 follows it. The result below needs both
    // extras dropped and UID 5 still found missing.
    reply.insert(at, six + "* 99 FETCH (UID 500 FLAGS (\\Seen))\r\n");
  });
  auto rows = fetch(range(1, 10));
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(uids_of(*rows), (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 5}));
  EXPECT_EQ(summary.partial, 1u);
  EXPECT_EQ(summary.skipped, 0u);
}

TEST_F(FetchResilient, AFullFetchThatAlwaysFailsIsSplitDownToSingleLightReads) {
  // 16 UIDs rather than a full batch of 100: the same halving, a tenth of the reconnections.
  serve(16, [](const std::string& line, std::string& reply, bool& close) {
    if (is_full_fetch(line)) drop(reply, close);
  });
  auto rows = fetch(range(1, 16));
  ASSERT_TRUE(rows) << rows.error().text();
  // The light reads happen where the halving reaches a single UID, not at the end, so the rows
  // stay in UID order.
  EXPECT_EQ(uids_of(*rows), range(1, 16));
  EXPECT_EQ(summary.partial, 16u);
  EXPECT_EQ(summary.skipped, 0u);
  // Halving 16 UIDs makes a tree of 16 single fetches and 15 larger ones. The first half is split
  // to the bottom before the second is tried, so the third command is 1:4 and not 9:16.
  auto full = sent(is_full_fetch);
  EXPECT_EQ(full.size(), 31u);  // 2n - 1 attempts, the first half first: 1:8, then 1:4, ...
  EXPECT_EQ(full[1].rfind("UID FETCH 1:8 ", 0), 0u);
  EXPECT_EQ(full[2].rfind("UID FETCH 1:4 ", 0), 0u);
  EXPECT_EQ(logins(), 1u + 31u);  // one new session after each failed attempt
}

TEST_F(FetchResilient, AFetchThatFailsOnceGoesOnInHalvesOnANewSession) {
  int fulls = 0;
  serve(7, [&fulls](const std::string& line, std::string& reply, bool& close) {
    if (is_full_fetch(line) && ++fulls == 1) drop(reply, close);
  });
  auto rows = fetch(range(1, 7));
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(uids_of(*rows), range(1, 7));
  EXPECT_EQ(summary.partial, 0u);
  // Seven halves into 3 and 4, the odd UID going to the second half. Both halves succeed, so no
  // light read is needed and partial stays 0.
  auto full = sent(is_full_fetch);
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(full[1].rfind("UID FETCH 1:3 ", 0), 0u);
  EXPECT_EQ(full[2].rfind("UID FETCH 4:7 ", 0), 0u);
}

TEST_F(FetchResilient, AMessageNothingCanReadIsSkippedWithANote) {
  serve(3, [](const std::string& line, std::string& reply, bool& close) {
    if (is_full_fetch(line) || is_light_fetch(line)) drop(reply, close);
  });
  // A single UID cannot be halved: the full fetch fails, the light read fails, and the message is
  // given up without failing the batch.
  auto rows = fetch({2});
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(summary.skipped, 1u);
  EXPECT_EQ(summary.partial, 0u);
  ASSERT_EQ(summary.errors.size(), 1u);
  EXPECT_EQ(summary.errors[0].rfind("Relatórios: e-mail UID 2 não pôde ser lido (", 0), 0u)
      << summary.errors[0];
}

TEST_F(FetchResilient, LightReadsGoInChunksOfFifty) {
  serve(120, [](const std::string& line, std::string& reply, bool&) {
    // Every response is gone but the fetch itself completes, so nothing is halved: all 120 UIDs go
    // to light reads, as 50, 50 and 20.
    if (is_full_fetch(line)) leave_out(reply, range(1, 120));
  });
  auto rows = fetch(range(1, 120));
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 120u);
  EXPECT_EQ(summary.partial, 120u);
  auto light = sent(is_light_fetch);
  ASSERT_EQ(light.size(), 3u);
  EXPECT_EQ(light[0].rfind("UID FETCH 1:50 ", 0), 0u);
  EXPECT_EQ(light[1].rfind("UID FETCH 51:100 ", 0), 0u);
  EXPECT_EQ(light[2].rfind("UID FETCH 101:120 ", 0), 0u);
}

TEST_F(FetchResilient, ALightChunkRefusedTwiceCountsAsSkippedWithoutANote) {
  serve(10, [](const std::string& line, std::string& reply, bool& close) {
    if (is_full_fetch(line)) leave_out(reply, {3, 4});
    // UIDs 3 and 4 make one light chunk. It is sent, lost, sent once more on a new session and
    // then given up whole, while the eight full rows are kept.
    if (is_light_fetch(line)) drop(reply, close);
  });
  auto rows = fetch(range(1, 10));
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 8u);
  EXPECT_EQ(summary.skipped, 2u);
  EXPECT_TRUE(summary.errors.empty());
  EXPECT_EQ(sent(is_light_fetch).size(), 2u);
}

TEST_F(FetchResilient, AFailedReconnectionFailsTheWholeBatch) {
  // The full rows already read go too: the caller records one folder error.
  int logins_seen = 0;
  serve(10, [&logins_seen](const std::string& line, std::string& reply, bool& close) {
    if (is_full_fetch(line)) leave_out(reply, {3});
    if (is_light_fetch(line)) drop(reply, close);
    // The first LOGIN is the one made by fetch(); the second is the reconnection after the lost
    // light read.
    if (line.rfind("LOGIN ", 0) == 0 && ++logins_seen == 2) {
      // The original tag is kept, because a client pairs a completion with its command by the tag.
      reply = reply.substr(0, reply.find(' ')) + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n";
    }
  });
  auto rows = fetch(range(1, 10));
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().text().rfind("login recusado: Authentication failed.", 0), 0u)
      << rows.error().text();
}

TEST_F(FetchResilient, AFolderRenumberedWhileTheSessionIsLostFailsTheBatch) {
  // After the connection ends on the fetch `renumbered_on`, the server gives the folder a new
  // UIDVALIDITY: the UIDs in hand may name other messages on the new session.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> uids;
    std::vector<std::uint32_t> left_out;  // of every full fetch
    bool full_fails;                      // every full fetch loses the connection
    bool (*renumbered_on)(const std::string&);
  } cases[] = {
      {"a failed full fetch", range(1, 10), {}, false, is_full_fetch},
      {"a failed light read of what the full fetch left out", range(1, 10), {3}, false, is_light_fetch},
      {"a single message neither fetch can read", {2}, {}, true, is_light_fetch},
  };
  serve(10, [](const std::string&, std::string&, bool&) {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    summary = {};
    {
      std::lock_guard lock(fake.mutex());
      // Back to 7, because the case before left it at 8 and the renumbering would then change
      // nothing.
      fake.find_folder(kFolder)->uidvalidity = 7;
      // The flag lives inside the stored lambda, so each case gets a fresh one and renumbers once.
      fake.rewrite = [this, &c, renumbered = false](const std::string&, const std::string& line,
                                                    std::string& reply, bool& close) mutable {
        if (is_full_fetch(line)) leave_out(reply, c.left_out);
        if (c.full_fails && is_full_fetch(line)) drop(reply, close);
        // Runs after the other rewrites. In the third case the full fetch only loses the
        // connection, the session comes back under 7, and the light fetch brings the change to 8.
        if (!renumbered && c.renumbered_on(line)) {
          renumbered = true;
          drop(reply, close);
          fake.find_folder(kFolder)->uidvalidity = 8;
        }
      };
    }
    auto rows = fetch(c.uids);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), imap_src::kFolderChanged);
    EXPECT_EQ(summary.skipped, 0u);
    EXPECT_TRUE(summary.errors.empty());
    // Nothing is asked of the folder once it is reopened under the new UIDVALIDITY.
    auto all = fake.commands();
    // Searching backwards finds the last EXAMINE, the one of the reopened session; the stretch
    // from the end to it is what was sent afterwards.
    const auto reopened =
        std::find_if(all.rbegin(), all.rend(), [](const auto& l) { return l.rfind("EXAMINE ", 0) == 0; });
    EXPECT_TRUE(std::none_of(all.rbegin(), reopened, [](const auto& l) { return l.rfind("UID ", 0) == 0; }));
  }
}

}  // namespace
