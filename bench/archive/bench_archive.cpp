// export_and_trash of a 10,000-message folder on a private Dovecot against a bare client that
// fetches the same messages the plain fast way (the run's rate over the bare rate, files and their
// flushes included), and the purge of those 10,000 Trash messages against a bare header
// fetch of that Trash (the purge's time over the bare time), with the server's own time for the
// same deletions beside it. The floors the export stands on are measured in the same run: the same
// files written and flushed one by one (bare_write_fsync) or by the hundred (bare_write_syncfs), and
// the server's own moves of the same messages (bare_move). Each job is also given over the sum of
// its parts measured alone in the same run (export_and_trash_vs_bare_parts: the fetch, the durable
// write by syncfs and the move; purge_vs_bare_parts: the header fetch and the deletion), which the
// jobs overlap. The deletion alone is timed in a Trash filled by moves, as the purge's was
// (bare_delete), and in a folder filled by deliveries (bare_delete_delivered), which the server
// empties faster. The purge's proof that a recorded Trash UID still holds the copied message reads
// the headers the purge fetches anyway, and the deleting session reads each chunk's sizes and
// headers again right before its mark: that fetch is part of the bare deletion too. The proof's own
// work, the digests of the header blocks, is given alone (purge_proof_digests). Prints "name: value
// unit" lines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../reread_events.hpp"
#include "../smoke.hpp"
#include "db/accounts.hpp"
#include "db/locked.hpp"
#include "db/schema.hpp"
#include "fixtures/dovecot.hpp"
#include "fixtures/raw_session.hpp"
#include "fixtures/sample_mail.hpp"
#include "imap_src/fetch_merge.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/archive/archive_run.hpp"
#include "jobs/purge/backup_check.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/purge/trash_map.hpp"
#include "jobs/scan/fetch_resilient.hpp"
#include "jobs/scan/scan_command.hpp"
#include "jobs/write_verified.hpp"
#include "keyring/secrets.hpp"
#include "mime_ops/header_block.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench-pw";
constexpr std::int64_t kCutoff = 1735689600;  // 2025-01-01: every sample message is older

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The dirty pages of what came before (the server's 30,000 deliveries, the index) written back, so
// that a timed part that flushes the file system pays only for its own writes.
void settle() { ::sync(); }

imap_src::ImapConn session(fixtures::Dovecot& d, const std::string& user) {
  auto c = imap_src::connect_with(d.host(), d.port(), user, imap_src::ImapAuth::Password{kPassword});
  if (!c) throw std::runtime_error(c.error().text());
  return std::move(*c);
}

std::vector<std::uint32_t> all_uids(imap_src::ImapConn& c, const std::string& folder) {
  if (!c.examine(folder)) throw std::runtime_error("examine " + folder);
  auto uids = fixtures::raw_session(c).uid_search("ALL");
  if (!uids) throw std::runtime_error("search");
  std::sort(uids->begin(), uids->end());
  return *uids;
}

// Seconds to fetch every message of the folder whole, the plain fast way: one UID FETCH of
// BODY.PEEK[] per range of 100 UIDs.
double bare_fetch(fixtures::Dovecot& d, const std::string& user, std::uint64_t& bytes) {
  auto c = session(d, user);
  const auto uids = all_uids(c, "INBOX");
  const auto start = Clock::now();
  bytes = 0;
  for (std::size_t at = 0; at < uids.size(); at += 100) {
    const std::vector<std::uint32_t> chunk(
        uids.begin() + static_cast<std::ptrdiff_t>(at),
        uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), at + 100)));
    auto r = fixtures::raw_session(c).uid_fetch(imap_src::uid_set(chunk), "(UID BODY.PEEK[])");
    if (!r) throw std::runtime_error(r.error().message());
    for (const auto& m : imap_src::merge_fetch(std::move(r->fetch), chunk))
      if (const auto* whole = m.section(""); whole && whole->data) bytes += whole->data->size();
  }
  const double secs = since(start);
  std::move(c).logout();
  return secs;
}

