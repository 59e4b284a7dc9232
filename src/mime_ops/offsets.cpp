// GMime reports no part offsets, but every header knows where it starts and a leaf's content
// stream is a bounded window on the raw stream. The rest follows from the boundary lines: a
// part ends at the line end that precedes the next boundary line of an enclosing multipart.
#include "mime_ops/offsets.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mime_ops {
namespace {

// The multipart's boundary as written; none without one. (g_mime_multipart_get_boundary would
// make one up and rewrite the Content-Type header, which a malformed header can blow up.)
const char* boundary_of(GMimeObject* multipart) {
  const char* b = g_mime_object_get_content_type_parameter(multipart, "boundary");
  return b && *b ? b : nullptr;
}

// The earliest and latest header offsets of a header list.
struct HeaderSpan {
  std::optional<std::size_t> first, last;
  void add(GMimeHeaderList* list) {
    if (!list) return;
    const int n = g_mime_header_list_get_count(list);
    for (int i = 0; i < n; ++i) {
      const gint64 off = g_mime_header_get_offset(g_mime_header_list_get_header_at(list, i));
      if (off < 0) continue;
      const auto o = static_cast<std::size_t>(off);
      if (!first || o < *first) first = o;
      if (!last || o > *last) last = o;
    }
  }
};

class Walker {
 public:
  explicit Walker(std::string_view raw) : raw_(raw) {}

  OffsetMap run(GMimeObject* root, std::size_t headers_begin) {
    Offsets r;
    r.header_start = std::min(headers_begin, raw_.size());
    r.body_start = body_start(root, r.header_start, raw_.size());
    if (GMimeStream* s = content_stream(root))
      r.end = clamp(s->bound_end);
    else
      r.end = raw_.size();
    map_[root] = r;
    if (GMIME_IS_MULTIPART(root)) walk_multipart(GMIME_MULTIPART(root), r.body_start, r.end);
    return std::move(map_);
  }

 private:
  std::size_t clamp(gint64 v) const {
    if (v < 0) return 0;
    return std::min(static_cast<std::size_t>(v), raw_.size());
  }

