// Writes no clock can show. On volumes whose file times are coarse (ext4 made with 128-byte
// inodes: whole seconds; FAT: two seconds, and no change time), a write in the same tick as the
// file's last one changes none of its times. While the administrator helper removes a copy of a
// duplicate group, such a write to either copy still stops the removal, and the copy keeps every
// byte it had. Through the command surface, as root, on loop volumes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "disk/clean/clean_support.hpp"

namespace {

using clean_test::read;
using clean_test::TempTree;

constexpr off_t kPastTheHead = 100'000;  // beyond the first 64 KiB, which are read again
constexpr off_t kInTheCopy = 700'000;

const std::string kKeptChanged = ": a cópia que fica mudou durante a limpeza; nada do grupo foi apagado";
const std::string kCopyChanged = ": mudou desde a procura de duplicados; não foi apagado";

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct Times {
  timespec m{}, c{};
  bool operator==(const Times& o) const { return same_time(m, o.m) && same_time(c, o.c); }
};
Times times_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_mtim, st.st_ctim};
}

// Writes the file's first byte again, unchanged, just after an even second begins: its last
// write, from which the next one is in the same tick of every clock here.
void last_write_at_a_tick(const std::string& path) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto second = std::chrono::duration_cast<std::chrono::seconds>(now);
  const auto next = second + std::chrono::seconds(second.count() % 2 ? 1 : 2);
  // The file system's clock is read a little late: past the second by a few ticks of the kernel.
  std::this_thread::sleep_for(next - now + std::chrono::milliseconds(30));
  util::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  char first = 0;
  ASSERT_EQ(::pread(fd.get(), &first, 1, 0), 1);
  ASSERT_EQ(::pwrite(fd.get(), &first, 1, 0), 1);
}

// The coarse volumes, in a tree of their own.
struct Volumes {
  TempTree t;
  clean_test::Mount ext4{"ext4:-I 128", t.at("ext4")};
  clean_test::Mount fat{"fat", t.at("fat")};
};

enum class Write {
  Kept,      // the kept copy rewritten past its first 64 KiB while the copy is aside
  HeldCopy,  // the copy written through a descriptor another process held open before the clean
};

struct Case {
  const char* name;
  std::string kept, copy;  // their folders, under the tree
  Write write;
  std::string tail;     // the copy's line
  std::string kept_in;  // the folder the kept copy is written in, when not the one it is seen in
};

TEST(CoarseClock, AWriteInTheSameTickAsTheLastStopsTheRemoval) {
  Volumes v;
  ASSERT_TRUE(v.ext4.ok() && v.fat.ok()) << "the loop volumes could not be mounted";
  // An overlay of a folder of that ext4 volume: its lease is not broken by a write to its lower
  // folder, so the helper reads both copies again instead.
  v.t.mkdir("ext4/lower");
  v.t.mkdir("ext4/upper");
  v.t.mkdir("ext4/work");
  clean_test::Mount ov(clean_test::overlay(v.t.at("ext4/lower"), v.t.at("ext4/upper"), v.t.at("ext4/work")),
                       v.t.at("ov"));
  ASSERT_TRUE(ov.ok());
  // Through FUSE, FAT can neither rename without replacing nor link: a copy there is never set
  // aside, so the copy that moves lies on the ext4 volume.
  const Case cases[] = {
      {"ext4 (128-byte inodes): the kept copy rewritten", "ext4", "ext4", Write::Kept, kKeptChanged, ""},
      {"ext4 (128-byte inodes): the copy written through a held descriptor", "ext4", "ext4", Write::HeldCopy,
       kCopyChanged, ""},
      {"FAT: the kept copy rewritten", "fat", "ext4", Write::Kept, kKeptChanged, ""},
      {"FAT: the copy written through a held descriptor", "ext4", "fat", Write::HeldCopy, kCopyChanged, ""},
      {"an overlay's kept copy rewritten in its lower folder", "ov", "ext4", Write::Kept, kKeptChanged,
       "ext4/lower"},
  };
  const std::string data = clean_test::random_bytes(1'200'000, 71);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A write the clock could show proves nothing: tried again until one lands in the tick.
    bool unseen_by_the_clock = false;
    for (int attempt = 0; attempt < 3 && !unseen_by_the_clock; ++attempt) {
      const std::string name = "g" + std::to_string(n++);
      const std::string kept_file = v.t.write((c.kept_in.empty() ? c.kept : c.kept_in) + "/" + name, data);
      const std::string kept = v.t.at(c.kept + "/" + name);
      const std::string copy = v.t.write(c.copy + "/" + name + "-copy", data);
      const std::string written = c.write == Write::HeldCopy ? copy : kept_file;
      clean_test::Elevate e(v.t, clean_test::kAccept);
      clean_test::Surface s;
      ASSERT_EQ(clean_test::search_into(s, {kept, copy}), 1u);
      util::UniqueFd held;
      if (c.write == Write::HeldCopy) held = util::UniqueFd(::open(copy.c_str(), O_WRONLY | O_CLOEXEC));
      last_write_at_a_tick(written);
      const Times before = times_of(written);

      clean_test::AsideHold hold(v.t);
      app_test::Pending clean(*s.dispatcher, "disk_admin_delete",
                              {{"paths", {copy}}, {"keep", {kept}}, {"confirmed", true}});
      std::unique_ptr<clean_test::LateWriter> writer;
      if (c.write == Write::Kept) {
        ASSERT_TRUE(hold.wait());
        writer = std::make_unique<clean_test::LateWriter>(written, kPastTheHead, '!');
        hold.release();
      } else {
        // A helper that sets it aside anyway is held there while the write is made.
        const bool aside = hold.wait([&] { return clean.ready(); });
        ASSERT_EQ(::pwrite(held.get(), "!", 1, kInTheCopy), 1);
        if (aside) hold.release();
      }
      app_test::Answer r = clean.get();
      if (writer) {
        ASSERT_TRUE(writer->finish());
      }
      ASSERT_TRUE(r.ok) << r.json;
      auto j = util::Json::parse(r.json);
      EXPECT_EQ(j["done"], 0);
      EXPECT_EQ(j["errors"], util::Json({copy + c.tail}));
      std::string expected = data;
      if (c.write == Write::HeldCopy) expected[kInTheCopy] = '!';
      EXPECT_TRUE(read(copy) == expected) << "in its place with every byte it had";
      if (c.write == Write::Kept) {
        std::string rewritten = data;
        rewritten[kPastTheHead] = '!';
        EXPECT_TRUE(read(kept) == rewritten);
      }
      unseen_by_the_clock = times_of(written) == before;
    }
    EXPECT_TRUE(unseen_by_the_clock) << "no write landed in the tick of the file's last one";
  }
}

}  // namespace
