/*
 * Parses JSON text so that a repeated key leaves a trace, then reads typed fields out of the
 * resulting objects. The parser callback tracks keys by depth and writes the repeated ones into
 * the reserved member; the RecordReader constructor takes that list out again, and field refuses a
 * requested key found in it. The getters go through field, which yields a pointer or null, and
 * turn a null into a default. The first error stays in the reader, so a default proves nothing
 * until ok, error or finish is asked.
 */
#include "util/json_read.hpp"

#include <algorithm>
#include <limits>

namespace util {

namespace {

// Per nesting depth: the keys seen in the object being built there and the repeated ones.
struct Level {
  std::vector<std::string> seen;
  std::vector<std::string> repeated;
};

}  // namespace

Result<Json> parse_json_checked(std::string_view text) {
  std::vector<Level> levels;
  auto at = [&levels](int depth) -> Level& {
    if (levels.size() <= static_cast<std::size_t>(depth)) levels.resize(depth + 1);
    return levels[depth];
  };
  Json::parser_callback_t cb = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // The parser reports an object's keys one level deeper than its start and end, hence depth
        // + 1 here and at the end. For {"a":1,"a":2} the start comes at depth 0 and the keys at
        // depth 1. The fresh Level keeps a sibling, as in [{"a":1},{"a":2}], from inheriting keys
        // seen before it.
        at(depth + 1) = Level{};
        return true;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        // Tested before the lookup, so the reserved key is neither recorded nor reported as
        // repeated.
        if (key == kDuplicateKeysMember) return false;
        Level& lv = at(depth);
        if (std::find(lv.seen.begin(), lv.seen.end(), key) != lv.seen.end()) {
          // A key met three times is still listed once.
          if (std::find(lv.repeated.begin(), lv.repeated.end(), key) == lv.repeated.end())
            lv.repeated.push_back(key);
          return false;  // keep the first value
        }
        lv.seen.push_back(key);
        return true;
      }
      case Json::parse_event_t::object_end: {
        Level& lv = at(depth + 1);
        // An object without repeats gets no extra member.
        if (!lv.repeated.empty() && parsed.is_object()) {
          Json list = Json::array();
          for (auto& k : lv.repeated) list.push_back(k);
          parsed[std::string(kDuplicateKeysMember)] = std::move(list);
        }
        return true;
      }
      default:
        return true;
    }
  };
  try {
    return Json::parse(text.begin(), text.end(), cb);
  } catch (const Json::exception& e) {
    return fail(parse_error_text(e));
  }
}

std::string parse_error_text(const nlohmann::detail::exception& e) {
  std::string why = e.what();
  // Cuts from the marker to the end; a message without it comes back whole.
  if (auto quoted = why.find("; last read:"); quoted != std::string::npos) why.resize(quoted);
  return why;
}

std::vector<std::string> duplicate_keys(const Json& object) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  auto it = object.find(std::string(kDuplicateKeysMember));
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& k : *it)
    if (k.is_string()) out.push_back(k.get<std::string>());
  return out;
}

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    // Arrays and objects are named by kind alone, so their contents stay out of the message.
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return Error("invalid type: " + describe_json(value) + ", expected " + std::string(expected));
}

// Keeps a pointer to the value, which must therefore outlive the reader. For a non-object, object_
// stays null, and field returns on error_ before it would use it.
RecordReader::RecordReader(const Json& value, std::string_view expected) {
  if (!value.is_object()) {
    error_ = invalid_type(value, expected);
    return;
  }
  object_ = &value;
  duplicates_ = duplicate_keys(value);
}

void RecordReader::fail_with(Error e) {
  if (!error_) error_ = std::move(e);
}

namespace {
thread_local RecordReader::KeysAsked* keys_asked = nullptr;
}  // namespace

// Recorders on one thread nest like a stack: the newest takes the keys, and the one it displaced
// takes over again when it ends, so they must be destroyed in reverse order.
RecordReader::KeysAsked::KeysAsked() : outer_(keys_asked) { keys_asked = this; }
RecordReader::KeysAsked::~KeysAsked() { keys_asked = outer_; }

