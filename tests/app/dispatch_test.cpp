// Name lookup, argument checks and how results and errors cross to the interface.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app_test_support.hpp"

namespace {

using app::ArgSpec;
using app::ArgType;
using app::Command;
using app::Runs;
using app_test::call;
using app_test::error_json;
using util::Json;

// Echoes what the handler sees of each argument.
util::Result<Json> echo(app::CommandContext& ctx) {
  // "ids", "names" and "rule" are not echoed: for them the tests look only at whether the check
  // before the handler lets them pass.
  Json out = Json::object();
  out["id"] = app::arg_text(ctx.args, "id");
  out["n"] = app::arg_i64(ctx.args, "n");
  out["size"] = app::arg_u64(ctx.args, "size");
  out["flag"] = app::arg_bool(ctx.args, "flag");
  // Absent and null both give an empty optional, and both are echoed as null.
  auto hint = app::arg_opt_text(ctx.args, "hint");
  out["hint"] = hint ? Json(*hint) : Json(nullptr);
  return out;
}

// Builds the same two commands for either run mode, so one set of expectations can hold for both
// ways of running a handler.
std::vector<Command> probe_table(Runs runs) {
  // The order matters to the tests: arguments are checked in this order and the first failure is
  // the one reported. An empty object lacks seven required keys, yet the reply names only "id".
  std::vector<ArgSpec> args = {
      {.key = "id", .type = ArgType::Text},
      {.key = "n", .type = ArgType::I64},
      {.key = "size", .type = ArgType::U64},
      {.key = "flag", .type = ArgType::Bool},
      {.key = "ids", .type = ArgType::I64List},
      {.key = "names", .type = ArgType::TextList},
      {.key = "hint", .type = ArgType::Text, .optional = true},
      {.key = "rule", .type = ArgType::Record, .check = [](const Json& v) -> util::Result<void> {
         if (!v.is_object() || !v.contains("name")) return util::fail("missing field `name`");
         return {};
       }}};
  std::vector<Command> table;
  table.push_back(Command{.name = "probe", .args = args, .runs = runs, .handler = echo});
  // The confirmed argument is declared like any other and also demanded by the command's own flag.
  // That gives two distinct refusals: one for a missing key, one for a value of false.
  table.push_back(
      Command{.name = "confirm_probe",
              .args = {{.key = "id", .type = ArgType::Text}, {.key = "confirmed", .type = ArgType::Bool}},
              .runs = runs,
              .confirmed = true,
              .handler = [](app::CommandContext&) -> util::Result<Json> { return Json("done"); }});
  return table;
}

// A request that passes every check; each case changes one member.
Json good_args() {
  // The size is 2^64 - 1, the largest unsigned 64-bit value, so a path through a signed or
  // floating type would show. "hint" is left out, which makes this also the case of an absent
  // optional.
  return Json{{"id", "a1"},
              {"n", -5},
              {"size", 18446744073709551615ull},
              {"flag", true},
              {"ids", {1, -2}},
              {"names", {"x", "y"}},
              {"rule", {{"name", "r"}}}};
}

// One request and the refusal expected for it. The reason is only the tail of the message; the
// test puts the part naming the key and the command in front.
struct ArgCase {
  const char* label;
  Json args;
  const char* key;  // nullptr: accepted
  std::string reason;
};

// Replaces the member, or adds it when the good request lacks it, as with "hint". Works on a fresh
// copy, so cases do not affect each other.
Json with(const char* key, Json value) {
  Json a = good_args();
  a[key] = std::move(value);
  return a;
}
Json without(const char* key) {
  Json a = good_args();
  a.erase(key);
  return a;
}

// The JSON reader's words for a mismatch.
std::string must(const std::string& rest) { return "[json.exception.type_error.302] type must be " + rest; }

// Runs each test once per run mode, with new state and a new desktop each time. The dispatcher is
// a local of the test body, so it is destroyed before the two members it was given.
class ArgumentDecoding : public ::testing::TestWithParam<Runs> {
 protected:
  app::AppState state;
  app_test::RecordingDesktop desktop;
};

TEST_P(ArgumentDecoding, RefusesWithTheBridgeTexts) {
  app::Dispatcher d(probe_table(GetParam()), state, desktop);
  // Shared by the cases that lack "id": an empty object, no object at all, and a key spelled "ID".
  const std::string missing_id = "command probe missing required key id";
  // The cases cover absence, wrong kinds and range limits. 9223372036854775808 is 2^63, one above
  // the largest signed 64-bit value, so it is a valid integer that still has to be refused for
  // "n".
  const std::vector<ArgCase> cases = {
      {"all good", good_args(), nullptr, ""},
      {"empty object", Json::object(), "id", missing_id},
      {"no object at all", Json(nullptr), "id", missing_id},
      {"key differs in letter case",
       [] {
         Json a = without("id");
         a["ID"] = "a1";
         return a;
       }(),
       "id", missing_id},
      {"missing later key", without("flag"), "flag", "command probe missing required key flag"},
      {"text given a number", with("id", 5), "id", must("string, but is number")},
      {"required text given null", with("id", nullptr), "id", must("string, but is null")},
      {"signed given a fraction", with("n", 1.5), "n",
       must("signed 64-bit integer, but is a fractional number")},
      {"signed beyond its range", with("n", 9223372036854775808ull), "n",
       must("signed 64-bit integer, but is an unsigned integer out of range")},
      {"signed given a text", with("n", "1"), "n", must("number, but is string")},
      {"unsigned given -1", with("size", -1), "size",
       must("unsigned 64-bit integer, but is a negative integer")},
      {"unsigned given 1.5", with("size", 1.5), "size",
       must("unsigned 64-bit integer, but is a fractional number")},
      {"boolean given 1", with("flag", 1), "flag", must("boolean, but is number")},
      {"list given an object", with("ids", Json::object()), "ids", must("array, but is object")},
      {"integer list with a text", with("ids", {1, "2"}), "ids", must("number, but is string")},
      {"text list with a number", with("names", {"a", 2}), "names", must("string, but is number")},
      {"optional given a wrong type", with("hint", 3), "hint", must("string, but is number")},
      {"record refused by its reader", with("rule", Json::object()), "rule", "missing field `name`"},
      {"first failing argument decides",
       [] {
         // Both "n" and "id" are wrong here. "n" is spoiled first, but "id" is declared first in
         // the table, so the error must name "id".
         Json a = with("n", "x");
         a["id"] = 1;
         return a;
       }(),
       "id", must("string, but is number")},
  };
  for (const auto& c : cases) {
    // Adds the label to a failure message, since all cases share the same assertions.
    SCOPED_TRACE(c.label);
    auto a = call(d, "probe", c.args);
    if (!c.key) {
      EXPECT_TRUE(a.ok) << a.json;
      continue;
    }
    // For "n" given 1.5 the whole text is: invalid args `n` for command `probe`:
    // [json.exception.type_error.302] type must be signed 64-bit integer, but is a fractional
    // number.
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json,
              error_json("invalid args `" + std::string(c.key) + "` for command `probe`: " + c.reason));
  }
}

