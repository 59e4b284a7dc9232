// Our parse of each corpus message must find the parts that Dovecot finds: the same section
// numbers as its BODYSTRUCTURE, and for each leaf the bytes of BODY[n.MIME] and BODY[n].
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "fixtures/dovecot.hpp"
#include "imap_src/imap_conn.hpp"
#include "imap_src/summary_from_fetch.hpp"
#include "mime_ops/leaf_parts.hpp"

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

TEST(Agreement, PartsAndOffsetsMatchDovecot) {
  fixtures::Dovecot dovecot;
  const std::vector<std::string> messages = corpus::generate(60, 20261218);
  for (const auto& m : messages) dovecot.deliver("alice", "INBOX", m);

  auto conn = imap_src::connect_with(dovecot.host(), dovecot.port(), "alice",
                                     imap_src::ImapAuth(imap_src::ImapAuth::Password{"alice-pw"}));
  ASSERT_TRUE(conn) << conn.error().text();
  ASSERT_TRUE(conn->select("INBOX"));
  auto listing = conn->session.uid_fetch("1:*", "(UID ENVELOPE BODYSTRUCTURE BODY.PEEK[])");
  ASSERT_TRUE(listing) << listing.error().message();
  ASSERT_EQ(listing->fetch.size(), messages.size());

  std::size_t leaves_checked = 0, rows_checked = 0;
  for (const auto& f : listing->fetch) {
    SCOPED_TRACE("uid " + std::to_string(*f.uid));
    ASSERT_TRUE(f.body_structure);
    const std::string raw = section_text(f, "");
    auto parsed = mime_ops::parse(raw);
    ASSERT_TRUE(parsed) << raw;
    const auto leaves = mime_ops::leaf_parts(*parsed);

    std::vector<std::string> theirs, ours;
    const bool multipart = f.body_structure->kind == imap_src::BodyNode::Kind::Multipart;
    if (multipart)
      server_leaves(*f.body_structure, "", theirs);
    else
      theirs.push_back("1");
    for (const auto& l : leaves) ours.push_back(l.id);
    ASSERT_EQ(ours, theirs) << raw;

    // The rows the scan would store name the same parts, with the same names and types.
    std::map<std::string, const mime_ops::LeafPart*> by_id;
    for (const auto& l : leaves) by_id[l.id] = &l;
    const auto summary = imap_src::summary_from_fetch(f);
    ASSERT_TRUE(summary);
    ASSERT_TRUE(summary->subject);
    EXPECT_EQ(summary->subject, parsed->subject());
    EXPECT_EQ(summary->subject->find("=?"), std::string::npos) << *summary->subject;
    EXPECT_EQ(summary->from_name, "Tester");
    EXPECT_EQ(summary->from_addr, "t@example.org");
    for (const auto& row : summary->attachments) {
      SCOPED_TRACE("part " + row.part);
      ASSERT_TRUE(by_id.count(row.part));
      EXPECT_EQ(mime_ops::part_filename(by_id[row.part]->part, row.part), row.filename);
      EXPECT_EQ(by_id[row.part]->part.mime_type(), row.mime);
      ++rows_checked;
    }

    std::string items = "(";
    for (const auto& l : leaves)
      items += (multipart ? "BODY.PEEK[" + l.id + ".MIME] " : "") + "BODY.PEEK[" + l.id + "] ";
    items.back() = ')';
    auto sections = conn->session.uid_fetch(std::to_string(*f.uid), items);
    ASSERT_TRUE(sections) << sections.error().message();
    ASSERT_EQ(sections->fetch.size(), 1u);
    for (const auto& l : leaves) {
      SCOPED_TRACE("part " + l.id);
      const auto o = l.part.offsets();
      if (multipart) {
        EXPECT_EQ(raw.substr(o.header_start, o.body_start - o.header_start),
                  section_text(sections->fetch[0], l.id + ".MIME"));
      }
      EXPECT_EQ(raw.substr(o.body_start, o.end - o.body_start), section_text(sections->fetch[0], l.id));
      ++leaves_checked;
    }
  }
  EXPECT_GT(leaves_checked, 150u);
  EXPECT_GT(rows_checked, 50u);
  std::move(*conn).logout();
}

}  // namespace
