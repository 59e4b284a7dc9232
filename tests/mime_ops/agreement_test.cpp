// Our parse of each corpus message must find the parts that Dovecot finds: the same section numbers
// as its BODYSTRUCTURE, and for each leaf the bytes of BODY[n.MIME] and BODY[n].
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "fixtures/dovecot.hpp"
#include "fixtures/raw_session.hpp"
#include "hostile.hpp"
#include "imap_src/imap_conn.hpp"
#include "imap_src/summary_from_fetch.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "sealed.hpp"
#include "util/ascii.hpp"

namespace {

// The section numbers of the leaves of a BODYSTRUCTURE, an attached message counting as one.
void server_leaves(const imap_src::BodyNode& node, const std::string& id, std::vector<std::string>& out) {
  if (node.kind != imap_src::BodyNode::Kind::Multipart) {
    out.push_back(id);
    return;
  }
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const std::string pos = std::to_string(i + 1);
    server_leaves(node.children[i], id.empty() ? pos : id + "." + pos, out);
  }
}

std::string section_text(const imap_src::FetchMessage& f, const std::string& spec) {
  const imap_src::Section* s = f.section(spec);
  EXPECT_NE(s, nullptr) << spec;
  return s && s->data ? std::string(*s->data) : std::string();
}

// One message as Dovecot stores it: its leaves in BODYSTRUCTURE and in our parse, the index rows
// against the raw path's names, and each leaf's bytes against BODY[n.MIME] and BODY[n]. Returns the
// raw path's leaves as (id, mime, name), or nothing after a fatal failure.
struct Seen {
  std::string id, mime, name;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) { *os << s.id << " " << s.mime << " [" << s.name << "]"; }

struct Checked {
  std::vector<Seen> leaves;
  std::size_t rows = 0;
};

// The BODYSTRUCTURE node of a leaf, by its section number.
const imap_src::BodyNode* server_node(const imap_src::BodyNode& top, const std::string& id) {
  if (top.kind != imap_src::BodyNode::Kind::Multipart) return id == "1" ? &top : nullptr;
  const imap_src::BodyNode* node = &top;
  std::size_t at = 0;
  while (at <= id.size()) {
    const std::size_t dot = std::min(id.find('.', at), id.size());
    const std::size_t i = std::stoul(id.substr(at, dot - at));
    if (node->kind != imap_src::BodyNode::Kind::Multipart || i == 0 || i > node->children.size())
      return nullptr;
    node = &node->children[i - 1];
    at = dot + 1;
  }
  return node;
}

// Each leaf's bytes against BODY[n.MIME] (in a multipart message) and BODY[n].
void expect_sections(imap_src::ImapConn& conn, std::uint32_t uid, const std::string& raw,
                     const std::vector<mime_ops::LeafPart>& leaves, bool multipart) {
  std::string items = "(";
  for (const auto& l : leaves)
    items += (multipart ? "BODY.PEEK[" + l.id + ".MIME] " : "") + "BODY.PEEK[" + l.id + "] ";
  items.back() = ')';
  auto sections = fixtures::raw_session(conn).uid_fetch(std::to_string(uid), items);
  EXPECT_TRUE(sections) << sections.error().message();
  if (!sections || sections->fetch.empty()) return;
  for (const auto& l : leaves) {
    SCOPED_TRACE("part " + l.id);
    const auto o = l.part.offsets();
    if (multipart) {
      EXPECT_EQ(raw.substr(o.header_start, o.body_start - o.header_start),
                section_text(sections->fetch[0], l.id + ".MIME"));
    }
    EXPECT_EQ(raw.substr(o.body_start, o.end - o.body_start), section_text(sections->fetch[0], l.id));
  }
}

std::vector<Seen> seen(const std::vector<mime_ops::LeafPart>& leaves) {
  std::vector<Seen> out;
  for (const auto& l : leaves)
    out.push_back({l.id, l.part.media_type().text(), mime_ops::part_filename(l.part, l.id)});
  return out;
}

// How many levels of multiparts and attached messages the parse holds.
int depth(const mime_ops::Part& part) {
  int deepest = 0;
  for (const auto& child : part.children()) deepest = std::max(deepest, depth(child));
  if (const auto inner = part.attached()) deepest = depth(*inner);
  return deepest + 1;
}

// The IMAP reader reads a BODYSTRUCTURE this many levels deep; Dovecot's of a message nested deeper
// is no reply it takes, so such a message is held against the server's sections alone.
constexpr int kReaderDepth = 40;

Checked check_against_server(imap_src::ImapConn& conn, const imap_src::FetchMessage& f) {
  Checked out;
  EXPECT_TRUE(f.body_structure);
  if (!f.body_structure) return out;
  const std::string raw = section_text(f, "");
  auto parsed = mime_ops::parse(raw);
  EXPECT_TRUE(parsed) << raw;
  if (!parsed) return out;
  const auto leaves = mime_ops::leaf_parts(*parsed);

  std::vector<std::string> theirs, ours;
  const bool multipart = f.body_structure->kind == imap_src::BodyNode::Kind::Multipart;
  if (multipart)
    server_leaves(*f.body_structure, "", theirs);
  else
    theirs.push_back("1");
  out.leaves = seen(leaves);
  for (const auto& l : leaves) {
    ours.push_back(l.id);
    // The type the server gives the leaf is the one we read.
    if (const auto* node = server_node(*f.body_structure, l.id)) {
      EXPECT_EQ(util::ascii_lower(node->type) + "/" + util::ascii_lower(node->subtype),
                l.part.media_type().text())
          << "part " << l.id;
    }
  }
  EXPECT_EQ(ours, theirs) << raw;
  if (ours != theirs) return out;

  // The rows the scan would store name the same parts, with the same names and types.
  std::map<std::string, const mime_ops::LeafPart*> by_id;
  for (const auto& l : leaves) by_id[l.id] = &l;
  const auto summary = imap_src::summary_from_fetch(f);
  EXPECT_TRUE(summary);
  if (!summary) return out;
  EXPECT_EQ(summary->subject, parsed->subject());
  for (const auto& row : summary->attachments) {
    SCOPED_TRACE("part " + row.part);
    EXPECT_TRUE(by_id.count(row.part));
    if (!by_id.count(row.part)) continue;
    EXPECT_EQ(mime_ops::part_filename(by_id[row.part]->part, row.part), row.filename);
    EXPECT_EQ(by_id[row.part]->part.media_type().text(), row.mime);
    ++out.rows;
  }

  expect_sections(conn, *f.uid, raw, leaves, multipart);
  return out;
}

