// The fault-injection run: every destructive mail job, run by the driver against a fresh mailbox
// behind the fault proxy, once per fault point: the connection cut after each message either side
// sends (and inside each large one, such as an APPEND literal), and the driver killed with SIGKILL
// at each of those points. After each run, and after running the job again without a fault, the
// mailbox is read back: every original message must be on the server or in a local copy with
// exactly its bytes, and after the second run in one local copy only (unless a result names both).
//   fault_sweep [--short] [--stalls] [--jobs N] [OPERATION...]
// --short takes every third point; --stalls adds, per operation, a connection that goes silent in
// the middle of the job (each costs the client's read time-out, 45 s). Prints fault_points_OP,
// lost_messages_OP, doubled_copies_OP, then the totals; exits 1 on any loss or doubled copy.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/accounts.hpp"
#include "db/locked.hpp"
#include "db/schema.hpp"
#include "fault_run/mailbox_check.hpp"
#include "fault_run/test_mail.hpp"
#include "fixtures/dovecot.hpp"
#include "fixtures/fault_proxy.hpp"
#include "jobs/scan/scan_account.hpp"
#include "keyring/secrets.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;
using fault_run::Mailbox;
using fixtures::Fault;
using fixtures::Flow;

namespace {

constexpr const char* kPassword = "fault-pw";
constexpr int kMessages = 2;
// An up chunk larger than any command line carries a message: it is also cut in its middle.
constexpr std::uint64_t kLiteralChunk = 300;
constexpr auto kDriverTimeout = std::chrono::seconds(120);

const std::vector<std::string> kOperations = {"strip", "trash_message", "export_and_trash", "server_folder",
                                              "purge"};

class NoDesktop : public jobs::EventSink {
 public:
  void emit(std::string_view, const util::Json&) override {}
  void notify(const std::string&, const std::string&) override {}
};

// Where a fault falls: after the n-th write of one side (its bytes counted), or in its middle.
struct Place {
  std::size_t connection;
  Flow flow;
  std::uint64_t at;
  std::string where;  // "after client write 7", "inside client write 9"
};

struct Point {
  Fault::Kind kind;
  Place place;
  std::string describe() const {
    const char* what = kind == Fault::Kind::Cut ? "cut" : kind == Fault::Kind::Stall ? "stall" : "kill";
    return std::string(what) + " conn " + std::to_string(place.connection) + " " + place.where + " (byte " +
           std::to_string(place.at) + ")";
  }
};

struct PointOutcome {
  std::size_t lost = 0;
  bool fired = false;
  std::size_t doubled = 0;  // originals with a second local copy that no run's result names
};

// One mailbox and index made for one run.
struct Prepared {
  fs::path dir;
  db::Account account;  // as the index holds it: behind the proxy
  db::Account direct;   // the same, straight to the server
  std::vector<std::string> originals;

  fs::path index() const { return dir / "index.sqlite"; }
  fs::path work() const { return dir / "work"; }
  ~Prepared() {
    keyring::delete_secret(account.id);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

struct DriverRun {
  int status = -1;  // exit code; -1 killed
  std::string output;
};

// Runs the driver; `started` gets its pid as soon as it exists.
DriverRun run_driver(const Prepared& p, const std::string& op, std::atomic<pid_t>* started = nullptr) {
  const fs::path out = p.dir / "driver.out";
  const std::string index = p.index().string(), work = p.work().string();
  std::fflush(nullptr);  // the child must not write this process's buffered output again
  pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    execl(FAULT_DRIVER, FAULT_DRIVER, index.c_str(), p.account.id.c_str(), op.c_str(), work.c_str(), nullptr);
    _exit(127);
  }
  if (started) started->store(pid);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kDriverTimeout;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  DriverRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::FILE* f = std::fopen(out.c_str(), "r");
  if (f) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) r.output.append(buf, n);
    std::fclose(f);
  }
  return r;
}

class Sweep {
 public:
  Sweep(bool short_form, bool stalls) : short_(short_form), stalls_(stalls) {}

