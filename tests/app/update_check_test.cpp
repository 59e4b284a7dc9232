// The update check: version keys, reading the service's reply, and the exchange over HTTPS.
#include "app/update_check.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app_test_support.hpp"
#include "fixtures/https_server.hpp"
#include "fixtures/test_ca.hpp"

namespace {

using app::version_key;
using util::Json;

// Checks the update answer in three stages: turning a version text into a list of numbers, reading
// a reply body, and the full request against a local HTTPS server. All of them take their settings
// from here, with 0.2.4 as the running version. The default address serves the tests that only
// parse and make no connection; the others pass the address of a server they have just started.
// Whatever goes wrong on the way, the outcome is "no update" and not an error.
app::UpdateSettings settings(std::string base = "https://127.0.0.1:1") {
  return app::UpdateSettings{std::move(base), "https://example.test/download", "0.2.4",
                             std::chrono::seconds(5)};
}

TEST(VersionKey, ReadsUpToFourDigitRuns) {
  using K = std::vector<std::uint64_t>;
  struct Case {
    const char* text;
    K key;
  };
  // Any text between digit runs is skipped, so "0.2.4-beta.1" gives 0, 2, 4, 1. After four runs
  // the rest is ignored. 18446744073709551615 is the largest value that 64 bits hold and is kept.
  const Case cases[] = {
      {"0.2.4", {0, 2, 4}},
      {"version 0.10.0", {0, 10, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"0.2.4-beta.1", {0, 2, 4, 1}},
      {"", {}},
      {"latest", {}},
      // Too large for 64 bits: dropped, but it still used one of the four places.
      {"1.99999999999999999999.2.3.4", {1, 2, 3}},
      {"18446744073709551615", {18446744073709551615ull}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_key(c.text), c.key) << c.text;
}

TEST(UpdateReply, AnswersOnlyForANewerVersion) {
  struct Case {
    const char* version;
    bool newer;
  };
  const Case cases[] = {
      {"0.2.5", true},        {"0.3", true},    {"1", true},      {"version 0.10.0", true}, {"0.2.4.0", true},
      {"0.2.4-beta.1", true}, {"0.2.4", false}, {"0.2.3", false}, {"0.1.9", false},         {"latest", false},
  };
  for (const auto& c : cases) {
    Json body = {{"release", {{"version", c.version}, {"release_notes", "Correções"}}}};
    auto info = app::read_update_reply(body.dump(), settings());
    ASSERT_EQ(info.has_value(), c.newer) << c.version;
    if (!info) continue;
    EXPECT_EQ(info->version, c.version);
    EXPECT_EQ(info->current, "0.2.4");
    EXPECT_EQ(info->url, "https://example.test/download");
    EXPECT_EQ(info->notes, "Correções");
  }
}

TEST(UpdateReply, OddRepliesAreNoUpdate) {
  // 9.9.9 would be newer if it were read, so the bodies that hold it in the wrong place show that
  // only a `version` text inside a `release` object counts.
  for (const char* body :
       {"", "not json", "[]", "{}", "{\"release\":null}", "{\"release\":{}}", "{\"release\":{\"version\":1}}",
        "{\"release\":[\"9.9.9\"]}", "{\"version\":\"9.9.9\"}"})
    EXPECT_FALSE(app::read_update_reply(body, settings())) << body;
}

TEST(UpdateReply, NotesOfAnotherTypeAreEmpty) {
  // Each piece is spliced in right after the version; the empty one stands for a reply with no
  // notes key at all.
  for (const char* notes : {"", ",\"release_notes\":null", ",\"release_notes\":5", ",\"release_notes\":{}"}) {
    auto info =
        app::read_update_reply(std::string("{\"release\":{\"version\":\"9.9.9\"") + notes + "}}", settings());
    ASSERT_TRUE(info) << notes;
    EXPECT_EQ(info->notes, "") << notes;
    // The notes key stays in the output with an empty text, so the interface finds it in each
    // answer.
    EXPECT_EQ(app::to_json(*info).dump(),
              "{\"version\":\"9.9.9\",\"current\":\"0.2.4\",\"url\":\"https://example.test/"
              "download\",\"notes\":\"\"}");
  }
}

using fixtures::HttpResponse;

class UpdateService : public ::testing::Test {
 protected:
  // Done before any request, so that the client accepts the certificates this authority issues.
  UpdateService() { ca.trust(); }
  // A server whose every reply is `reply`.
  std::unique_ptr<fixtures::HttpServer> serve(HttpResponse reply) {
    // The reply is captured by value, because the server calls the handler after serve() has
    // returned.
    return fixtures::HttpServer::https(ca, [reply](const fixtures::HttpRequest&) { return reply; });
  }
  fixtures::TestCa ca;
};

TEST_F(UpdateService, AsksWithTheRunningVersionAndReadsTheReply) {
  const std::string newer = R"({"release":{"version":"0.3.0","release_notes":"Mais rápido"}})";
  struct Case {
    const char* label;
    HttpResponse reply;
    std::optional<std::string> answer;  // UpdateInfo as JSON, or none
  };
  // A 404 with a readable newer version still counts as an update, since only the body decides.
  // The last case sends a body of 4 << 20 bytes, which is 4 MiB.
  const Case cases[] = {
      {"newer", HttpResponse::text(newer, 200, "application/json"),
       R"({"version":"0.3.0","current":"0.2.4","url":"https://example.test/download","notes":"Mais rápido"})"},
      {"status not examined", HttpResponse::text(R"({"release":{"version":"9.9.9"}})", 404),
       R"({"version":"9.9.9","current":"0.2.4","url":"https://example.test/download","notes":""})"},
      {"same", HttpResponse::text(R"({"release":{"version":"0.2.4"}})"), std::nullopt},
      {"older", HttpResponse::text(R"({"release":{"version":"0.2.3"}})"), std::nullopt},
      {"malformed", HttpResponse::text("<html>erro</html>"), std::nullopt},
      {"connection dropped", HttpResponse::drop(), std::nullopt},
      {"body far too large", HttpResponse::oversized(4 << 20), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own server, so the request count below belongs to that case alone. It is
    // one even after a dropped connection: the check does not try again.
    auto server = serve(c.reply);
    auto info = app::check_update(settings(server->url("")));
    ASSERT_EQ(info.has_value(), c.answer.has_value());
    if (info) {
      EXPECT_EQ(app::to_json(*info).dump(), *c.answer);
    }
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/v1/extensions/molvara-mail/releases/latest/");
    EXPECT_EQ(requests[0].query, "current_version=0.2.4");
  }
}

TEST_F(UpdateService, AnUntrustedCertificateIsNoUpdate) {
  fixtures::TestCa other("Someone Else");
  auto server = fixtures::HttpServer::https(other, [](const fixtures::HttpRequest&) {
    // The body offers a newer version, so the certificate is the only thing that can lead to no
    // update.
    return HttpResponse::text(R"({"release":{"version":"9.9.9"}})");
  });
  EXPECT_FALSE(app::check_update(settings(server->url(""))));
}

TEST_F(UpdateService, AStalledServiceIsNoUpdateAfterTheTimeOutWithoutHoldingTheCaller) {
  auto server = serve(HttpResponse::stall());
  auto s = settings(server->url(""));
  // Shortened from the 5 seconds of settings(), as the test has to sit through the whole time-out.
  s.timeout = std::chrono::milliseconds(300);
  std::vector<app::Command> table = {app::check_update_command(s)};
  app::AppState state;
  app_test::RecordingDesktop desktop;
  app::Dispatcher d(std::move(table), state, desktop);

  app_test::Pending pending(d, "check_update", Json::object());
  // Had the request run inside the dispatch, the constructor above would have lasted until the
  // time-out and the answer would already be there.
  EXPECT_FALSE(pending.ready()) << "the request must not run on the caller's thread";
  auto answer = pending.get();
  // Through the dispatcher a time-out is a success that carries null, not an error.
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  // Shows that the null came from a request that reached the server and stalled, not from one that
  // was never sent.
  EXPECT_TRUE(server->wait_for_requests(1, std::chrono::seconds(1)));
}

}  // namespace