// Seconds for what the purge reads of the Trash: SELECT, UID SEARCH ALL, the headers by 200.
double bare_header_fetch(fixtures::Dovecot& d, const std::string& user) {
  auto c = session(d, user);
  const auto start = Clock::now();
  const auto uids = all_uids(c, "Trash");
  for (std::size_t at = 0; at < uids.size(); at += 200) {
    std::vector<std::uint32_t> chunk(
        uids.begin() + static_cast<std::ptrdiff_t>(at),
        uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), at + 200)));
    auto r =
        fixtures::raw_session(c).uid_fetch(imap_src::uid_set(chunk), "(UID RFC822.SIZE BODY.PEEK[HEADER])");
    if (!r) throw std::runtime_error("header fetch");
  }
  const double secs = since(start);
  std::move(c).logout();
  return secs;
}

// Seconds for the purge's proof that a recorded Trash UID still holds the copied message, beyond
// the header fetch it already makes: the digest of each header block of the Trash (the backup's
// comes from the read that checks it), on one thread.
double proof_digests(fixtures::Dovecot& d, const std::string& user) {
  auto c = session(d, user);
  const auto uids = all_uids(c, "Trash");
  auto r = fixtures::raw_session(c).uid_fetch(imap_src::uid_set(uids), "(UID RFC822.SIZE BODY.PEEK[HEADER])");
  if (!r) throw std::runtime_error("header fetch");
  const auto messages = imap_src::merge_fetch(std::move(r->fetch), uids);
  const auto start = Clock::now();
  std::size_t digests = 0;
  for (const auto& m : messages)
    if (const auto* h = m.section("HEADER"); h && h->data)
      digests += jobs::sha256_hex(mime_ops::header_block(*h->data)).size() / 64;
  const double secs = since(start);
  if (digests != uids.size()) throw std::runtime_error("headers");
  std::move(c).logout();
  return secs;
}

// Seconds to read what a scan reads of a folder (EXAMINE, UID SEARCH ALL, the summaries by 100,
// eight fetches in flight): the server's share of a job's re-read of that folder.
double bare_summary_fetch(fixtures::Dovecot& d, const std::string& user, const std::string& folder) {
  auto c = session(d, user);
  const auto start = Clock::now();
  const auto uids = all_uids(c, folder);
  for (std::size_t at = 0; at < uids.size(); at += 800) {
    std::vector<imap_src::Command> group;
    for (std::size_t b = at; b < std::min(uids.size(), at + 800); b += 100) {
      const std::vector<std::uint32_t> batch(
          uids.begin() + static_cast<std::ptrdiff_t>(b),
          uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), b + 100)));
      group.push_back(
          imap_src::Command("UID FETCH").atom(imap_src::uid_set(batch)).atom(imap_src::kSummaryItems));
    }
    if (!fixtures::raw_session(c).run_pipelined(group)) throw std::runtime_error("summary fetch");
  }
  const double secs = since(start);
  std::move(c).logout();
  return secs;
}

// Seconds for the server's part of a purge alone: the same deletions in the purge's chunks, in a
// folder of the same messages (another user's), with no check. Each deletion sends what the
// purge's does: the sizes and headers of its messages read again, the mark, with the places of the
// messages and the search for other marked ones in the same round trip (which the EXPUNGE replies
// are read against), then the UID EXPUNGE.
double bare_delete(fixtures::Dovecot& d, const std::string& user, const std::string& folder) {
  auto c = session(d, user);
  (void)all_uids(c, folder);  // Dovecot indexes the new mail on its first reading
  const auto start = Clock::now();
  if (!c.select(folder)) throw std::runtime_error("select");
  auto uids = fixtures::raw_session(c).uid_search("ALL");
  if (!uids) throw std::runtime_error("search");
  for (std::size_t at = 0; at < uids->size(); at += jobs::kDeleteChunk) {
    std::vector<std::uint32_t> chunk(
        uids->begin() + static_cast<std::ptrdiff_t>(at),
        uids->begin() + static_cast<std::ptrdiff_t>(std::min(uids->size(), at + jobs::kDeleteChunk)));
    const std::string set = imap_src::uid_set(chunk);
    if (!fixtures::raw_session(c).uid_fetch(set, "(UID RFC822.SIZE BODY.PEEK[HEADER])") ||
        !fixtures::raw_session(c).run_pipelined(
            {imap_src::Command("UID STORE").atom(set).atom("+FLAGS.SILENT (\\Deleted)"),
             imap_src::Command("UID FETCH").atom(set).atom("(UID)"),
             imap_src::Command("UID SEARCH").atom("DELETED")}) ||
        !fixtures::raw_session(c).uid_expunge(set))
      throw std::runtime_error("delete");
  }
  const double secs = since(start);
  std::move(c).logout();
  return secs;
}