  // Where the body of `o` starts; `from` is a position inside its header block.
  std::size_t body_start(GMimeObject* o, std::size_t from, std::size_t limit) const {
    if (GMimeStream* s = content_stream(o)) return clamp(s->bound_start);
    if (GMIME_IS_MESSAGE_PART(o)) {
      if (GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o))) {
        HeaderSpan inner;
        inner.add(g_mime_object_get_header_list(GMIME_OBJECT(m)));
        if (GMimeObject* body = g_mime_message_get_mime_part(m))
          inner.add(g_mime_object_get_header_list(body));
        if (inner.first) return *inner.first;
      }
    }
    HeaderSpan own;
    own.add(g_mime_object_get_header_list(o));
    return header_block_end(own.last.value_or(from), limit);
  }

  // The position after the empty line that ends the header block holding `line`.
  std::size_t header_block_end(std::size_t line, std::size_t limit) const {
    std::size_t pos = line;
    while (pos < limit) {
      const std::size_t nl = raw_.find('\n', pos);
      if (nl == std::string_view::npos || nl >= limit) return limit;
      const std::size_t next = nl + 1;
      if (next < limit && raw_[next] == '\n') return next + 1;
      if (next + 1 < limit && raw_[next] == '\r' && raw_[next + 1] == '\n') return next + 2;
      pos = next;
    }
    return limit;
  }

  // A part without headers: its header block is the empty line before its body, if any.
  std::size_t headerless_start(std::size_t body) const {
    if (body >= 2 && raw_[body - 1] == '\n' && raw_[body - 2] == '\n') return body - 1;
    if (body >= 3 && raw_[body - 1] == '\n' && raw_[body - 2] == '\r' && raw_[body - 3] == '\n')
      return body - 2;
    return body;
  }

  // The end of the part before the line that starts at `line`: the line end before it belongs
  // to the boundary.
  std::size_t end_before_line(std::size_t line) const {
    if (line == 0 || raw_[line - 1] != '\n') return line;
    const std::size_t nl = line - 1;
    return (nl >= 1 && raw_[nl - 1] == '\r') ? nl - 1 : nl;
  }

  // The start of the line that ends just before `pos`.
  std::size_t line_start_before(std::size_t pos) const {
    if (pos < 2) return 0;
    const std::size_t nl = raw_.rfind('\n', pos - 2);
    return nl == std::string_view::npos ? 0 : nl + 1;
  }

  bool is_boundary_line(std::size_t line) const {
    const std::string_view rest = raw_.substr(line);
    for (const std::string& b : boundaries_) {
      if (rest.size() < b.size() + 2 || rest[0] != '-' || rest[1] != '-' || rest.compare(2, b.size(), b) != 0)
        continue;
      std::size_t i = b.size() + 2;
      if (rest.compare(i, 2, "--") == 0) i += 2;
      while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\r')) ++i;
      if (i == rest.size() || rest[i] == '\n') return true;
    }
    return false;
  }

  // The first boundary line of an enclosing multipart that starts at or after `from`.
  std::optional<std::size_t> find_boundary_line(std::size_t from, std::size_t limit) const {
    if (from < limit && (from == 0 || raw_[from - 1] == '\n') && is_boundary_line(from)) return from;
    std::size_t pos = from;
    while (pos < limit) {
      const void* hit = std::memchr(raw_.data() + pos, '\n', limit - pos);
      if (!hit) return std::nullopt;
      const std::size_t line = static_cast<const char*>(hit) - raw_.data() + 1;
      if (line < limit && is_boundary_line(line)) return line;
      pos = line;
    }
    return std::nullopt;
  }

  // The boundaries of every multipart at or below `o`, attached messages included.
  static void inner_boundaries(GMimeObject* o, std::vector<std::string_view>& out) {
    if (GMIME_IS_MULTIPART(o)) {
      GMimeMultipart* m = GMIME_MULTIPART(o);
      if (const char* b = boundary_of(o)) out.emplace_back(b);
      const int n = g_mime_multipart_get_count(m);
      for (int i = 0; i < n; ++i) inner_boundaries(g_mime_multipart_get_part(m, i), out);
    } else if (GMIME_IS_MESSAGE_PART(o)) {
      if (GMimeMessage* msg = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o)))
        if (GMimeObject* body = g_mime_message_get_mime_part(msg)) inner_boundaries(body, out);
    }
  }

  // Whether the line before `line` closes a multipart inside `o`. The line end after a closing
  // delimiter belongs to the delimiter line, so it stays in the part (as IMAP servers count it)
  // instead of going to the enclosing boundary.
  bool ends_with_close_delimiter(GMimeObject* o, std::size_t line) const {
    if (GMIME_IS_PART(o)) return false;
    const std::size_t prev = line_start_before(line);
    if (prev >= line) return false;
    std::string_view text = raw_.substr(prev, line - prev);
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
      text.remove_suffix(1);
    if (text.size() < 4 || text.substr(0, 2) != "--" || text.substr(text.size() - 2) != "--") return false;
    std::vector<std::string_view> inner;
    inner_boundaries(o, inner);
    for (std::string_view b : inner)
      if (text.substr(2, text.size() - 4) == b) return true;
    return false;
  }

  // The furthest content end below `o`, so that a search for the closing boundary skips
  // what the parser has already read as content.
  std::size_t deepest_end(GMimeObject* o) const {
    if (GMimeStream* s = content_stream(o)) return clamp(s->bound_end);
    std::size_t best = 0;
    if (GMIME_IS_MULTIPART(o)) {
      GMimeMultipart* m = GMIME_MULTIPART(o);
      const int n = g_mime_multipart_get_count(m);
      for (int i = 0; i < n; ++i) best = std::max(best, deepest_end(g_mime_multipart_get_part(m, i)));
    } else if (GMIME_IS_MESSAGE_PART(o)) {
      if (GMimeMessage* msg = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o)))
        if (GMimeObject* body = g_mime_message_get_mime_part(msg)) best = deepest_end(body);
    }
    return best;
  }

  void walk_multipart(GMimeMultipart* m, std::size_t region_start, std::size_t region_end) {
    const char* boundary = boundary_of(GMIME_OBJECT(m));
    const bool pushed = boundary != nullptr;
    if (pushed) boundaries_.emplace_back(boundary);
    const int n = g_mime_multipart_get_count(m);
    std::vector<GMimeObject*> kids(n);
    std::vector<Offsets> offs(n);
    std::size_t prev = region_start;
    for (int i = 0; i < n; ++i) {
      GMimeObject* kid = kids[i] = g_mime_multipart_get_part(m, i);
      HeaderSpan own;
      own.add(g_mime_object_get_header_list(kid));
      Offsets& o = offs[i];
      o.body_start = body_start(kid, own.first.value_or(prev), region_end);
      o.header_start = own.first ? std::min(*own.first, o.body_start) : headerless_start(o.body_start);
      prev = o.body_start;
    }
    for (int i = 0; i < n; ++i) {
      Offsets& o = offs[i];
      if (GMimeStream* s = content_stream(kids[i])) {
        o.end = clamp(s->bound_end);
      } else {
        std::optional<std::size_t> line;
        if (i + 1 < n) {
          line = line_start_before(offs[i + 1].header_start);
        } else {
          const std::size_t from = std::max(o.body_start, deepest_end(kids[i]));
          line = find_boundary_line(from, region_end);
        }
        o.end = !line                                       ? region_end
                : ends_with_close_delimiter(kids[i], *line) ? *line
                                                            : end_before_line(*line);
      }
      o.end = std::max(o.end, o.body_start);
      // A header block that runs into a boundary line without its empty line: the part is
      // headers only, and the boundary (with what follows) is not the parser's content of it.
      if (auto line = find_boundary_line(o.header_start, o.body_start))
        o.body_start = o.end = std::max(o.header_start, end_before_line(*line));
      map_[kids[i]] = o;
      if (GMIME_IS_MULTIPART(kids[i])) walk_multipart(GMIME_MULTIPART(kids[i]), o.body_start, o.end);
    }
    if (pushed) boundaries_.pop_back();
  }

  std::string_view raw_;
  std::vector<std::string> boundaries_;  // of the enclosing multiparts, innermost last
  OffsetMap map_;
};

}  // namespace

GMimeStream* content_stream(GMimeObject* o) {
  if (!GMIME_IS_PART(o)) return nullptr;
  GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(o));
  return w ? g_mime_data_wrapper_get_stream(w) : nullptr;
}

OffsetMap compute_offsets(GMimeObject* root, std::string_view raw, std::size_t headers_begin) {
  return Walker(raw).run(root, headers_begin);
}

}  // namespace mime_ops
