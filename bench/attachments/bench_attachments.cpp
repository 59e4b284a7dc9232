// The strip of one attachment from each of 1,000 messages of 200 KB, and from messages of 25 MB,
// on a private Dovecot, against a bare fetch + append + read back + expunge of the same messages in
// the same run (no copies on disk, no parsing, no index). The strip runs the whole attachment run: backups
// written, flushed and read back, the new version confirmed, the index and the log updated. The two
// take turns over tenths of the messages (the 25 MB case: three messages, one a turn) so that both
// meet the same load. Prints "name: value unit" lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "../reread_events.hpp"
#include "../smoke.hpp"
#include "db/accounts.hpp"
#include "db/locked.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "fixtures/dovecot.hpp"
#include "fixtures/raw_session.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "jobs/scan/scan_command.hpp"
#include "keyring/secrets.hpp"
#include "util/base64.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "bench-pw";

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A message of about `size` bytes: a short text part and one Base64 attachment.
std::string message(int i, std::size_t size) {
  std::string bytes(size * 3 / 4, '\0');
  std::uint32_t x = 12345u + static_cast<std::uint32_t>(i);
  for (auto& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  const std::string b64 = util::base64(bytes);
  std::string body;
  for (std::size_t at = 0; at < b64.size(); at += 76) body += b64.substr(at, 76) + "\r\n";
  const std::string n = std::to_string(i);
  return "From: Ana <ana@example.org>\r\nTo: rui@example.org\r\nSubject: Relatório " + n +
         "\r\nDate: Tue, 5 Mar 2024 14:03:22 +0100\r\nMessage-ID: <" + n +
         "@bench>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nSegue o relatório.\r\n--b\r\nContent-Type: "
         "application/pdf; name=\"r" +
         n + ".pdf\"\r\nContent-Disposition: attachment; filename=\"r" + n +
         ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body + "--b--\r\n";
}

imap_src::ImapConn sign_in(fixtures::Dovecot& server, const std::string& user) {
  auto c =
      imap_src::connect_with(server.host(), server.port(), user, imap_src::ImapAuth::Password{kPassword});
  if (!c) throw std::runtime_error(c.error().text());
  return std::move(*c);
}

// Fetch, append the same bytes, read the copy back, read the old one's size and header again and
// delete it (the deletion that reads back what went), message by message, for the UIDs given: the
// reads a strip makes to prove what it deletes are the bare parts' too. The sign-in counted as the
// run's is. `proof` gathers the time the old one's second read takes.
double bare(fixtures::Dovecot& server, const std::string& user, const std::vector<std::uint32_t>& uids,
            double& proof) {
  const auto start = Clock::now();
  auto c = sign_in(server, user);
  auto uidvalidity = c.select("INBOX");
  if (!uidvalidity) throw std::runtime_error("select");
  for (std::uint32_t uid : uids) {
    auto raw = c.fetch_raw(uid);
    if (!raw) throw std::runtime_error(raw.error().text());
    auto appended = fixtures::raw_session(c).run(
        imap_src::Command("APPEND").quoted("INBOX").atom("(\\Seen)").literal(raw->raw));
    if (!appended || !appended->append_uid) throw std::runtime_error("append");
    auto back = c.stored_bytes(appended->append_uid->uids.back().last);
    if (!back || !*back || **back != raw->raw) throw std::runtime_error("read back");
    const auto proving = Clock::now();
    auto proven = c.holds({*uidvalidity, uid}, raw->raw);
    proof += since(proving);
    if (!proven || !*proven) throw std::runtime_error("proof");
    auto went = c.delete_uids(*uidvalidity, {uid});
    if (!went || went->size() != 1) throw std::runtime_error("expunge");
  }
  std::move(c).logout();
  return since(start);
}

std::vector<std::uint32_t> inbox_uids(fixtures::Dovecot& server, const std::string& user) {
  auto c = sign_in(server, user);
  if (!c.examine("INBOX")) throw std::runtime_error("examine");
  auto uids = fixtures::raw_session(c).uid_search("ALL");
  std::move(c).logout();
  std::sort(uids->begin(), uids->end());
  return *uids;
}

// An account of the user in a new index, read by a scan: what the attachment run starts from.
struct Indexed {
  Indexed(fixtures::Dovecot& server, const std::string& user, const fs::path& work) : work(work) {
    fs::create_directories(work);
    auto conn = db::Connection::open((work / "index.sqlite").string());
    if (!conn || !db::apply_schema(*conn)) throw std::runtime_error("index");
    *index.lock() = std::move(*conn);
    account.id = "bench-" + user;
    account.label = "Bench";
    account.kind = "imap";
    account.host = server.host();
    account.port = server.port();
    account.username = user;
    if (!db::insert_account(*index.lock(), account) || !keyring::save_secret(account.id, kPassword))
      throw std::runtime_error("account");
    if (!jobs::scan_command(index, account.id, cancel, events)) throw std::runtime_error("scan");
    auto all = db::query<std::int64_t>(*index.lock(), "SELECT id FROM attachments ORDER BY uid",
                                       [](db::RowReader& r) { return r.i64(0); });
    ids = *all;
  }
  ~Indexed() { keyring::delete_secret(account.id); }

  // The attachment run's strip of the given attachments.
  double strip(const std::vector<std::int64_t>& chosen) {
    const auto start = Clock::now();
    auto r = jobs::run_attachments(index, chosen, jobs::AttachmentAction::strip, std::nullopt,
                                   (work / "backup").string(), cancel, events);
    const double secs = since(start);
    if (!r || r->failed) throw std::runtime_error(r ? r->errors.front() : r.error().text());
    return secs;
  }

  fs::path work;
  db::Locked index;
  db::Account account;
  bench::RereadEvents events;
  std::atomic<bool> cancel{false};
  std::vector<std::int64_t> ids;
};

}  // namespace

