// GMime reports no part offsets, but every header knows where it starts and a leaf's content
// stream is a bounded window on the raw stream. The rest follows from the boundary lines: a
// part ends at the line end that precedes the next boundary line of an enclosing multipart.
// Each line is read once for the boundary lines: searching every level's lines for every enclosing
// boundary grows with the cube of the nesting depth, and anyone can send such a message.
#include "mime_ops/offsets.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mime_ops {
namespace {

// The multipart's boundary as written; none without one. (g_mime_multipart_get_boundary would
// make one up and rewrite the Content-Type header, which a malformed header can blow up.)
const char* boundary_of(GMimeObject* multipart) {
  const char* b = g_mime_object_get_content_type_parameter(multipart, "boundary");
  return b && *b ? b : nullptr;
}

// Transport padding, which may follow a boundary line's delimiter.
bool is_pad(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether the line starting `rest` is a delimiter line of boundary `b`: a close delimiter only, when
// `close` is set.
bool is_delimiter_of(std::string_view rest, std::string_view b, bool close = false) {
  if (rest.size() < b.size() + 2 || rest[0] != '-' || rest[1] != '-' || rest.compare(2, b.size(), b) != 0)
    return false;
  std::size_t i = b.size() + 2;
  if (rest.compare(i, 2, "--") == 0)
    i += 2;
  else if (close)
    return false;
  while (i < rest.size() && is_pad(rest[i])) ++i;
  return i == rest.size() || rest[i] == '\n';
}

// A boundary with a line end inside or padding at its end is not found by looking up the line's
// text without padding; such a boundary is compared with each line as it is.
bool found_by_text(std::string_view b) { return b.find('\n') == std::string_view::npos && !is_pad(b.back()); }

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
    index(root);
    open_.assign(names_.size(), 0);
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

  std::uint32_t id_of(std::string_view b) {
    const auto [it, added] = ids_.try_emplace(b, static_cast<std::uint32_t>(names_.size()));
    if (added) {
      names_.push_back(b);
      owners_.emplace_back();
      if (!found_by_text(b)) odd_.push_back(it->second);
    }
    return it->second;
  }

  // Numbers `o` and everything below it (attached messages included) depth first, so that a
  // subtree is a range of numbers, and notes each multipart's boundary and each object's furthest
  // content end, which a search for the closing boundary starts after (what the parser has already
  // read as content is skipped). Returns that end.
  std::size_t index(GMimeObject* o) {
    Node& node = nodes_[o];
    node.first = next_++;
    std::size_t deepest = 0;
    if (GMimeStream* s = content_stream(o)) {
      deepest = clamp(s->bound_end);
    } else if (GMIME_IS_MULTIPART(o)) {
      GMimeMultipart* m = GMIME_MULTIPART(o);
      if (const char* b = boundary_of(o)) {
        const std::uint32_t id = id_of(b);
        owners_[id].push_back(node.first);
      }
      const int n = g_mime_multipart_get_count(m);
      for (int i = 0; i < n; ++i) deepest = std::max(deepest, index(g_mime_multipart_get_part(m, i)));
    } else if (GMIME_IS_MESSAGE_PART(o)) {
      if (GMimeMessage* msg = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o)))
        if (GMimeObject* body = g_mime_message_get_mime_part(msg)) deepest = index(body);
    }
    node.last = next_;
    node.deepest = deepest;
    return deepest;
  }

  // Lists the delimiter lines that start in [from, limit) and are not listed yet. Only where a
  // search looks is read, so a large leaf's content is not.
  void scan(std::size_t from, std::size_t limit) {
    if (from >= limit) return;
    auto it = scanned_.upper_bound(from);
    if (it != scanned_.begin() && std::prev(it)->second >= from) --it;
    std::size_t start = from, end = limit, pos = from;
    for (; it != scanned_.end() && it->first <= limit; it = scanned_.erase(it)) {
      if (it->first > pos) scan_lines(pos, it->first);
      pos = std::max(pos, it->second);
      start = std::min(start, it->first);
      end = std::max(end, it->second);
    }
    if (pos < limit) scan_lines(pos, limit);
    scanned_.emplace(start, end);
  }

  // The delimiter lines of some boundary of the message that start in [from, limit).
  void scan_lines(std::size_t from, std::size_t limit) {
    std::size_t line = from;
    if (line > 0 && raw_[line - 1] != '\n') {
      const std::size_t nl = raw_.find('\n', line);
      if (nl == std::string_view::npos) return;
      line = nl + 1;
    }
    while (line < limit) {
      const std::size_t nl = raw_.find('\n', line);
      const std::size_t end = nl == std::string_view::npos ? raw_.size() : nl;
      if (raw_.compare(line, 2, "--") == 0) add_delimiters(line, end);
      line = end + 1;
    }
  }

  // The line from `line` to `end` (its line end) starts with "--". Without its padding it reads
  // `b` or `b--` exactly when it is a delimiter line of a boundary `b` found by text.
  void add_delimiters(std::size_t line, std::size_t end) {
    std::string_view text = raw_.substr(line + 2, end - line - 2);
    while (!text.empty() && is_pad(text.back())) text.remove_suffix(1);
    const auto add_plain = [&](std::string_view b) {
      if (auto it = ids_.find(b); it != ids_.end() && found_by_text(b)) delimiters_.emplace(line, it->second);
    };
    add_plain(text);
    if (text.ends_with("--")) add_plain(text.substr(0, text.size() - 2));
    for (std::uint32_t id : odd_)
      if (is_delimiter_of(raw_.substr(line), names_[id])) delimiters_.emplace(line, id);
  }

  // The first boundary line of an enclosing multipart that starts at or after `from`.
  std::optional<std::size_t> find_boundary_line(std::size_t from, std::size_t limit) {
    scan(from, limit);
    for (auto it = delimiters_.lower_bound(from); it != delimiters_.end() && it->first < limit; ++it)
      if (open_[it->second] > 0) return it->first;
    return std::nullopt;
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
    // A multipart at or below `o` with that boundary: one numbered within `o`'s range.
    const auto id = ids_.find(text.substr(2, text.size() - 4));
    if (id == ids_.end()) return false;
    const Node& node = nodes_.at(o);
    const std::vector<std::uint32_t>& owners = owners_[id->second];
    const auto it = std::lower_bound(owners.begin(), owners.end(), node.first);
    return it != owners.end() && *it < node.last;
  }

  // Whether an attached message's own multipart ends with its close delimiter inside the part: an
  // enclosing boundary that ended it first ended every part within it too.
  bool attached_closed(GMimeObject* o, const Offsets& off) const {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
    GMimeObject* top = inner ? g_mime_message_get_mime_part(inner) : nullptr;
    if (!top || !GMIME_IS_MULTIPART(top)) return true;
    const char* b = boundary_of(top);
    if (!b) return false;
    const std::string close = std::string("--") + b + "--";
    for (std::size_t at = raw_.find(close, off.body_start); at != std::string_view::npos && at < off.end;
         at = raw_.find(close, at + 1))
      if ((at == 0 || raw_[at - 1] == '\n') && is_delimiter_of(raw_.substr(at), b, true)) return true;
    return false;
  }

  void walk_multipart(GMimeMultipart* m, std::size_t region_start, std::size_t region_end) {
    const char* boundary = boundary_of(GMIME_OBJECT(m));
    const std::uint32_t* open = boundary ? &ids_.at(boundary) : nullptr;
    if (open) ++open_[*open];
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
          const std::size_t from = std::max(o.body_start, nodes_.at(kids[i]).deepest);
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
      if (GMIME_IS_MESSAGE_PART(kids[i])) o.closed = attached_closed(kids[i], o);
      map_[kids[i]] = o;
      if (GMIME_IS_MULTIPART(kids[i])) walk_multipart(GMIME_MULTIPART(kids[i]), o.body_start, o.end);
    }
    // The first boundary line after its last part is its own close delimiter, or the multipart ran
    // into an enclosing boundary or the end of the message.
    const std::size_t after = n > 0 ? offs[n - 1].end : region_start;
    const auto line = find_boundary_line(after, region_end);
    map_[GMIME_OBJECT(m)].closed = boundary && line && is_delimiter_of(raw_.substr(*line), boundary, true);
    if (open) --open_[*open];
  }

  struct Node {
    std::uint32_t first = 0, last = 0;  // its number, and the first number after its subtree
    std::size_t deepest = 0;
  };

  std::string_view raw_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;  // every boundary of the message
  std::vector<std::string_view> names_;                      // by id
  std::vector<std::vector<std::uint32_t>> owners_;           // by id: the numbers of its multiparts
  std::vector<std::uint32_t> odd_;                           // ids not found by text
  std::multimap<std::size_t, std::uint32_t> delimiters_;     // line start, boundary id
  std::map<std::size_t, std::size_t> scanned_;               // the ranges listed: start, end
  std::vector<int> open_;                                    // by id: how many enclosing multiparts have it
  std::unordered_map<const GMimeObject*, Node> nodes_;
  std::uint32_t next_ = 0;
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
