#include "imap_src/response_reader.hpp"

#include <algorithm>
#include <cstring>

#include "imap_src/literal_marker.hpp"

namespace imap_src {

ResponseReader::ResponseReader(ByteSource& source) : source_(source), in_(new char[cap_]) {}

bool ResponseReader::fill(ReadFailure& failure) {
  if (pos_ == end_) {
    pos_ = end_ = 0;
  } else if (end_ == cap_) {
    std::memmove(in_.get(), in_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  bool closed = false;
  std::string error;
  std::size_t n = source_.read_some(in_.get() + end_, cap_ - end_, closed, error);
  if (n == 0) {
    failure = {true, closed, error.empty() ? "o servidor fechou a ligação" : error};
    return false;
  }
  end_ += n;
  return true;
}

bool ResponseReader::read_response(ReplyBuffer& rb, ReadFailure& failure) {
  const std::size_t start = rb.lines.size();
  for (;;) {
    // One line, up to and including its LF.
    const std::size_t line_start = rb.lines.size();
    for (;;) {
      const char* from = in_.get() + pos_;
      const char* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - pos_));
      if (lf) {
        rb.lines.append(from, static_cast<std::size_t>(lf - from) + 1);
        pos_ += static_cast<std::size_t>(lf - from) + 1;
        break;
      }
      rb.lines.append(from, end_ - pos_);
      pos_ = end_;
      if (rb.lines.size() - start > kMaxLineBytes) {
        failure = {false, false, "linha de resposta demasiado longa"};
        return false;
      }
      if (!fill(failure)) return false;
    }
    // A line that ends in "{n}" announces n bytes of literal data before the line goes on.
    std::size_t size = 0;
    LiteralMarker marker = literal_marker(std::string_view(rb.lines).substr(line_start), size);
    if (marker == LiteralMarker::None) break;
    if (marker == LiteralMarker::TooLarge || size > kMaxLiteral) {
      failure = {false, false, "literal demasiado grande"};
      return false;
    }
    char* dst = rb.allocate(size);
    std::size_t got = std::min(size, end_ - pos_);
    std::memcpy(dst, in_.get() + pos_, got);
    pos_ += got;
    while (got < size) {
      bool closed = false;
      std::string error;
      std::size_t n = source_.read_some(dst + got, size - got, closed, error);
      if (n == 0) {
        failure = {true, closed, error.empty() ? "o servidor fechou a ligação" : error};
        return false;
      }
      got += n;
    }
    rb.literals.emplace_back(dst, size);
  }
  rb.response_ends.push_back(rb.lines.size());
  return true;
}

}  // namespace imap_src