TEST_P(ArgumentDecoding, OptionalAbsentAndNullReachTheHandlerAlike) {
  app::Dispatcher d(probe_table(GetParam()), state, desktop);
  auto absent = call(d, "probe", good_args());
  auto null = call(d, "probe", with("hint", nullptr));
  auto given = call(d, "probe", with("hint", "h"));
  // Stops the test on a refusal, because the lines below index the reply as an object and an error
  // reply is a JSON string.
  ASSERT_TRUE(absent.ok && null.ok && given.ok);
  // Comparing the whole replies shows that null changes nothing else the handler sees either.
  EXPECT_EQ(absent.json, null.json);
  EXPECT_EQ(Json::parse(absent.json)["hint"], nullptr);
  EXPECT_EQ(Json::parse(given.json)["hint"], "h");
}

TEST_P(ArgumentDecoding, MissingConfirmedIsAMissingKeyNotARefusal) {
  app::Dispatcher d(probe_table(GetParam()), state, desktop);
  // The key is named twice: once by the general wrapper and once by the reason inside it.
  EXPECT_EQ(call(d, "confirm_probe", {{"id", "x"}}).json,
            error_json("invalid args `confirmed` for command `confirm_probe`: command confirm_probe missing "
                       "required key confirmed"));
  // With the key present and false, the arguments pass and the confirmation check refuses, with a
  // text of its own and no "invalid args" in front.
  EXPECT_EQ(call(d, "confirm_probe", {{"id", "x"}, {"confirmed", false}}).json,
            error_json("a ação precisa de confirmação"));
  // Arguments come before confirmation.
  EXPECT_EQ(
      call(d, "confirm_probe", {{"confirmed", false}}).json,
      error_json(
          "invalid args `id` for command `confirm_probe`: command confirm_probe missing required key id"));
  // The handler returns a JSON string, so the reply keeps its quotes.
  auto ok = call(d, "confirm_probe", {{"id", "x"}, {"confirmed", true}});
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.json, "\"done\"");
}

