// detect_email through the command bridge: its reply, its one error, and that it runs beside a job.
#include <gtest/gtest.h>

#include "../app/app_test_support.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "fixtures/dns_stub.hpp"
#include "loopback_net.hpp"

namespace {

using app_test::call;
using app_test::error_json;
using util::Json;

struct DetectCommand : ::testing::Test {
  autodetect_test::LoopbackNet net;
  app::AppState state;
  app_test::RecordingDesktop desktop;
  app::Dispatcher bridge{app::command_table(), state, desktop};
};

TEST_F(DetectCommand, AnswersWhileAJobHoldsTheSlot) {
  // The flag is raised as though a job were running. Both calls below must still be answered, and
  // the last check shows that detect_email leaves the flag as it found it.
  state.busy->store(true);
  auto known = call(bridge, "detect_email", Json{{"email", " Ana@GMAIL.com "}});
  ASSERT_TRUE(known.ok) << known.json;
  // Comparing the raw text pins the key order as well as the values. Spaces and capitals in the
  // address make no difference, and mx is empty because a known domain is answered without a
  // lookup.
  EXPECT_EQ(
      known.json,
      R"({"providerId":"gmail","host":"imap.gmail.com","port":993,"source":"endereço conhecido","confident":true,"mx":[]})");

  net.dns.answer("empresa.test",
                 fixtures::DnsAnswer::records({{10, "empresa-test.mail.protection.outlook.com"}}));
  auto rule = call(bridge, "detect_email", Json{{"email", "ana@empresa.test"}});
  ASSERT_TRUE(rule.ok) << rule.json;
  EXPECT_EQ(rule.json, R"j({"providerId":"microsoft","host":"outlook.office365.com","port":993,)j"
                       R"j("source":"servidor de correio do domínio (Microsoft 365)","confident":true,)j"
                       R"j("mx":["empresa-test.mail.protection.outlook.com"]})j");
  EXPECT_TRUE(state.busy->load());
}

TEST_F(DetectCommand, FailsOnlyForAMalformedAddress) {
  auto bad = call(bridge, "detect_email", Json{{"email", "ana"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json, error_json("Escreva o e-mail completo, por exemplo nome@suaempresa.com.br"));

  // No MX answer, document server or greeter is set up here, so detection finds nothing. That
  // still counts as success: an empty host, not an error, tells the caller so.
  auto nothing = call(bridge, "detect_email", Json{{"email", "ana@empresa.test"}});
  ASSERT_TRUE(nothing.ok) << nothing.json;
  EXPECT_EQ(Json::parse(nothing.json)["host"], "");
}

}  // namespace
