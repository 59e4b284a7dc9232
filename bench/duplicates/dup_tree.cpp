#include "dup_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

namespace {

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// `size` bytes of the stream seeded by `seed`; `flip` (when below size) changes one byte there.
void write_file(const std::string& path, std::uint64_t size, std::uint64_t seed, std::uint64_t flip = ~0ull) {
  static std::vector<std::uint64_t> buf(1 << 16);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  Rng r{seed};
  std::uint64_t at = 0;
  while (at < size) {
    for (auto& w : buf) w = r.next();
    std::uint64_t n = std::min<std::uint64_t>(size - at, buf.size() * 8);
    auto* bytes = reinterpret_cast<unsigned char*>(buf.data());
    if (flip >= at && flip < at + n) bytes[flip - at] ^= 0x5A;
    if (::write(fd, bytes, n) != static_cast<ssize_t>(n)) {
      std::perror(path.c_str());
      std::exit(1);
    }
    at += n;
  }
  ::close(fd);
}

}  // namespace

TreeFacts make_dup_tree(const std::string& root, std::uint64_t files, std::uint64_t bytes) {
  TreeFacts facts;
  Rng rng{42};
  constexpr std::uint64_t kDirs = 4000;
  for (std::uint64_t d = 0; d < kDirs; ++d) {
    std::string top = root + "/d" + std::to_string(d / 20);
    ::mkdir(top.c_str(), 0755);
    ::mkdir((top + "/s" + std::to_string(d % 20)).c_str(), 0755);
  }
  std::uint64_t n = 0;
  auto next_path = [&] {
    std::uint64_t d = n % kDirs;
    return root + "/d" + std::to_string(d / 20) + "/s" + std::to_string(d % 20) + "/f" + std::to_string(n++);
  };
  auto add = [&](const std::string& path, std::uint64_t size, std::uint64_t seed,
                 std::uint64_t flip = ~0ull) {
    write_file(path, size, seed, flip);
    facts.files += 1;
    facts.bytes += size;
  };
  // Large files: about 85% of the bytes, in 1,000,000 to 2,500,000-byte files.
  const std::uint64_t large_bytes = bytes * 85 / 100;
  std::uint64_t seed = 1000;
  std::vector<std::string> group_members;
  while (facts.bytes < large_bytes) {
    const std::uint64_t size = 1'000'000 + rng.below(1'500'000);
    switch (rng.below(4)) {
      case 0: {  // a planted group of 2 to 4 copies
        const std::uint64_t copies = 2 + rng.below(3), s = ++seed;
        for (std::uint64_t c = 0; c < copies; ++c) {
          group_members.push_back(next_path());
          add(group_members.back(), size, s);
        }
        facts.planted_groups += 1;
        break;
      }
      case 1: {  // same size, same first 64 KiB, different further on
        const std::uint64_t s = ++seed;
        add(next_path(), size, s);
        add(next_path(), size, s, 65'536 + rng.below(size - 65'536));
        break;
      }
      default:
        add(next_path(), size, ++seed);
    }
  }
  // Hard links of some group members: one file reached twice is no copy.
  for (std::size_t i = 0; i < group_members.size(); i += 25)
    if (::link(group_members[i].c_str(), next_path().c_str()) == 0) facts.files += 1;
  // Small files fill the count, about 15% of the bytes; some of them identical too.
  const std::uint64_t small_left = facts.files < files ? files - facts.files : 0;
  const std::uint64_t small_avg = small_left ? (bytes - facts.bytes) / small_left : 0;
  for (std::uint64_t i = 0; i < small_left; ++i)
    add(next_path(), rng.below(2 * small_avg + 1), i % 10 == 0 ? 7 : ++seed);
  return facts;
}

}  // namespace bench
