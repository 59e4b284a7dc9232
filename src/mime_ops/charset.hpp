#pragma once
// Bytes in a named character set as UTF-8 text, and RFC 2047 encoded words.
#include <string>
#include <string_view>

namespace mime_ops {

// `bytes` in `charset` (an RFC 2231 language suffix "*en" is ignored) as UTF-8. An unknown charset,
// or bytes that are not valid in it, fall back to `raw_text`.
std::string to_utf8(std::string_view bytes, std::string_view charset);

// Bytes of no declared charset: valid UTF-8 stays as it is; anything else is read as Latin-1, which
// maps every byte to a letter, as mail readers do with raw 8-bit header bytes.
std::string raw_text(std::string_view bytes);

// Decodes the RFC 2047 encoded words in `text`. Each word's bytes are decoded on their own and the
// bytes of adjacent words (only white space between them) of one charset are joined before
// conversion, so a character split across two words survives; that white space is dropped. Text
// outside encoded words, and words that do not decode, stay as `raw_text`.
std::string decode_encoded_words(std::string_view text);

// Each control character (U+0000 to U+001F, U+007F to U+009F) replaced by "_".
std::string without_controls(std::string_view utf8);

}  // namespace mime_ops
