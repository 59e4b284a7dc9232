// Parse and strip speed and peak memory on a large single attachment and on many small parts,
// and the time of both on a deeply nested message.
// Each workload runs in its own child process so that its peak memory is its own.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../smoke.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "mime_ops/strip.hpp"

namespace {

std::string base64_body(std::size_t bytes, std::mt19937& rng) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes + bytes / 38 + 2);
  std::uniform_int_distribution<int> d(0, 63);
  while (out.size() < bytes) {
    for (int i = 0; i < 76; ++i) out += alphabet[d(rng)];
    out += "\r\n";
  }
  return out;
}

std::string header() {
  return "From: Bench <bench@example.org>\r\nSubject: bench\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"=_bench\"\r\n\r\n--=_bench\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nSee attached.\r\n";
}

std::string attachment(const std::string& name, const std::string& body) {
  return "--=_bench\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
         "filename=\"" +
         name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body;
}

// 25 MB: a 24 MB attachment, and 1 MB of other parts.
std::string large_message() {
  std::mt19937 rng(1);
  std::string m = header();
  m += attachment("big.bin", base64_body(24u << 20, rng));
  m += attachment("small.bin", base64_body((1u << 20) - 2048, rng));
  return m + "--=_bench--\r\n";
}

// 200 parts of 8 KB each.
std::string many_parts_message() {
  std::mt19937 rng(2);
  std::string m = header();
  for (int i = 2; i <= 200; ++i) m += attachment("f" + std::to_string(i) + ".bin", base64_body(8192, rng));
  return m + "--=_bench--\r\n";
}

// A pdf beside `levels` multiparts nested one in the next, with a small text at the bottom.
std::string deep_message(int levels) {
  std::mt19937 rng(3);
  auto b = [](int i) { return "d" + std::to_string(i); };
  std::string m =
      "From: Bench <bench@example.org>\r\nSubject: bench\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"d0\"\r\n\r\n--d0\r\n"
      "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64_body(4096, rng);
  for (int i = 0; i + 1 < levels; ++i)
    m += "--" + b(i) + "\r\nContent-Type: multipart/mixed; boundary=\"" + b(i + 1) + "\"\r\n\r\n";
  m += "--" + b(levels - 1) + "\r\nContent-Type: text/plain\r\n\r\nleaf\r\n";
  for (int i = levels - 1; i >= 0; --i) m += "--" + b(i) + "--\r\n";
  return m;
}

long status_kb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double best_seconds(int rounds, const std::function<void()>& op) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    op();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void run(const std::string& name, const std::function<std::string()>& make,
         const std::vector<mime_ops::StripRequest>& req) {
  const std::string raw = make();
  const double mb = raw.size() / 1e6;
  // Peak memory of one strip, measured first, before the timed rounds leave freed memory in
  // the heap: what it adds to the process, plus the message it works on (the
  // process's own libraries are left out).
  if (!mime_ops::parse("Subject: warm-up\r\n\r\nx")) std::abort();  // the library's one-time set-up
  reset_peak();
  const long before_kb = status_kb("VmRSS");
  {
    auto out = mime_ops::strip_parts(raw, req);
    if (!out) std::abort();
  }
  const double peak_mb = (status_kb("VmHWM") - before_kb) * 1024 / 1e6 + mb;
  const double parse_s = best_seconds(bench::sized(5, 1), [&] {
    auto m = mime_ops::parse(raw);
    if (!m || mime_ops::leaf_parts(*m).empty()) std::abort();
  });
  const double strip_s = best_seconds(bench::sized(5, 1), [&] {
    if (!mime_ops::strip_parts(raw, req)) std::abort();
  });
  std::printf("mime_%s_size: %.1f MB\n", name.c_str(), mb);
  std::printf("mime_%s_parse: %.0f MB/s\n", name.c_str(), mb / parse_s);
  std::printf("mime_%s_strip: %.0f MB/s\n", name.c_str(), mb / strip_s);
  std::printf("mime_%s_strip_peak: %.1f MB\n", name.c_str(), peak_mb);
  std::printf("mime_%s_strip_peak_ratio: %.2f x\n", name.c_str(), peak_mb / mb);
  std::fflush(stdout);
}

// Times in ms: a slow parse runs once, a fast one takes the best of five.
void run_timed(const std::string& name, const std::string& raw,
               const std::vector<mime_ops::StripRequest>& req) {
  if (!mime_ops::parse("Subject: warm-up\r\n\r\nx")) std::abort();
  const auto timed = [](const std::function<void()>& op) {
    const double once = best_seconds(1, op);
    return once > 1 || bench::smoke() ? once : std::min(once, best_seconds(4, op));
  };
  const double parse_s = timed([&] {
    auto m = mime_ops::parse(raw);
    if (!m || mime_ops::leaf_parts(*m).empty()) std::abort();
  });
  const double strip_s = timed([&] {
    if (!mime_ops::strip_parts(raw, req)) std::abort();
  });
  std::printf("mime_%s_parse: %.0f ms\n", name.c_str(), parse_s * 1e3);
  std::printf("mime_%s_strip: %.0f ms\n", name.c_str(), strip_s * 1e3);
  std::fflush(stdout);
}

// Set when a workload fails: the run ends non-zero, whatever it printed before.
bool failed = false;

template <class F>
void in_child(F f) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    f();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "workload failed\n");
    failed = true;
  }
}

}  // namespace

int main() {
  in_child([] { run("25mb", large_message, {{"2", "big.bin", "removed"}}); });
  // Cutting only the small part keeps nearly the whole message: the largest result.
  in_child([] { run("25mb_keep_big", large_message, {{"3", "small.bin", "removed"}}); });
  in_child([] {
    std::vector<mime_ops::StripRequest> all;
    for (int i = 2; i <= 200; ++i) all.push_back({std::to_string(i), std::nullopt, "removed"});
    run("200parts", many_parts_message, all);
  });
  in_child([] { run_timed("deep_3000", deep_message(3000), {{"1", "a.pdf", "removed"}}); });
  return failed ? 1 : 0;
}
