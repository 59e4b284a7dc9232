#pragma once
// Parses framed responses (see response_reader.hpp) into a Reply. Parsing works in place on the
// buffer (quoted strings are unescaped where they stand) and allocates only the vectors of the
// typed reply.
#include <cstddef>
#include <string>

#include "imap_src/reply.hpp"

namespace imap_src {

// Where parsing stands in a ReplyBuffer: the next response and the next literal.
struct ParsePosition {
  std::size_t response = 0;
  std::size_t line_begin = 0;
  std::size_t literal = 0;
};

// Parses the response at `pos` as an untagged response ("* ...") into `reply` and advances
// `pos`. Unknown responses are skipped; false with `error` set when the response is malformed.
bool parse_untagged(ReplyBuffer& rb, ParsePosition& pos, Reply& reply, std::string& error);

// Parses the response at `pos` as a tagged completion "TAG OK|NO|BAD [code] text" into
// reply.status, code, text (and append_uid, capabilities from the code).
bool parse_tagged(ReplyBuffer& rb, ParsePosition& pos, Reply& reply, std::string& error);

// Parses an INTERNALDATE text "dd-Mon-yyyy hh:mm:ss +zzzz" (day may be space-padded).
bool parse_internal_date(std::string_view text, ZonedTime& out);

// Parses every response of `wire` (a server's bytes, as received) into a Reply, the last
// response being the tagged completion when it is not untagged. For tests and fuzzing.
bool parse_wire(std::string_view wire, Reply& reply, std::string& error);

}  // namespace imap_src
