/*
 * Checks a request's JSON arguments against a command's declared list, then reads them. check_args
 * finds each declared key and hands its value to check_value, which picks the check for the type;
 * the first failure travels back as a reason and gets the key and command put before it. The arg_
 * readers come after that: they do no checking of their own and rely on a passed check for
 * presence, type and range.
 */
#include "app/arg_check.hpp"

#include <limits>
#include <string>

#include "util/json_read.hpp"

namespace app {

namespace {

// The JSON reader's own words for a type mismatch, as nlohmann writes them.
util::Error mismatch(const std::string& expected, const std::string& actual) {
  return util::Error("[json.exception.type_error.302] type must be " + expected + ", but is " + actual);
}

// nlohmann names every number "number"; an integer argument needs to say which kind it got.
std::string number_kind(const util::Json& v) {
  // The order matters: is_number_integer is also true for unsigned values, so the unsigned test
  // has to come before it.
  if (v.is_number_float()) return "a fractional number";
  if (v.is_number_unsigned()) return "an unsigned integer out of range";
  if (v.is_number_integer()) return "a negative integer";
  return v.type_name();
}

util::Result<void> check_i64(const util::Json& v) {
  if (!v.is_number()) return std::unexpected(mismatch("number", v.type_name()));
  if (v.is_number_float()) return std::unexpected(mismatch("signed 64-bit integer", number_kind(v)));
  // The parser stores 9223372036854775808 as unsigned, and reading it as int64 would wrap to a
  // negative number, so it is refused here; 9223372036854775807 passes.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(mismatch("signed 64-bit integer", number_kind(v)));
  return {};
}

// Takes 0 and above: -1 is refused as "a negative integer", and 2.0 as "a fractional number"
// although its value is whole.
util::Result<void> check_u64(const util::Json& v) {
  if (!v.is_number()) return std::unexpected(mismatch("number", v.type_name()));
  // The parser stores every non-negative integer as unsigned.
  if (!v.is_number_unsigned()) return std::unexpected(mismatch("unsigned 64-bit integer", number_kind(v)));
  return {};
}

// Stops at the first element that fails and returns its reason without its position. An empty list
// passes.
template <class Each>
util::Result<void> check_list(const util::Json& v, Each each) {
  if (!v.is_array()) return std::unexpected(mismatch("array", v.type_name()));
  for (const auto& e : v)
    if (auto r = each(e); !r) return r;
  return {};
}

util::Result<void> check_text(const util::Json& v) {
  if (!v.is_string()) return std::unexpected(mismatch("string", v.type_name()));
  return {};
}

}  // namespace

util::Result<void> check_value(const ArgSpec& spec, const util::Json& value) {
  switch (spec.type) {
    case ArgType::Text:
      return check_text(value);
    case ArgType::I64:
      return check_i64(value);
    case ArgType::U64:
      return check_u64(value);
    case ArgType::Bool:
      if (!value.is_boolean()) return std::unexpected(mismatch("boolean", value.type_name()));
      return {};
    case ArgType::I64List:
      return check_list(value, check_i64);
    case ArgType::TextList:
      return check_list(value, check_text);
    case ArgType::Record:
      // A record declared without a check passes as any JSON value, object or not.
      if (!spec.check) return {};
      return spec.check(value);
    case ArgType::Word:
      // Only success or failure counts here; arg_word repeats the lookup to get the index.
      if (auto r = util::word_index(value, spec.words); !r) return util::fail(r.error());
      return {};
  }
  // Each ArgType returns inside the switch, so only a value outside the enumeration gets here.
  return {};
}

// Walks the declared list and not the request, so keys that no ArgSpec names are ignored.
util::Result<void> check_args(std::string_view name, std::span<const ArgSpec> specs, const util::Json& args) {
  const std::string command(name);
  for (const auto& spec : specs) {
    const util::Json* value = nullptr;
    // Arguments that are not an object, such as null, count as having no keys: a command with
    // nothing required still passes.
    if (args.is_object()) {
      auto it = args.find(spec.key);
      if (it != args.end()) value = &*it;
    }
    auto refuse = [&](const std::string& reason) {
      return util::fail("invalid args `" + spec.key + "` for command `" + command + "`: " + reason);
    };
    // Null stands for absent only when the argument is optional. A required text sent as null goes
    // on to check_value and fails with "type must be string, but is null".
    if (value == nullptr || (spec.optional && value->is_null())) {
      if (spec.optional) continue;
      return refuse("command " + command + " missing required key " + spec.key);
    }
    if (auto r = check_value(spec, *value); !r) return refuse(r.error().text());
  }
  return {};
}

util::Result<void> check_args(const Command& command, const util::Json& args) {
  return check_args(command.name, command.args, args);
}

// Readers of arguments that check_args has passed.

std::string arg_text(const util::Json& args, const std::string& key) {
  // at() throws on a missing key and get() on a wrong type, so check_args must have passed first.
  return args.at(key).get<std::string>();
}

std::vector<std::string> arg_texts(const util::Json& args, const std::string& key) {
  return args.at(key).get<std::vector<std::string>>();
}

namespace {

// An optional argument's value, or null when it is absent or null.
const util::Json* given(const util::Json& args, const std::string& key) {
  // Arguments that are not an object can pass the check when nothing is required, and read here as
  // absent.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> arg_opt_text(const util::Json& args, const std::string& key) {
  const util::Json* v = given(args, key);
  return v ? std::optional(v->get<std::string>()) : std::nullopt;
}

std::int64_t arg_i64(const util::Json& args, const std::string& key) {
  // get() converts without a range test; check_i64 has already refused what would not fit.
  return args.at(key).get<std::int64_t>();
}

std::uint64_t arg_u64(const util::Json& args, const std::string& key) {
  return args.at(key).get<std::uint64_t>();
}

bool arg_bool(const util::Json& args, const std::string& key) { return args.at(key).get<bool>(); }

std::optional<bool> arg_opt_bool(const util::Json& args, const std::string& key) {
  const util::Json* v = given(args, key);
  return v ? std::optional(v->get<bool>()) : std::nullopt;
}

}  // namespace app
