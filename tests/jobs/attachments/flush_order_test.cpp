// The order an attachment run's system calls come in: each backup file, the folder that holds it
// and (for a new folder) the folder above reach the disk (fsync) before the new version of that
// message goes to the server. The run checks its copies on a thread of its own and overlaps two
// batches of messages, so the trace covers more than one batch.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "attachment_support.hpp"

namespace {

struct Call {
  std::string name;  // openat, fsync, write, connect...
  std::string args;
  long result = 0;
};

// The calls in the order they matter here: a call that strace shows in two pieces (another thread
// ran in between) is placed where it ended, except a write, placed where it began.
std::vector<Call> read_trace(const std::string& path) {
  static const std::regex whole(R"(^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+))");
  static const std::regex begun(R"(^(\d+)\s+(\w+)\((.*) <unfinished \.\.\.>$)");
  static const std::regex ended(R"(^(\d+)\s+<\.\.\. (\w+) resumed>(.*)\)\s+=\s+(-?\d+))");
  std::vector<Call> out;
  std::map<std::string, std::pair<std::string, std::size_t>> open_calls;  // pid -> (args so far, slot)
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, whole)) {
      out.push_back({m[2], m[3], std::stol(m[4])});
    } else if (std::regex_search(l, m, begun)) {
      // A write keeps its place; the others are placed when they end.
      std::size_t slot = SIZE_MAX;
      if (m[2] == "write" || m[2] == "sendto" || m[2] == "sendmsg") {
        slot = out.size();
        out.push_back({m[2], m[3], 0});
      }
      open_calls[m[1]] = {m[3], slot};
    } else if (std::regex_search(l, m, ended)) {
      auto it = open_calls.find(m[1]);
      if (it == open_calls.end()) continue;
      Call c{m[2], it->second.first + std::string(m[3]), std::stol(m[4])};
      if (it->second.second != SIZE_MAX)
        out[it->second.second] = c;
      else
        out.push_back(c);
      open_calls.erase(it);
    }
  }
  return out;
}

std::string fd_of(const Call& c) { return c.args.substr(0, c.args.find(',')); }
std::string path_of(const Call& c) {
  const auto q1 = c.args.find('"'), q2 = c.args.find('"', q1 + 1);
  return c.args.substr(q1 + 1, q2 - q1 - 1);
}

TEST(FlushOrder, EachBackupAndItsFoldersAreFlushedBeforeItsNewVersionIsSent) {
  constexpr int kMessages = 20;  // more than one batch
  attach_test::TempDir dir;
  const std::string backup = (dir.path / "copias").string();
  const std::string trace = (dir.path / "trace").string();
  // LeakSanitizer (in a sanitizer build) cannot run under ptrace.
  const std::string cmd =
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
      "trace=openat,fsync,fdatasync,write,sendto,sendmsg,connect -o " +
      trace + " " STRIP_TRACE " " + backup + " " + std::to_string(kMessages) + " >/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "strace is needed: " << cmd;
  const auto calls = read_trace(trace);
  ASSERT_FALSE(calls.empty());

  std::string sock;  // the client's socket to the server
  for (const auto& c : calls)
    if (c.name == "connect" && c.args.find("AF_INET") != std::string::npos) sock = fd_of(c);
  ASSERT_FALSE(sock.empty());

  // In trace order: each backup's exclusive creation, every fsync with the path it flushed, and the
  // large writes to the socket (each new version; commands are short).
  std::vector<std::string> backups;
  std::map<std::string, std::size_t> created;  // path -> line
  std::vector<std::pair<std::size_t, std::string>> flushes;
  std::vector<std::size_t> sent;
  std::map<std::string, std::string> open_fds;  // fd -> path
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.name == "openat" && c.result >= 0) {
      open_fds[std::to_string(c.result)] = path_of(c);
      if (c.args.find(".eml\"") != std::string::npos && c.args.find("O_EXCL") != std::string::npos) {
        backups.push_back(path_of(c));
        created[path_of(c)] = i;
      }
    } else if (c.name == "fsync" || c.name == "fdatasync") {
      flushes.emplace_back(i, open_fds[fd_of(c)]);
    } else if ((c.name == "write" || c.name == "sendto" || c.name == "sendmsg") && fd_of(c) == sock &&
               c.result >= 6000) {
      sent.push_back(i);
    }
  }
  ASSERT_EQ(backups.size(), static_cast<std::size_t>(kMessages));
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kMessages)) << "one new version sent per message";
  auto flushed_between = [&](const std::string& path, std::size_t from, std::size_t to) {
    for (const auto& [line, p] : flushes)
      if (p == path && line > from && line < to) return true;
    return false;
  };
  const std::string folder = backups.front().substr(0, backups.front().rfind('/'));
  EXPECT_TRUE(folder.ends_with("/INBOX")) << folder;
  for (std::size_t k = 0; k < backups.size(); ++k) {
    SCOPED_TRACE(backups[k]);
    const std::size_t from = created[backups[k]], to = sent[k];
    EXPECT_LT(from, to);
    EXPECT_TRUE(flushed_between(backups[k], from, to));  // the file
    EXPECT_TRUE(flushed_between(folder, from, to));      // its folder's entry for it
  }
  // The folder was made for the first backup: the folder above holds its entry.
  EXPECT_TRUE(flushed_between(folder.substr(0, folder.rfind('/')), created[backups.front()], sent.front()));
}

}  // namespace