  // A new user with the sample mail, an index that has read it, and for the purge a first
  // export_and_trash run that put the mail in the Trash with its local copies.
  util::Result<std::unique_ptr<Prepared>> prepare(std::uint16_t proxy_port, const std::string& op) {
    auto p = std::make_unique<Prepared>();
    char tmpl[] = "/tmp/molvara-fault-XXXXXX";
    if (!mkdtemp(tmpl)) return util::fail("mkdtemp");
    p->dir = tmpl;
    fs::create_directories(p->work() / "backup");
    fs::create_directories(p->work() / "dest");
    char user[16];
    std::snprintf(user, sizeof user, "f%06d", ++users_);  // fixed width: the same bytes every run
    server_.add_user({user, kPassword, ""});
    for (int i = 1; i <= kMessages; ++i)
      server_.deliver(user, "INBOX", fault_run::mail_with_attachment(i), {}, 1'700'000'000);

    p->account.id = util::new_uuid();
    p->account.label = "Falhas";
    p->account.kind = "imap";
    p->account.host = "127.0.0.1";
    p->account.port = proxy_port;
    p->account.username = user;
    p->account.created_at = 1;
    p->direct = p->account;
    p->direct.port = server_.port();
    if (auto saved = keyring::save_secret(p->account.id, kPassword); !saved) return util::fail(saved.error());
    {
      auto conn = db::Connection::open(p->index().string());
      if (!conn) return util::fail(conn.error());
      if (auto s = db::apply_schema(*conn); !s) return util::fail(s.error());
      if (auto a = db::insert_account(*conn, p->account); !a) return util::fail(a.error());
    }
    if (auto scanned = scan(*p); !scanned) return util::fail(scanned.error());
    auto now = fault_run::look(p->direct, p->work());
    if (!now) return util::fail(now.error());
    for (const auto& s : now->server) p->originals.push_back(s.bytes);
    if (op == "purge") {
      auto first = run_driver(*p, "export_and_trash");
      if (first.status != 0) return util::fail("export_and_trash before the purge: " + first.output);
    }
    return p;
  }

  util::Result<void> scan(const Prepared& p) {
    db::Locked db;
    auto conn = db::Connection::open(p.index().string());
    if (!conn) return util::fail(conn.error());
    *db.lock() = std::move(*conn);
    std::atomic<bool> cancel{false};
    NoDesktop events;
    auto s = jobs::scan_account(db, p.account, cancel, events);
    if (!s) return util::fail(s.error());
    return {};
  }

  // The points of one operation, from a run without a fault.
  util::Result<std::vector<Point>> points(fixtures::FaultProxy& proxy, const std::string& op) {
    auto p = prepare(proxy.port(), op);
    if (!p) return util::fail(p.error());
    proxy.reset();
    auto dry = run_driver(**p, op);
    if (dry.status != 0) return util::fail("the run without a fault failed: " + dry.output);
    std::printf("run without a fault, %s: %s", op.c_str(), dry.output.c_str());
    const auto trace = proxy.trace();
    proxy.reset();
    std::vector<Place> places;
    for (std::size_t c = 0; c < trace.size(); ++c) {
      places.push_back({c, Flow::Up, 0, "before the first client write"});
      std::uint64_t start = 0;
      for (std::size_t n = 0; n < trace[c].up.size(); ++n) {
        const std::uint64_t end = trace[c].up[n];
        if (end - start > kLiteralChunk)
          places.push_back(
              {c, Flow::Up, start + (end - start) / 2, "inside client write " + std::to_string(n + 1)});
        places.push_back({c, Flow::Up, end, "after client write " + std::to_string(n + 1)});
        start = end;
      }
      for (std::size_t n = 0; n < trace[c].down.size(); ++n)
        places.push_back({c, Flow::Down, trace[c].down[n], "after server write " + std::to_string(n + 1)});
    }
    std::vector<Point> out;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (short_ && i % 3 != 0) continue;
      for (auto kind : {Fault::Kind::Cut, Fault::Kind::Call}) out.push_back({kind, places[i]});
    }
    if (stalls_ && !places.empty()) {
      // Silent inside the first large client write (a message on its way), else half way.
      const Place* mid = &places[places.size() / 2];
      for (const auto& p : places)
        if (p.where.starts_with("inside")) {
          mid = &p;
          break;
        }
      out.push_back({Fault::Kind::Stall, *mid});
    }
    return out;
  }

