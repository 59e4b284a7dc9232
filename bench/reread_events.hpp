#pragma once
// An event sink for the mail job benchmarks: it drops the events, but times each job's last step,
// the re-read of what it changed, from its "releitura" event to the job's "fim". `reread` sums
// them, in seconds.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/event_sink.hpp"
#include "util/json.hpp"

namespace bench {

struct RereadEvents : jobs::EventSink {
  using Clock = std::chrono::steady_clock;

  void emit(std::string_view, const util::Json& p) override {
    const std::string stage = p.is_object() ? p.value("stage", "") : "";
    if (stage == "releitura") began = Clock::now();
    if (stage != "fim" || !began) return;
    reread += std::chrono::duration<double>(Clock::now() - *began).count();
    began.reset();
  }
  void notify(const std::string&, const std::string&) override {}

  std::optional<Clock::time_point> began;
  double reread = 0;
};

}  // namespace bench