// Seconds for the server's part of an export_and_trash alone: every message of a folder moved with
// UID MOVE in the export's groups of 1000, in another user's folder of the same messages.
double bare_move(fixtures::Dovecot& d, const std::string& user, const std::string& from,
                 const std::string& to, std::size_t group) {
  auto c = session(d, user);
  (void)all_uids(c, from);  // Dovecot indexes the new mail on its first reading
  if (!c.select(from)) throw std::runtime_error("select");
  auto uids = fixtures::raw_session(c).uid_search("ALL");
  if (!uids) throw std::runtime_error("search");
  std::sort(uids->begin(), uids->end());
  const auto start = Clock::now();
  for (std::size_t at = 0; at < uids->size(); at += group) {
    std::vector<std::uint32_t> chunk(
        uids->begin() + static_cast<std::ptrdiff_t>(at),
        uids->begin() + static_cast<std::ptrdiff_t>(std::min(uids->size(), at + group)));
    if (!c.move_uids(*c.uidvalidity(), chunk, to)) throw std::runtime_error("move");
  }
  const double secs = since(start);
  std::move(c).logout();
  return secs;
}

// Seconds to write `count` files of `size` bytes and fsync each, 8 at a time as the export checks
// its copies: the floor the disk sets under any export that flushes every file.
double bare_write_fsync(const fs::path& dir, int count, std::size_t size) {
  fs::create_directories(dir);
  const std::string bytes(size, 'x');
  std::atomic<int> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        const fs::path p = dir / (std::to_string(i) + ".eml");
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0)
          std::abort();
        ::close(fd);
      }
    });
  for (auto& t : threads) t.join();
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0 || ::fsync(d) != 0) std::abort();
  ::close(d);
  return since(start);
}

// Seconds to write the same files with no flush each and make them durable together, one syncfs
// of the file system per 100 files: the floor under an export that flushes its copies by batch.
double bare_write_syncfs(const fs::path& dir, int count, std::size_t size) {
  fs::create_directories(dir);
  const std::string bytes(size, 'x');
  const auto start = Clock::now();
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) std::abort();
  for (int i = 0; i < count; ++i) {
    const fs::path p = dir / (std::to_string(i) + ".eml");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    if ((i + 1) % 100 == 0 || i + 1 == count)
      if (::syncfs(d) != 0) std::abort();
  }
  ::close(d);
  return since(start);
}

