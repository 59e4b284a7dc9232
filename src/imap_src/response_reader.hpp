#pragma once
// Framing of server responses: reads one complete response (its line and every literal in it)
// from a byte source into a ReplyBuffer. Literals go straight into the buffer's chunks, read
// from the source without an intermediate copy when they are large.
#include <cstddef>
#include <string>

#include "imap_src/reply.hpp"

namespace imap_src {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads 1..size bytes; 0 means failure, with `closed` telling a closed stream apart and
  // `error` the text.
  virtual std::size_t read_some(char* data, std::size_t size, bool& closed, std::string& error) = 0;
};

struct ReadFailure {
  bool io = true;       // false: the bytes broke the framing (unparsable)
  bool closed = false;  // the peer closed the stream
  std::string text;
};

class ResponseReader {
 public:
  explicit ResponseReader(ByteSource& source);

  // Appends one response to rb.lines (its CR LF included, literal bytes excluded: they go to
  // rb.literals) and records its end in rb.response_ends.
  bool read_response(ReplyBuffer& rb, ReadFailure& failure);

  // Bytes received and not yet consumed.
  std::size_t buffered() const { return end_ - pos_; }

  static constexpr std::size_t kMaxLiteral = std::size_t{1} << 30;
  static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

 private:
  bool fill(ReadFailure& failure);
  ByteSource& source_;
  std::size_t cap_ = 64 * 1024, pos_ = 0, end_ = 0;
  std::unique_ptr<char[]> in_;
};

}  // namespace imap_src