// Without this the TEST_P bodies above would have no parameter to run with. The plain TESTs below
// do not take part.
INSTANTIATE_TEST_SUITE_P(MainAndBackground, ArgumentDecoding,
                         ::testing::Values(Runs::Main, Runs::Background));

TEST(CommandNames, UnknownOrDifferentlyCasedNamesAreNotFound) {
  app::AppState state;
  app_test::RecordingDesktop desktop;
  app::Dispatcher d(probe_table(Runs::Main), state, desktop);
  // Names match exactly: letter case and a trailing space count. The name is put into the message
  // as given, so "probe " leaves two spaces before "not found".
  for (const char* name : {"x", "Probe", "PROBE", "probe ", ""}) {
    // The arguments are good ones for "probe", so a name matched too loosely would succeed and
    // fail the test.
    auto a = call(d, name, good_args());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, error_json(std::string("Command ") + name + " not found"));
    EXPECT_EQ(a.code, "unknown_command");
  }
}

TEST(CommandResults, CrossAsCompactJsonOrOneErrorText) {
  app::AppState state;
  app_test::RecordingDesktop desktop;
  // Makes a handler that returns a fixed result. The lambda holds its own copy, so each call can
  // hand out the same value.
  auto result = [](util::Result<Json> r) { return [r](app::CommandContext&) { return r; }; };
  Json record = Json::object();
  // The keys are deliberately not in alphabetical order: the reply must keep the order of
  // insertion, zeta, alpha, name.
  record["zeta"] = 1;
  record["alpha"] = nullptr;  // an absent optional field
  record["name"] = "Cópias de segurança";
  // These entries fill the members of Command by position, so they depend on its declaration
  // order, unlike the named ones in probe_table. None declares arguments, so the empty object that
  // call sends by default is enough.
  std::vector<Command> table = {
      {"none", {}, Runs::Main, false, false, result(Json(nullptr))},
      {"record", {}, Runs::Main, false, false, result(record)},
      {"list", {}, Runs::Main, false, false, result(Json::array({1, "a"}))},
      {"bad_bytes", {}, Runs::Main, false, false, result(Json("a\xff"))},
      {"chained",
       {},
       Runs::Main,
       false,
       false,
       result(util::fail(util::Error("disco cheio").context("falha ao gravar").context("a cópia falhou")))},
      {"throws",
       {},
       Runs::Background,
       false,
       false,
       [](app::CommandContext&) -> util::Result<Json> { throw std::runtime_error("estado impossível"); }},
  };
  app::Dispatcher d(std::move(table), state, desktop);

  EXPECT_EQ(call(d, "none").json, "null");
  EXPECT_EQ(call(d, "record").json, "{\"zeta\":1,\"alpha\":null,\"name\":\"Cópias de segurança\"}");
  EXPECT_EQ(call(d, "list").json, "[1,\"a\"]");
  // The byte FF cannot occur in UTF-8. It crosses as the replacement character U+FFFD, bytes EF BF
  // BD, instead of making the whole reply fail.
  EXPECT_EQ(call(d, "bad_bytes").json, "\"a\xEF\xBF\xBD\"");
  auto chained = call(d, "chained");
  EXPECT_FALSE(chained.ok);
  // Each context goes in front of what is already there, so the last one added is read first and
  // the root cause comes last.
  EXPECT_EQ(chained.json, error_json("a cópia falhou: falha ao gravar: disco cheio"));
  // An exception thrown by a background handler must still become a reply. If it were lost, call
  // would give up after its 10 s wait and return "<no reply>".
  auto thrown = call(d, "throws");
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.json, error_json("estado impossível"));
}

}  // namespace