// Seconds to read back every exported file from the disk (its pages dropped first) and compare
// its digest, as the purge checks each backup before it deletes: its local floor.
double bare_backup_read(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), ::close(fd);
  }
  const std::optional<std::string> none_such =
      std::string(64, '0');  // read and hashed whole, then found unequal
  const auto start = Clock::now();
  std::size_t equal = 0;
  for (const auto& f : files)
    equal += jobs::backup_is_exact(f.string(), static_cast<std::int64_t>(fs::file_size(f)), none_such);
  if (equal != 0) std::abort();
  return since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : bench::sized(10000, 300);
  char tmpl[] = "/tmp/molvara-bench-archive-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);

  fixtures::Dovecot::Options options;
  options.users = {{"bench", kPassword, ""}, {"peer", kPassword, ""}};
  fixtures::Dovecot dovecot(options);
  for (int i = 0; i < total; ++i) {
    dovecot.deliver("bench", "INBOX", fixtures::sample_mail(i, i % 4 == 0));
    dovecot.deliver("peer", "INBOX", fixtures::sample_mail(i, i % 4 == 0));
    dovecot.deliver("peer", "Incoming", fixtures::sample_mail(i, i % 4 == 0));
    dovecot.deliver("peer", "Delivered", fixtures::sample_mail(i, i % 4 == 0));
  }

  db::Locked index;
  auto conn = db::Connection::open((dir / "index.sqlite").string());
  if (!conn || !db::apply_schema(*conn)) return 3;
  *index.lock() = std::move(*conn);
  db::Account account{.id = "bench-archive-account",
                      .label = "Bench",
                      .kind = "imap",
                      .host = dovecot.host(),
                      .port = dovecot.port(),
                      .username = "bench",
                      .created_at = 1,
                      .last_scan = {},
                      .quota_used = {},
                      .quota_limit = {}};
  if (!db::insert_account(*index.lock(), account) || !keyring::save_secret(account.id, kPassword)) return 4;
  bench::RereadEvents events;
  std::atomic<bool> cancel{false};
  if (auto s = jobs::scan_command(index, account.id, cancel, events); !s) {
    std::cerr << s.error().text() << "\n";
    return 5;
  }

  // Best of two for the bare fetch (the first reading also lets Dovecot build its caches).
  std::uint64_t bytes = 0;
  double bare = 1e9;
  for (int round = 0; round < 2; ++round) bare = std::min(bare, bare_fetch(dovecot, "bench", bytes));

  settle();
  events.reread = 0;
  const auto start = Clock::now();
  auto run = jobs::run_archive(
      index, {account.id, kCutoff, {}, jobs::ArchiveMode::ExportAndTrash, (dir / "out").string()}, cancel,
      events);
  const double archive = since(start);
  if (!run || run->ok != static_cast<std::uint64_t>(total)) {
    std::cerr << (run ? (run->errors.empty() ? "short" : run->errors.front()) : run.error().text()) << "\n";
    return 6;
  }

  const double archive_reread = events.reread;
  events.reread = 0;
  const double summaries = bare_summary_fetch(dovecot, "bench", "Trash");
  double headers = 1e9;
  for (int round = 0; round < 2; ++round) headers = std::min(headers, bare_header_fetch(dovecot, "bench"));
  const double proof = proof_digests(dovecot, "bench");
  const auto purge_start = Clock::now();
  auto purged = jobs::purge_trash(index, account.id, cancel, events);
  const double purge = since(purge_start);
  keyring::delete_secret(account.id);
  if (!purged || purged->ok != static_cast<std::uint64_t>(total)) {
    std::cerr << (purged ? "purged " + std::to_string(purged->ok) : purged.error().text()) << "\n";
    return 7;
  }

  std::cout << "messages: " << total << " count\n";
  std::cout << "bare_fetch: " << bare << " s\n";
  std::cout << "export_and_trash: " << archive << " s\n";
  std::cout << "export_and_trash_vs_bare_fetch: " << bare / archive << " x\n";
  std::cout << "export_and_trash_reread: " << archive_reread << " s\n";
  std::cout << "bare_trash_summary_fetch: " << summaries << " s\n";
  settle();
  const double floor =
      bare_write_fsync(dir / "fsync-floor", total, bytes / static_cast<std::uint64_t>(total));
  std::cout << "bare_write_fsync: " << floor << " s\n";
  settle();
  const double durable =
      bare_write_syncfs(dir / "syncfs-floor", total, bytes / static_cast<std::uint64_t>(total));
  std::cout << "bare_write_syncfs: " << durable << " s\n";
  const double move = bare_move(dovecot, "peer", "INBOX", "Archive", 1000);
  std::cout << "bare_move: " << move << " s\n";
  std::cout << "export_and_trash_vs_bare_parts: " << archive / (bare + durable + move) << " x\n";
  std::cout << "bare_header_fetch: " << headers << " s\n";
  std::cout << "purge_proof_digests: " << proof << " s\n";
  std::cout << "purge: " << purge << " s\n";
  std::cout << "purge_vs_bare_header_fetch: " << purge / headers << " x\n";
  std::cout << "purge_reread: " << events.reread << " s\n";
  // The server's own deletion time, beside the reading the goal compares with.
  // The purge's Trash was filled by the export's moves, and the server deletes from a folder so
  // filled more slowly than from one its deliveries filled: the peer's is filled the same way.
  (void)bare_move(dovecot, "peer", "Incoming", "Trash", 1000);
  const double deletion = bare_delete(dovecot, "peer", "Trash");
  std::cout << "bare_delete: " << deletion << " s\n";
  std::cout << "bare_delete_delivered: " << bare_delete(dovecot, "peer", "Delivered") << " s\n";
  std::cout << "purge_vs_bare_header_fetch_and_delete: " << purge / (headers + deletion) << " x\n";
  std::cout << "purge_vs_bare_parts: " << purge / (headers + deletion) << " x\n";
  std::cout << "bare_backup_read: " << bare_backup_read(dir / "out") << " s\n";
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
