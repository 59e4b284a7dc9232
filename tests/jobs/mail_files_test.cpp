// Message file names, year folders, verified writes and the Message-ID rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "jobs/attachments/strip_note.hpp"
#include "jobs/eml_name.hpp"
#include "jobs/message_id_of.hpp"
#include "jobs/write_verified.hpp"

namespace {

namespace fs = std::filesystem;

// Every name is the UID, " - ", the subject and ".eml". A missing subject leaves its place empty,
// and a colon, slash or question mark each turn into an underscore, so "Re: a/b?" becomes "Re_
// a_b_".
TEST(EmlName, Table) {
  struct Case {
    std::uint32_t uid;
    std::optional<std::string> subject;
    std::string expected;
  } cases[] = {
      {4711, std::nullopt, "4711 - .eml"},
      {1, std::string(80, 'x'), "1 - " + std::string(60, 'x') + ".eml"},
      {2, "Re: a/b?", "2 - Re_ a_b_.eml"},
  };
  for (const auto& c : cases) EXPECT_EQ(jobs::eml_name(c.uid, c.subject), c.expected);
  // Each of these characters takes three bytes in UTF-8, so the cut at 60 has to count characters:
  // 180 bytes of subject stay, and none is split in the middle.
  std::string cjk;
  for (int i = 0; i < 80; ++i) cjk += "漢";
  const std::string got = jobs::eml_name(4294967295u, cjk);
  EXPECT_TRUE(got.ends_with(".eml"));
  EXPECT_EQ(got, "4294967295 - " + cjk.substr(0, 60 * 3) + ".eml");
  // Here 10 digits, 3 bytes of separator, 180 of subject and 4 of extension make 197. Common Linux
  // file systems allow 255 bytes in a name, and the 16 held back are enough for a number such as "
  // (2)".
  EXPECT_LE(got.size(), 255u - 16u);
}

// The year is taken in UTC, and one hour separates the 2025 row from the 2026 one. Years have at
// least four digits, with a plus sign above 9999 and a minus sign below zero. The two extreme
// integers get the same folder as a message with no date.
TEST(YearOf, Table) {
  struct Case {
    std::optional<std::int64_t> date;
    const char* expected;
  } cases[] = {
      {std::nullopt, "sem-data"},
      {0, "1970"},
      {-1, "1969"},
      {1767222000, "2025"},         // 31 Dec 2025 23:00 UTC
      {1767222000 + 3600, "2026"},  // 1 Jan 2026 00:00 UTC
      {-30641760000, "0999"},       // 1 Jan 999
      {253402300800, "+10000"},     // 1 Jan 10000
      {-62167219200, "0000"},       // 1 Jan of year 0
      {-62167219201, "-0001"},      // its second before
      {INT64_MAX, "sem-data"},
      {INT64_MIN, "sem-data"},
  };
  // The -7 only labels the failure text of the row that has no date; it never reaches year_of.
  for (const auto& c : cases) EXPECT_EQ(jobs::year_of(c.date), c.expected) << c.date.value_or(-7);
}

TEST(MessageIdOf, Table) {
  struct Case {
    const char* name;
    std::string raw;
    std::optional<std::string> expected;
  } cases[] = {
      {"brackets removed", "Message-ID: <abc@x>\r\nSubject: s\r\n\r\nbody\r\n", "abc@x"},
      {"no header", "Subject: s\r\n\r\nbody\r\n", std::nullopt},
      {"last header wins", "Message-ID: <one@x>\nMessage-Id: <two@x>\n\nb\n", "two@x"},
      {"last identifier of a header", "Message-ID: <one@x> <two@x>\n\nb\n", "two@x"},
      {"empty brackets", "Message-ID: <>\n\nb\n", std::nullopt},
      {"without brackets", "Message-ID: bare@x\n\nb\n", "bare@x"},
      {"an attached message's id is not the message's",
       "Message-ID: <outer@x>\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: "
       "message/rfc822\n\nMessage-ID: <inner@x>\n\nx\n--b--\n",
       "outer@x"},
  };
  // Two rules decide the rows with several candidates: the last header wins over earlier ones, and
  // within a header the last identifier wins. Only the outer header block counts.
  for (const auto& c : cases) EXPECT_EQ(jobs::message_id_of(c.raw), c.expected) << c.name;
}

TEST(StripNote, Text) {
  EXPECT_EQ(jobs::strip_note("relatorio.pdf", 2345678, "03/03/2026 14:05", "/c/Anexos/relatorio.pdf"),
            "[Pentrove Molvara] Anexo \"relatorio.pdf\" (2.3 MB) removido em 03/03/2026 14:05 para libertar "
            "espaço. Cópia guardada em: /c/Anexos/relatorio.pdf");
  ::setenv("TZ", "BRT3", 1);  // three hours behind UTC, without the zone database
  ::tzset();
  // The instant is 14:05 UTC and the zone set above is three hours behind, hence 11:05: the note
  // carries local time. TZ belongs to the whole process, so it is removed again below, with a
  // tzset for the change to take effect in later tests.
  EXPECT_EQ(jobs::note_date(1772546700), "03/03/2026 11:05");
  ::unsetenv("TZ");
  ::tzset();
}

// The note a stored version holds for a file is found whatever its date and copy, up to its line
// end; a note damaged in its fixed words, or one for another file or size, is not.
TEST(StripNote, FoundInAStoredVersionWhateverItsDateAndCopy) {
  // The size is in the note as text, "3 KB" for 3000 bytes, so a lookup compares rounded sizes and
  // not exact ones.
  const std::string note = jobs::strip_note("a b.pdf", 3000, "04/03/2026 09:00", "/c/Anexos/a b (2).pdf");
  const std::string text = "--b\r\nX-Molvara-Removed: \"a b.pdf\"\r\n\r\n" + note + "\r\n--b--\r\n";
  EXPECT_EQ(jobs::note_in(text, "a b.pdf", 3000), note);
  EXPECT_FALSE(jobs::note_in(text, "a b.pdf", 3000000));
  // "b.pdf" is the tail of the stored name, so a lookup that ignored the opening quote would
  // wrongly find this note.
  EXPECT_FALSE(jobs::note_in(text, "b.pdf", 3000));
  std::string damaged = text;
  // The first "ç" is the one in "espaço", part of the fixed words; it is two bytes long in UTF-8,
  // and both go.
  damaged.erase(damaged.find("ç"), 2);
  EXPECT_FALSE(jobs::note_in(damaged, "a b.pdf", 3000));
  EXPECT_FALSE(jobs::note_in(note, "a b.pdf", 3000)) << "no line end: the copy may be cut short";
}

// Gives each test an empty folder of its own, so the numbered names a test expects do not depend
// on what another one wrote.
class WriteVerified : public ::testing::Test {
 protected:
  WriteVerified() {
    char tmpl[] = "/tmp/molvara-write-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~WriteVerified() override {
    // The Failures test takes away the write permission, and without it the files inside could not
    // be removed.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
};

// A taken name is never overwritten: the second write gets " (2)" before the extension and the
// first file keeps its bytes. Mode 0600 keeps the mail readable by its owner alone.
TEST_F(WriteVerified, WritesANewPrivateFileEachTime) {
  const std::string bytes(100000, 'z');
  auto first = jobs::write_verified(dir, "m.eml", bytes);
  auto second = jobs::write_verified(dir, "m.eml", "other");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir / "m.eml");
  EXPECT_EQ(*second, dir / "m (2).eml");
  EXPECT_EQ(read(*first), bytes);
  EXPECT_EQ(read(*second), "other");
  struct stat st;
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A job run again after a fault takes the copy the first run left, only when it holds exactly the
// same bytes and is a regular file; anything else gets a new numbered copy as before.
TEST_F(WriteVerified, ReuseTakesOnlyARegularFileWithTheSameBytes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes ("->x": a link to x)
    jobs::SameBytes same;
    std::string expected;
  };
  const std::string bytes = "Message-ID: <a@x>\r\n\r\nA\r\n";
  const std::vector<Case> cases = {
      {"same bytes under the name", {{"m.eml", bytes}}, jobs::SameBytes::reuse, "m.eml"},
      {"same bytes under a numbered variant",
       {{"m.eml", "other"}, {"m (2).eml", bytes}},
       jobs::SameBytes::reuse,
       "m (2).eml"},
      {"same length, other bytes",
       {{"m.eml", std::string(bytes.size(), 'x')}},
       jobs::SameBytes::reuse,
       "m (2).eml"},
      {"a longer file starting with the bytes",
       {{"m.eml", bytes + "x"}},
       jobs::SameBytes::reuse,
       "m (2).eml"},
      {"a link to a file with the bytes",
       {{"t", bytes}, {"m.eml", "->t"}},
       jobs::SameBytes::reuse,
       "m (2).eml"},
      {"a folder at the name", {{"m.eml/", ""}}, jobs::SameBytes::reuse, "m (2).eml"},
      {"asked for a new copy", {{"m.eml", bytes}}, jobs::SameBytes::new_file, "m (2).eml"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, since a file left from the row before would shift the numbers.
    const fs::path d = dir / "case";
    fs::remove_all(d);
    fs::create_directory(d);
    for (const auto& [name, content] : c.files) {
      if (name.ends_with('/'))
        fs::create_directory(d / name.substr(0, name.size() - 1));
      else if (content.starts_with("->"))
        fs::create_symlink(d / content.substr(2), d / name);
      else
        std::ofstream(d / name, std::ios::binary) << content;
    }
    // The caller owns the list of folders still to be flushed; this overload adds to it, which the
    // check on pending below relies on.
    jobs::FolderFlush pending;
    auto p = jobs::write_verified(d, "m.eml", bytes, pending, c.same);
    ASSERT_TRUE(p) << c.what << ": " << p.error().text();
    EXPECT_EQ(*p, d / c.expected) << c.what;
    EXPECT_EQ(read(*p), bytes) << c.what;
    EXPECT_FALSE(pending.empty()) << c.what;       // the folder is flushed either way
    for (const auto& [name, content] : c.files) {  // nothing that stood there was changed
      if (name.ends_with('/') || content.starts_with("->")) continue;
      // For the reuse rows this also shows that the file taken was not rewritten with something
      // else.
      EXPECT_EQ(read(d / name), content) << c.what;
    }
  }
}

TEST_F(WriteVerified, Failures) {
  // The folder is not created on demand; the error names the full path and ends with the system's
  // own text.
  auto missing = jobs::write_verified(dir / "nope", "a.eml", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "não foi possível escrever " + (dir / "nope" / "a.eml").string() + ": No such file or directory");
  if (::geteuid() != 0) {  // root writes into a read-only folder
    // Read and execute still let the folder be listed and entered, but no entry can be created in
    // it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    auto refused = jobs::write_verified(dir, "a.eml", "x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("não foi possível escrever "));
  }
}

TEST_F(WriteVerified, FolderFlushNotesNewFoldersAndTheirParent) {
  jobs::FolderFlush pending;
  // Noting a folder does not touch the disk, so both can be listed before they exist. They must
  // exist by the time of the flush below, which succeeds and leaves the list empty.
  pending.add_created({dir / "a", dir / "a" / "b"});
  auto p = jobs::write_verified(dir / "a" / "b", "f", "x", pending);
  ASSERT_FALSE(p);  // the folders were only noted, not made
  fs::create_directories(dir / "a" / "b");
  ASSERT_TRUE(jobs::write_verified(dir / "a" / "b", "f", "x", pending));
  EXPECT_FALSE(pending.empty());
  EXPECT_TRUE(pending.flush());
  EXPECT_TRUE(pending.empty());
}

}  // namespace
