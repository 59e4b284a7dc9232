/*
 * Covers the two steps of reading a JSON record. parse_json_checked turns text into a value and
 * notes repeated keys inside the object that had them; RecordReader then takes typed fields from
 * that value and turns a noted repeat into a refusal. A reader does not stop at a bad field: it
 * holds the error, and the caller asks for it after the last read.
 */
#include "util/json_read.hpp"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(ParseJsonChecked, RepeatedKeysKeepTheFirstValueAndAreNoted) {
  // "a" comes three times but is noted once, and its first value, 1, stays. The second "a" is
  // dropped whole, so the repeated "x" inside it leaves no note. "c" and "e" are noted on their
  // own objects, not on the root.
  auto j = parse_json_checked(R"({"a":1,"b":{"c":1,"c":[2],"d":{"e":1,"e":2}},"a":{"x":1,"x":2},"a":3})");
  ASSERT_TRUE(j) << j.error().text();
  EXPECT_EQ((*j)["a"], 1);
  EXPECT_EQ(duplicate_keys(*j), std::vector<std::string>{"a"});
  EXPECT_EQ((*j)["b"]["c"], 1);
  EXPECT_EQ(duplicate_keys((*j)["b"]), std::vector<std::string>{"c"});
  EXPECT_EQ(duplicate_keys((*j)["b"]["d"]), std::vector<std::string>{"e"});
  EXPECT_EQ((*j)["b"]["d"]["e"], 1);
}

TEST(ParseJsonChecked, CleanTextAndForgedMarker) {
  // The same key in two sibling objects is no repeat, and the dump shows that nothing is added to
  // an object without repeats.
  auto j = parse_json_checked(R"([{"a":1},{"a":2}])");
  ASSERT_TRUE(j);
  EXPECT_EQ(j->dump(), R"([{"a":1},{"a":2}])");
  // A key equal to the reserved member is dropped, so no request can fake a duplicate.
  auto forged = parse_json_checked("{\"\\u0001duplicate-keys\":[\"a\"],\"a\":1}");
  ASSERT_TRUE(forged);
  EXPECT_TRUE(duplicate_keys(*forged).empty());
  EXPECT_EQ(forged->dump(), R"({"a":1})");
  auto bad = parse_json_checked(R"({"a":1} x)");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("parse error"), std::string::npos);
}

TEST(ParseJsonChecked, AnUnreadableTextIsNotQuotedInTheError) {
  // One text ends inside the string, the other has a raw control character in it; both fail in the
  // middle of the password, where a parser's message would tend to quote what it had read.
  for (std::string_view text : {R"({"password": "hunter2)", "{\"password\": \"hun\x01ter2\"}"}) {
    auto parsed = util::parse_json_checked(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text().find("hun"), std::string::npos) << parsed.error().text();
    EXPECT_NE(parsed.error().text().find("parse error"), std::string::npos) << parsed.error().text();
  }
}

TEST(RecordReader, FieldTextsOfARefusedRecord) {
  // An empty `error` means the record is accepted, and "parse" means the text fails before a
  // reader exists. The i64 limits are tried from both sides: -9223372036854775808 is the lowest
  // value and passes, while 18446744073709551615 parses but is refused by the reader. 1e400 is too
  // large for a double, so it already fails in the parser.
  struct Case {
    const char* json;
    std::string error;
  };
  const std::vector<std::string_view> kinds = {"save", "strip", "trash_message"};
  for (const Case& c : {
           Case{R"({"n":1,"t":"x","b":true,"k":"strip"})", ""},
           Case{R"({"t":"x","b":true,"k":"strip"})", "missing field `n`"},
           Case{R"({"n":1,"n":2,"t":"x","b":true,"k":"strip"})", "duplicate field `n`"},
           Case{R"({"n":"1","t":"x","b":true,"k":"strip"})", R"(invalid type: string "1", expected i64)"},
           Case{R"({"n":1,"t":null,"b":true,"k":"strip"})", "invalid type: null, expected a string"},
           Case{R"({"n":1,"t":"x","b":1,"k":"strip"})", "invalid type: integer `1`, expected a boolean"},
           Case{R"({"n":-9223372036854775808,"t":"x","b":true,"k":"strip"})", ""},
           Case{R"({"n":18446744073709551615,"t":"x","b":true,"k":"strip"})",
                "invalid value: integer `18446744073709551615`, expected i64"},
           Case{R"({"n":1e400,"t":"x","b":true,"k":"strip"})", "parse"},
           Case{R"({"n":1,"t":"x","b":true,"k":"Strip"})",
                "unknown variant `Strip`, expected one of `save`, `strip`, `trash_message`"},
           Case{R"({"n":1,"t":"x","b":true,"k":5})", "invalid type: integer `5`, expected string or map"},
           Case{R"({"n":{},"t":"x","b":true,"k":"strip"})", "invalid type: map, expected i64"},
           Case{R"(true)", "invalid type: boolean `true`, expected struct T"},
       }) {
    SCOPED_TRACE(c.json);
    auto j = parse_json_checked(c.json);
    if (c.error == "parse") {
      EXPECT_FALSE(j);
      continue;
    }
    ASSERT_TRUE(j);
    // The first error stays: for `true` the text still names "struct T" after five more reads. The
    // absent optional field adds no error.
    RecordReader r(*j, "struct T");
    r.i64("n");
    r.text("t");
    r.boolean("b");
    r.variant("k", kinds);
    r.opt_text("absent");
    if (c.error.empty())
      EXPECT_TRUE(r.ok()) << r.error()->text();
    else
      EXPECT_EQ(r.error() ? r.error()->text() : "", c.error);
  }
}

TEST(RecordReader, OptionalFieldsAbsentOrNull) {
  auto j = parse_json_checked(R"({"a":null,"l":["x","y"]})");
  RecordReader r(*j, "struct T");
  EXPECT_FALSE(r.opt_text("a"));
  EXPECT_FALSE(r.opt_i64("b"));
  EXPECT_TRUE(r.boolean_or("c", true));
  EXPECT_EQ(r.text_list("l", true), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(r.text_list("m", false).empty());
  EXPECT_TRUE(r.ok());
  // The last argument says whether the list is required: the same missing "m" gave an empty list
  // with false and is an error with true.
  r.text_list("m", true);
  EXPECT_EQ(r.error()->text(), "missing field `m`");
}

// The keys of a record are listed from its reader alone: every key asked, after a refusal too,
// and only while the listing lives (an inner one hands back to the outer).
TEST(RecordReader, KeysAskedInOrderWhileTheListingLives) {
  const Json empty = Json::object();
  RecordReader::KeysAsked outer;
  // The reader is not told of the listing; being alive is enough for `outer` to receive the key.
  RecordReader(empty, "struct T").text("before");
  {
    RecordReader::KeysAsked inner;
    RecordReader r(empty, "struct T");
    r.text("a");  // missing: the reader fails here
    r.opt_i64("b");
    r.boolean_or("c", false);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(inner.keys(), (std::vector<std::string>{"a", "b", "c"}));
  }
  // `inner` is gone by now, so this key goes to `outer`, which never saw "a", "b" or "c".
  RecordReader(empty, "struct T").opt_text("after");
  EXPECT_EQ(outer.keys(), (std::vector<std::string>{"before", "after"}));
}

}  // namespace
}  // namespace util
