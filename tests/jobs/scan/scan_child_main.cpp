// A scan in a process of its own, for the test that kills it: scan_child INDEX ACCOUNT_ID. Each
// progress event is written to standard output as soon as it is sent.
#include <cstdio>
#include <iostream>

#include "db/locked.hpp"
#include "db/schema.hpp"
#include "jobs/scan/scan_command.hpp"

namespace {

class PrintedEvents : public jobs::EventSink {
 public:
  void emit(std::string_view, const util::Json& payload) override {
    std::cout << payload.dump() << std::endl;
  }
  void notify(const std::string&, const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  db::Locked index;
  auto conn = db::Connection::open(argv[1]);
  if (!conn || !db::apply_schema(*conn)) return 3;
  *index.lock() = std::move(*conn);
  std::atomic<bool> cancel{false};
  PrintedEvents events;
  auto summary = jobs::scan_command(index, argv[2], cancel, events);
  if (!summary) std::cerr << summary.error().text() << "\n";
  return summary ? 0 : 1;
}
