/*
 * Takes a snapshot of an account's server folders and of the files under a work directory, then
 * compares the original messages with it. look fills a Mailbox, and the checks only read it, so
 * one snapshot can serve them all. Loss, leftovers and local copies are judged by exact bytes.
 * Versions are judged by Message-ID alone, because a rewritten message has other bytes under the
 * same ID.
 */
#include "fault_run/mailbox_check.hpp"

#include <fstream>
#include <map>
#include <sstream>

#include "accounts/connect_account.hpp"
#include "fixtures/raw_session.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/message_id_of.hpp"

namespace fault_run {

namespace fs = std::filesystem;

namespace {

// Messages without an ID all get this same text, so the originals need distinct Message-IDs for
// the version count to mean anything.
std::string id_of(const std::string& raw) { return jobs::message_id_of(raw).value_or("(no Message-ID)"); }

util::Result<void> read_folder(imap_src::ImapConn& conn, const imap_src::ServerFolder& folder, Mailbox& out) {
  // EXAMINE opens the folder read-only, so looking at the mailbox does not change what a later run
  // finds.
  if (auto opened = conn.examine(folder.name); !opened) return util::fail(opened.error());
  auto uids = fixtures::raw_session(conn).uid_search("ALL");
  if (!uids) return util::fail("UID SEARCH " + folder.name + ": " + uids.error().message());
  // An empty folder ends here as a success, because a UID FETCH needs at least one UID in its set.
  if (uids->empty()) return {};
  // PEEK fetches the whole message without setting \Seen.
  auto reply = fixtures::raw_session(conn).uid_fetch(imap_src::uid_set(*uids), "(UID BODY.PEEK[])");
  if (!reply) return util::fail("UID FETCH " + folder.name + ": " + reply.error().message());
  for (const auto& m : imap_src::merge_fetch(std::move(reply->fetch), *uids))
    if (const auto* s = m.section(""); s && s->data)
      out.server.push_back({folder.name, std::string(*s->data), folder.special == "trash"});
  return {};
}

}  // namespace

util::Result<Mailbox> look(const db::Account& account, const fs::path& work) {
  Mailbox out;
  auto conn = accounts::connect_account(account);
  if (!conn) return util::fail(conn.error());
  auto folders = conn->folders();
  if (!folders) return util::fail(folders.error());
  for (const auto& f : *folders)
    if (auto read = read_folder(*conn, f, out); !read) return util::fail(read.error());
  std::move(*conn).logout();
  std::error_code ec;
  for (fs::recursive_directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.local.push_back({it->path().string(), ss.str()});
  }
  return out;
}

std::vector<std::string> lost(const std::vector<std::string>& originals, const Mailbox& now) {
  std::vector<std::string> out;
  for (const auto& o : originals) {
    bool found = false;
    // The Trash counts as a place here: a message there with its exact bytes is not lost.
    for (const auto* side : {&now.server, &now.local})
      for (const auto& s : *side) found = found || s.bytes == o;
    if (!found) out.push_back(id_of(o));
  }
  return out;
}

std::vector<std::string> doubled(const std::vector<std::string>& originals, const Mailbox& now) {
  std::vector<std::string> out;
  for (const auto& o : originals) {
    const std::string id = id_of(o);
    int versions = 0;
    // Each match adds 1: INBOX holding an original and its stripped version under one ID gives 2,
    // while a copy in the Trash adds 0.
    for (const auto& s : now.server) versions += !s.in_trash && id_of(s.bytes) == id;
    if (versions > 1) out.push_back(id);
  }
  return out;
}

std::vector<std::string> unfinished(const std::vector<std::string>& originals, const Mailbox& now,
                                    bool done_in_trash) {
  std::vector<std::string> out;
  for (const auto& o : originals) {
    const std::string id = id_of(o);
    int left = 0;
    // Exact bytes are compared, so a stripped version in INBOX is not taken for the original left
    // behind.
    for (const auto& s : now.server)
      left += s.bytes == o && (done_in_trash ? s.in_trash : s.where == "INBOX");
    if (left > 0) out.push_back(id + " still in " + (done_in_trash ? "the Trash" : "INBOX"));
    // Asked about one original at a time, so that its findings stay together in the result.
    if (auto twice = doubled({o}, now); !twice.empty())
      out.push_back(id + ": two versions outside the Trash");
  }
  return out;
}

std::vector<LocalCopies> doubled_copies(const std::vector<std::string>& originals, const Mailbox& now) {
  std::vector<LocalCopies> out;
  for (const auto& o : originals) {
    LocalCopies c{id_of(o), {}};
    // Comparing whole files keeps an attachment saved beside the message from counting as a copy
    // of it.
    for (const auto& s : now.local)
      if (s.bytes == o) c.paths.push_back(s.where);
    if (c.paths.size() > 1) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace fault_run
