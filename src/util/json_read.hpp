#pragma once
// Strict reading of JSON records that arrive from the interface or from stored text.
//
// nlohmann's parser keeps the last of two equal keys. parse_json_checked keeps the first
// instead and notes every repeated key in a reserved member of its object, so that a record
// reader can refuse the record with "duplicate field `x`". The member cannot be forged from
// JSON text: a key equal to it is dropped while parsing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "util/json.hpp"

namespace util {

// The reserved member holding the repeated keys of an object (an array of key texts).
inline constexpr std::string_view kDuplicateKeysMember =
    "\x01"
    "duplicate-keys";

// Parses JSON text; the error is the parser's own message without the bytes it quotes.
Result<Json> parse_json_checked(std::string_view text);

// The parser's message of a failed parse, without "last read: ..." and the input it quotes: the
// text parsed may carry a password or a token.
std::string parse_error_text(const nlohmann::detail::exception& e);

// The keys repeated in this object, in the order the parser met them (empty for non-objects).
std::vector<std::string> duplicate_keys(const Json& object);

// How a value is named in a type mismatch: "string \"abc\"", "integer `5`", "boolean `true`",
// "floating point `1.5`", "null", "sequence", "map".
std::string describe_json(const Json& value);

// The texts of a refused value.
Error invalid_type(const Json& value, std::string_view expected);

// Where a JSON text stands in `words`, or the refusal a record's variant gets: "invalid type: ...,
// expected string or map", "unknown variant `v`, expected one of `a`, `b`".
Result<std::size_t> word_index(const Json& value, std::span<const std::string_view> words);

// Reads the fields of one JSON object. Each getter reports the first problem it meets
// ("missing field `x`", "duplicate field `x`", "invalid type: ..., expected ...",
// "invalid value: ...", "unknown variant `v`, expected one of ..."); after the first failure
// every getter returns a default value, so a reader fills its record and asks `finish` once.
// Unknown keys are ignored.
class RecordReader {
 public:
  // While one lives, every reader on its thread notes each key it is asked for, in order, found
  // or not: how the record a reader function reads is listed without a value to read (the
  // interface's contract test compares these lists with its own).
  class KeysAsked {
   public:
    KeysAsked();
    ~KeysAsked();
    KeysAsked(const KeysAsked&) = delete;
    KeysAsked& operator=(const KeysAsked&) = delete;
    const std::vector<std::string>& keys() const { return keys_; }

   private:
    friend class RecordReader;
    std::vector<std::string> keys_;
    KeysAsked* outer_;
  };

  // `expected` names the record in a type mismatch of the whole value, e.g. "struct AttachmentQuery".
  RecordReader(const Json& value, std::string_view expected);

  std::string text(std::string_view key);
  std::optional<std::string> opt_text(std::string_view key);
  std::int64_t i64(std::string_view key);
  std::optional<std::int64_t> opt_i64(std::string_view key);
  bool boolean(std::string_view key);
  // A boolean that may be absent (then `fallback`).
  bool boolean_or(std::string_view key, bool fallback);
  // A list of texts; absent gives an empty list when `required` is false.
  std::vector<std::string> text_list(std::string_view key, bool required);
  // One of `variants`, as a text.
  std::string variant(std::string_view key, std::span<const std::string_view> variants);
  // A nested value handed to `read`; its error becomes this reader's.
  template <class T, class F>
  T nested(std::string_view key, F&& read) {
    const Json* v = field(key, true);
    if (!v) return T{};
    Result<T> r = read(*v);
    if (!r) {
      fail_with(r.error());
      return T{};
    }
    return std::move(*r);
  }

  bool ok() const { return !error_; }
  const std::optional<Error>& error() const { return error_; }
  template <class T>
  Result<T> finish(T value) {
    if (error_) return std::unexpected(*error_);
    return value;
  }

 private:
  // The member, or null when absent (a missing required key sets the error).
  const Json* field(std::string_view key, bool required);
  void fail_with(Error e);
  const Json* object_ = nullptr;
  std::vector<std::string> duplicates_;
  std::optional<Error> error_;
};

}  // namespace util