// An optional argument sets the number of 200 KB messages (1000 by default).
int main(int argc, char** argv) {
  try {
    const int count = argc > 1 ? std::atoi(argv[1]) : bench::sized(1000, 30);
    fixtures::Dovecot server;
    const fs::path work = fs::temp_directory_path() / ("molvara-bench-attach-" + std::to_string(::getpid()));
    struct Load {
      const char* name;
      int count;
      std::size_t size;
    } loads[] = {{"1000", count, 200 * 1000}, {"25mb", 1, bench::sized(25, 2) * 1000 * 1000}};
    // The machine's load changes while a benchmark runs: the bare and the stripping passes take
    // turns over slices of the messages, so that both see the same load.
    double ratio[2] = {0, 0};
    for (int l = 0; l < 2; ++l) {
      const auto& load = loads[l];
      const std::string bare_user = std::string("bare") + load.name,
                        strip_user = std::string("strip") + load.name;
      const int copies = load.count == 1 ? 3 : 1;  // the large message: three of it, one a turn
      for (const auto& u : {bare_user, strip_user}) {
        server.add_user({u, kPassword, ""});
        for (int i = 0; i < load.count * copies; ++i)
          server.deliver(u, "INBOX", message(i, load.size), {"\\Seen"}, 1700000000);
      }
      const auto uids = inbox_uids(server, bare_user);
      Indexed stripped(server, strip_user, work / load.name);
      const std::size_t slice = std::max<std::size_t>(1, uids.size() / 10);
      double b = 0, s = 0, proof = 0;
      for (std::size_t at = 0; at < uids.size(); at += slice) {
        const std::size_t end = std::min(uids.size(), at + slice);
        b += bare(server, bare_user, {uids.begin() + at, uids.begin() + end}, proof);
        s += stripped.strip({stripped.ids.begin() + at, stripped.ids.begin() + end});
      }
      ratio[l] = s / b;
      std::cout << "bare_" << load.name << ": " << b << " s\n"
                << "strip_" << load.name << ": " << s << " s\n"
                << "strip_" << load.name << "_reread: " << stripped.events.reread << " s\n"
                << "proof_" << load.name
                << "_per_message: " << proof / static_cast<double>(uids.size()) * 1000 << " ms\n";
    }
    std::cout << "strip_vs_bare: " << ratio[0] << " x\n"
              << "strip_25mb_vs_bare: " << ratio[1] << " x\n";
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::cerr << "bench_attachments: " << e.what() << "\n";
    return 1;
  }
}
