#pragma once
// Framing of server responses: reads one complete response (its line and every literal in it)
// from a byte source into a ReplyBuffer. Literals go straight into the buffer's chunks, read
// from the source without an intermediate copy when they are large. What one response may make
// the program hold is bounded: a literal is refused when it is announced, before its bytes come.
#include <cstddef>
#include <cstdint>
#include <memory>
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
  bool io = true;          // false: the bytes broke the framing (unparsable)
  bool closed = false;     // the peer closed the stream
  bool too_large = false;  // a literal beyond what the response may hold (io is false)
  std::string text;
};

class ResponseReader {
 public:
  explicit ResponseReader(ByteSource& source);

  // Appends one response to rb.lines (its CR LF included, literal bytes excluded: they go to
  // rb.literals) and records its end in rb.response_ends. Only untagged responses carry literals:
  // a tagged completion or a continuation request ending in "{n}" is plain text.
  bool read_response(ReplyBuffer& rb, ReadFailure& failure);

  // Bytes received and not yet consumed.
  std::size_t buffered() const { return end_ - pos_; }

  // The most one response may hold, its lines and literals together.
  void set_response_limit(std::size_t bytes) { response_limit_ = bytes; }
  std::size_t response_limit() const { return response_limit_; }

  // Above the largest message the common services accept (Exchange Online's 150 MB), far below
  // what would strain a desktop's memory.
  static constexpr std::size_t kDefaultResponseLimit = std::size_t{256} << 20;
  static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;
  // How far a literal may exceed the RFC822.SIZE given before it in the same FETCH response:
  // some servers (Exchange) announce an estimate, and their MIME text comes out larger.
  static constexpr std::uint64_t size_allowance(std::uint64_t announced) {
    return 2 * announced + (std::uint64_t{1} << 20);
  }

 private:
  bool fill(ReadFailure& failure);
  ByteSource& source_;
  std::size_t cap_ = 64 * 1024, pos_ = 0, end_ = 0;
  std::size_t response_limit_ = kDefaultResponseLimit;
  std::unique_ptr<char[]> in_;
};

}  // namespace imap_src