const Json* RecordReader::field(std::string_view key, bool required) {
  // Noted before the error check, so a reader built on a non-object still lists its keys.
  if (keys_asked) keys_asked->keys_.emplace_back(key);
  if (error_) return nullptr;
  std::string k(key);
  // Comes before the lookup because the object still holds the first value, which would otherwise
  // be accepted. A repeated key that is not asked for causes no error.
  if (std::find(duplicates_.begin(), duplicates_.end(), k) != duplicates_.end()) {
    fail_with(Error("duplicate field `" + k + "`"));
    return nullptr;
  }
  auto it = object_->find(k);
  if (it == object_->end()) {
    if (required) fail_with(Error("missing field `" + k + "`"));
    return nullptr;
  }
  return &*it;
}

std::string RecordReader::text(std::string_view key) {
  const Json* v = field(key, true);
  if (!v) return {};
  if (!v->is_string()) {
    fail_with(invalid_type(*v, "a string"));
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> RecordReader::opt_text(std::string_view key) {
  const Json* v = field(key, false);
  // Absent and null both mean no value here, without an error.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail_with(invalid_type(*v, "a string"));
    return std::nullopt;
  }
  return v->get<std::string>();
}

namespace {
// A JSON integer that fits a signed 64-bit integer, or the reader's refusal.
Result<std::int64_t> as_i64(const Json& v) {
  // is_number_integer is also true for unsigned values, so those are excluded here and
  // range-checked below: 9223372036854775807 passes, 9223372036854775808 is refused.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
    return fail("invalid value: integer `" + v.dump() + "`, expected i64");
  }
  return std::unexpected(invalid_type(v, "i64"));
}
}  // namespace

std::int64_t RecordReader::i64(std::string_view key) {
  const Json* v = field(key, true);
  if (!v) return 0;
  auto r = as_i64(*v);
  if (!r) {
    fail_with(r.error());
    return 0;
  }
  return *r;
}

std::optional<std::int64_t> RecordReader::opt_i64(std::string_view key) {
  const Json* v = field(key, false);
  if (!v || v->is_null()) return std::nullopt;
  auto r = as_i64(*v);
  if (!r) {
    fail_with(r.error());
    return std::nullopt;
  }
  return *r;
}

bool RecordReader::boolean(std::string_view key) {
  const Json* v = field(key, true);
  if (!v) return false;
  if (!v->is_boolean()) {
    fail_with(invalid_type(*v, "a boolean"));
    return false;
  }
  return v->get<bool>();
}

bool RecordReader::boolean_or(std::string_view key, bool fallback) {
  const Json* v = field(key, false);
  // Only absence gives the fallback without an error; an explicit null is a type mismatch, unlike
  // in opt_text and opt_i64.
  if (!v) return fallback;
  if (!v->is_boolean()) {
    fail_with(invalid_type(*v, "a boolean"));
    return fallback;
  }
  return v->get<bool>();
}

std::vector<std::string> RecordReader::text_list(std::string_view key, bool required) {
  const Json* v = field(key, required);
  if (!v) return {};
  if (!v->is_array()) {
    fail_with(invalid_type(*v, "a sequence"));
    return {};
  }
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) {
      fail_with(invalid_type(e, "a string"));
      // One wrong element discards the whole list, so a partial list is not returned.
      return {};
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<std::size_t> word_index(const Json& value, std::span<const std::string_view> words) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "string or map"));
  const auto& s = value.get_ref<const std::string&>();
  // The match is exact, including case, and the first equal word gives the index.
  if (auto it = std::find(words.begin(), words.end(), s); it != words.end())
    return static_cast<std::size_t>(it - words.begin());
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) list += ", ";
    list += "`" + std::string(words[i]) + "`";
  }
  return std::unexpected(Error("unknown variant `" + s + "`, expected one of " + list));
}

std::string RecordReader::variant(std::string_view key, std::span<const std::string_view> variants) {
  const Json* v = field(key, true);
  if (!v) return {};
  auto at = word_index(*v, variants);
  if (!at) {
    fail_with(at.error());
    return {};
  }
  return std::string(variants[*at]);
}

}  // namespace util