imap_src::ImapConn signed_in(fixtures::Dovecot& dovecot) {
  auto conn = imap_src::connect_with(dovecot.host(), dovecot.port(), "alice",
                                     imap_src::ImapAuth(imap_src::ImapAuth::Password{"alice-pw"}));
  if (!conn) throw std::runtime_error(conn.error().text());
  if (!conn->select("INBOX")) throw std::runtime_error("SELECT INBOX");
  return std::move(*conn);
}

TEST(Agreement, PartsAndOffsetsMatchDovecot) {
  fixtures::Dovecot dovecot;
  const std::vector<std::string> messages = corpus::generate(60, 20261218);
  for (const auto& m : messages) dovecot.deliver("alice", "INBOX", m);
  auto conn = signed_in(dovecot);
  auto listing = fixtures::raw_session(conn).uid_fetch("1:*", "(UID ENVELOPE BODYSTRUCTURE BODY.PEEK[])");
  ASSERT_TRUE(listing) << listing.error().message();
  ASSERT_EQ(listing->fetch.size(), messages.size());

  std::size_t leaves_checked = 0, rows_checked = 0;
  for (const auto& f : listing->fetch) {
    SCOPED_TRACE("uid " + std::to_string(*f.uid));
    const auto summary = imap_src::summary_from_fetch(f);
    ASSERT_TRUE(summary && summary->subject);
    EXPECT_EQ(summary->subject->find("=?"), std::string::npos) << *summary->subject;
    EXPECT_EQ(summary->from_name, "Tester");
    EXPECT_EQ(summary->from_addr, "t@example.org");
    const Checked c = check_against_server(conn, f);
    leaves_checked += c.leaves.size();
    rows_checked += c.rows;
  }
  EXPECT_GT(leaves_checked, 150u);
  EXPECT_GT(rows_checked, 50u);
  std::move(conn).logout();
}

// Each hostile, signed or encrypted message: the server, the raw parse and the index name and type
// every leaf alike, and the names and types are the ones written in the table.
void expect_one_view(const std::vector<hostile::Case>& cases) {
  fixtures::Dovecot dovecot;
  std::string shallow, deep;  // UID sets
  for (std::size_t i = 0; i < cases.size(); ++i) {
    dovecot.deliver("alice", "INBOX", cases[i].raw);
    auto parsed = mime_ops::parse(cases[i].raw);
    ASSERT_TRUE(parsed) << cases[i].what;
    std::string& set = depth(parsed->root()) > kReaderDepth ? deep : shallow;
    set += (set.empty() ? "" : ",") + std::to_string(i + 1);
  }
  auto conn = signed_in(dovecot);
  auto listing = fixtures::raw_session(conn).uid_fetch(shallow, "(UID ENVELOPE BODYSTRUCTURE BODY.PEEK[])");
  ASSERT_TRUE(listing) << listing.error().message();
  // A reply's fetched items point into its own buffer: each reply stays whole.
  std::vector<const imap_src::FetchMessage*> fetched;
  for (const auto& f : listing->fetch) fetched.push_back(&f);
  auto more =
      deep.empty() ? decltype(listing)() : fixtures::raw_session(conn).uid_fetch(deep, "(UID BODY.PEEK[])");
  ASSERT_TRUE(more) << more.error().message();
  for (const auto& f : more->fetch) fetched.push_back(&f);
  ASSERT_EQ(fetched.size(), cases.size());
  for (const auto* item : fetched) {
    const imap_src::FetchMessage& f = *item;
    ASSERT_TRUE(f.uid && *f.uid >= 1 && *f.uid <= cases.size());
    const hostile::Case& c = cases[*f.uid - 1];
    SCOPED_TRACE(c.what);
    std::vector<Seen> expected;
    for (const auto& l : c.leaves) expected.push_back({l.id, l.mime, l.name});
    if (f.body_structure) {
      EXPECT_EQ(check_against_server(conn, f).leaves, expected);
      continue;
    }
    const std::string raw = section_text(f, "");
    EXPECT_EQ(raw, c.raw);
    auto parsed = mime_ops::parse(raw);
    ASSERT_TRUE(parsed);
    const auto leaves = mime_ops::leaf_parts(*parsed);
    EXPECT_EQ(seen(leaves), expected);
    expect_sections(conn, *f.uid, raw, leaves, parsed->root().is_multipart());
  }
  std::move(conn).logout();
}

TEST(Agreement, HostileMessagesGetOneNamePerPart) { expect_one_view(hostile::cases()); }

// Every form but those with a NUL: the server stores a NUL as the byte 0x80, which makes another
// message (one whose type it reads as empty).
TEST(Agreement, SealedMessagesGetOneTypePerPart) {
  sealed::Keys keys;
  std::vector<hostile::Case> stored;
  for (const auto& c : keys.cases())
    if (c.raw.find('\0') == std::string::npos) stored.push_back(c);
  expect_one_view(stored);
}

}  // namespace
