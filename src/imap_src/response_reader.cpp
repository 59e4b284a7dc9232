#include "imap_src/response_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "imap_src/literal_marker.hpp"
#include "util/ascii.hpp"

namespace imap_src {
namespace {

// Finds RFC822.SIZE among the items of an untagged FETCH response, reading its lines as they
// arrive (literal bytes are not in them; quoted strings are skipped, so a subject cannot pose as
// the item).
class SizeScan {
 public:
  // `response` is the response's text so far; only what was not scanned before is read.
  void scan(std::string_view response) {
    if (at_ == 0 && !is_fetch(response)) {
      at_ = std::string_view::npos;
      return;
    }
    for (; at_ < response.size(); ++at_) {
      char c = response[at_];
      if (quoted_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          quoted_ = false;
        }
        continue;
      }
      if (c == '"') {
        quoted_ = true;
      } else if (c == '(') {
        ++depth_;
      } else if (c == ')') {
        --depth_;
      } else if (depth_ == 1 && (response[at_ - 1] == '(' || response[at_ - 1] == ' ')) {
        read_size(response.substr(at_));
      }
    }
  }
  std::optional<std::uint64_t> size() const { return size_; }

 private:
  static bool is_fetch(std::string_view r) {
    if (!r.starts_with("* ")) return false;
    std::size_t i = 2;
    while (i < r.size() && r[i] >= '0' && r[i] <= '9') ++i;
    return i > 2 && i + 6 <= r.size() && util::iequals_ascii(r.substr(i, 6), " FETCH");
  }
  void read_size(std::string_view item) {
    static constexpr std::string_view name = "RFC822.SIZE ";
    if (item.size() <= name.size() || !util::iequals_ascii(item.substr(0, name.size()), name)) return;
    std::uint64_t v = 0;
    std::size_t i = name.size();
    for (; i < item.size() && item[i] >= '0' && item[i] <= '9' && v < (std::uint64_t{1} << 40); ++i)
      v = v * 10 + static_cast<std::uint64_t>(item[i] - '0');
    if (i > name.size()) size_ = v;
  }

  std::size_t at_ = 0;
  int depth_ = 0;
  bool quoted_ = false, escaped_ = false;
  std::optional<std::uint64_t> size_;
};

}  // namespace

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
    failure = {true, closed, false, error.empty() ? "o servidor fechou a ligação" : error};
    return false;
  }
  end_ += n;
  return true;
}

bool ResponseReader::read_response(ReplyBuffer& rb, ReadFailure& failure) {
  const std::size_t start = rb.lines.size();
  std::size_t literal_bytes = 0;
  SizeScan sizes;
  auto refuse = [&](std::string text) {
    failure = {false, false, true, std::move(text)};
    return false;
  };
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
        failure = {false, false, false, "linha de resposta demasiado longa"};
        return false;
      }
      if (rb.lines.size() - start + literal_bytes > response_limit_) {
        return refuse(fmt::format("resposta acima do limite de {} bytes", response_limit_));
      }
      if (!fill(failure)) return false;
    }
    // In untagged data a line that ends in "{n}" announces n bytes of literal data before the
    // line goes on; nowhere else (a completion's text may end in braces).
    if (rb.lines[start] != '*') break;
    std::size_t size = 0;
    LiteralMarker marker = literal_marker(std::string_view(rb.lines).substr(line_start), size);
    if (marker == LiteralMarker::None) break;
    if (marker == LiteralMarker::TooLarge) {
      return refuse(fmt::format("literal acima do limite de {} bytes por resposta", response_limit_));
    }
    // No literal within the allowance's floor can exceed it: the small ones (subjects, names)
    // skip the scan.
    if (size > size_allowance(0)) {
      sizes.scan(std::string_view(rb.lines).substr(start));
      if (auto announced = sizes.size(); announced && size > size_allowance(*announced)) {
        return refuse(
            fmt::format("literal de {} bytes numa mensagem anunciada com {} bytes", size, *announced));
      }
    }
    if (rb.lines.size() - start + literal_bytes + size > response_limit_) {
      return refuse(
          fmt::format("literal de {} bytes acima do limite de {} bytes por resposta", size, response_limit_));
    }
    literal_bytes += size;
    char* dst = rb.allocate(size);
    std::size_t got = std::min(size, end_ - pos_);
    std::memcpy(dst, in_.get() + pos_, got);
    pos_ += got;
    while (got < size) {
      bool closed = false;
      std::string error;
      std::size_t n = source_.read_some(dst + got, size - got, closed, error);
      if (n == 0) {
        failure = {true, closed, false, error.empty() ? "o servidor fechou a ligação" : error};
        return false;
      }
      got += n;
    }
    rb.literals.emplace_back(dst, size);
    rb.literal_at.push_back(rb.lines.size());
  }
  rb.response_ends.push_back(rb.lines.size());
  return true;
}

}  // namespace imap_src
