// The records every job answers or reports with, and the size texts of the job messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/human_size.hpp"
#include "jobs/progress.hpp"
#include "jobs/run_result.hpp"

namespace {

TEST(HumanSize, DecimalUnitsTiesToEven) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0 KB"},
      {999, "1 KB"},
      {999'999, "1000 KB"},
      {1'000'000, "1.0 MB"},
      {1'234'567, "1.2 MB"},
      {1'250'000, "1.2 MB"},
      {1'750'000, "1.8 MB"},
      {999'999'999, "1000.0 MB"},
      {1'000'000'000, "1.00 GB"},
      {12'345'678'901, "12.35 GB"},
      {-2000, "-2 KB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(jobs::human_size(bytes), text) << bytes;
}

TEST(JobRecords, EveryKeyInItsOrder) {
  EXPECT_EQ(jobs::to_json(jobs::RunResult{}).dump(),
            R"({"ok":0,"failed":0,"freed":0,"inTrash":0,"savedFiles":[],"errors":[]})");
  EXPECT_EQ(jobs::to_json(jobs::progress(jobs::Job::Scan, "fim", 3, 0, "", "a1")).dump(),
            R"({"job":"scan","account":"a1","stage":"fim","done":3,"total":0,"detail":"","last":true})");
  EXPECT_EQ(
      jobs::to_json(jobs::progress(jobs::Job::Disk, "a ler", 1, 0, "/home")).dump(),
      R"({"job":"disk","account":null,"stage":"a ler","done":1,"total":0,"detail":"/home","last":false})");
}

// A sink that cannot send an event does not stop the job that reports through it.
TEST(JobRecords, ALostProgressEventIsIgnored) {
  struct Broken : jobs::EventSink {
    void emit(std::string_view, const util::Json&) override { throw std::runtime_error("no window"); }
    void notify(const std::string&, const std::string&) override {}
  } broken;
  EXPECT_NO_THROW(jobs::emit_progress(broken, jobs::progress(jobs::Job::Archive, "mover", 1, 2, "x")));
}

}  // namespace