  // One fault run and the run after it; answers the messages lost and notes what else went wrong.
  PointOutcome run_point(fixtures::FaultProxy& proxy, const std::string& op, const Point& point) {
    auto p = prepare(proxy.port(), op);
    if (!p) {
      note(op, point, "preparing failed: " + p.error().text());
      return {};
    }
    auto& prep = **p;
    std::atomic<pid_t> pid{0};
    proxy.reset();
    proxy.arm(Fault{.kind = point.kind,
                    .connection = point.place.connection,
                    .flow = point.place.flow,
                    .at = point.place.at,
                    .call = [&pid] {
                      if (pid_t k = pid.load(); k > 0) kill(k, SIGKILL);
                    }});
    auto faulted = run_driver(prep, op, &pid);
    const bool fired = proxy.fired();
    proxy.reset();
    if (!fired) {
      // The run took another path than the one without a fault: not a point of this sweep.
      note(op, point, "not reached");
      return {};
    }

    auto after = fault_run::look(prep.direct, prep.work());
    if (!after) {
      note(op, point, "reading the mailbox failed: " + after.error().text());
      return {0, true};
    }
    auto gone = fault_run::lost(prep.originals, *after);
    for (const auto& id : gone) note(op, point, "LOST after the fault: " + id);
    // A second version may stay on the server only when the run said that something went wrong.
    if (faulted.status == 0 && faulted.output.find("\"errors\":[]") != std::string::npos)
      for (const auto& id : fault_run::doubled(prep.originals, *after))
        note(op, point, "two versions of " + id + " and a run that reported no error");

    // The user runs the job again: the index read anew first, as a rule run does.
    if (auto scanned = scan(prep); !scanned)
      note(op, point, "scan before the second run failed: " + scanned.error().text());
    auto again = run_driver(prep, op);
    if (again.status != 0) note(op, point, "second run failed: " + again.output);
    auto final_state = fault_run::look(prep.direct, prep.work());
    if (!final_state) {
      note(op, point, "reading the mailbox failed: " + final_state.error().text());
      return {gone.size(), true};
    }
    auto gone_later = fault_run::lost(prep.originals, *final_state);
    for (const auto& id : gone_later) note(op, point, "LOST after the second run: " + id);
    for (const auto& text : fault_run::unfinished(prep.originals, *final_state, op == "purge"))
      note(op, point,
           "after the second run: " + text + " (first run: exit " + std::to_string(faulted.status) + ")");
    // A second local copy may stand only where a run's result names every copy of that message.
    std::size_t doubled = 0;
    for (const auto& copies : fault_run::doubled_copies(prep.originals, *final_state)) {
      std::string paths;
      bool named = true;
      for (const auto& path : copies.paths) {
        paths += " " + path;
        named = named && (faulted.output.find(path) != std::string::npos ||
                          again.output.find(path) != std::string::npos);
      }
      if (named) continue;
      ++doubled;
      note(op, point,
           "DOUBLED after the second run: " + copies.id + ": " + std::to_string(copies.paths.size()) +
               " local copies" + paths + " (first run: exit " + std::to_string(faulted.status) + ")");
    }
    return {std::max(gone.size(), gone_later.size()), true, doubled};
  }

  void note(const std::string& op, const Point& point, const std::string& text) {
    std::lock_guard lock(mutex_);
    std::printf("finding %s %s: %s\n", op.c_str(), point.describe().c_str(), text.c_str());
    std::fflush(stdout);
  }

  fixtures::Dovecot& server() { return server_; }

 private:
  bool short_;
  bool stalls_;
  fixtures::Dovecot server_;
  std::atomic<int> users_{0};
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  bool short_form = false, stalls = false;
  unsigned workers = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> ops;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0)
      short_form = true;
    else if (std::strcmp(argv[i], "--stalls") == 0)
      stalls = true;
    else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc)
      workers = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    else
      ops.emplace_back(argv[i]);
  }
  if (ops.empty()) ops = kOperations;

  Sweep sweep(short_form, stalls);
  std::vector<std::unique_ptr<fixtures::FaultProxy>> proxies;
  for (unsigned w = 0; w < workers; ++w)
    proxies.push_back(std::make_unique<fixtures::FaultProxy>(sweep.server().port()));

  std::size_t total_points = 0, total_lost = 0, total_doubled = 0;
  bool broken = false;
  for (const auto& op : ops) {
    auto points = sweep.points(*proxies[0], op);
    if (!points) {
      std::printf("finding %s: %s\n", op.c_str(), points.error().text().c_str());
      std::fflush(stdout);
      broken = true;
      continue;
    }
    std::atomic<std::size_t> next{0}, lost{0}, injected{0}, doubled{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
      threads.emplace_back([&, w] {
        for (std::size_t i; (i = next++) < points->size();) {
          const PointOutcome o = sweep.run_point(*proxies[w], op, (*points)[i]);
          lost += o.lost;
          injected += o.fired;
          doubled += o.doubled;
        }
      });
    for (auto& t : threads) t.join();
    std::printf("fault_points_%s: %zu\nlost_messages_%s: %zu\ndoubled_copies_%s: %zu\n", op.c_str(),
                injected.load(), op.c_str(), lost.load(), op.c_str(), doubled.load());
    std::fflush(stdout);
    total_points += injected;
    total_lost += lost;
    total_doubled += doubled;
  }
  std::printf("fault_points: %zu\nlost_messages: %zu\ndoubled_copies: %zu\n", total_points, total_lost,
              total_doubled);
  return total_lost > 0 || total_doubled > 0 || broken ? 1 : 0;
}
