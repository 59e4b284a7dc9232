// Writes the index benchmark's generated mailbox (a million messages by default) into the index
// file given, for the screens benchmark to open the program on. Usage: bench_screens_seed PATH [messages]
#include <cstdio>
#include <cstdlib>

#include "db/connection.hpp"
#include "db/schema.hpp"
#include "workload.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_screens_seed PATH [messages]\n");
    return 2;
  }
  bench::WorkloadSize size;
  if (argc > 2) {
    size.messages = std::atoi(argv[2]);
    size.attachments = 2 * size.messages;
  }
  auto conn = db::Connection::open(argv[1]);
  if (!conn) {
    std::fprintf(stderr, "%s\n", conn.error().text().c_str());
    return 1;
  }
  if (auto ok = db::apply_schema(*conn); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().text().c_str());
    return 1;
  }
  auto stats = bench::generate(*conn, size);
  if (!stats) {
    std::fprintf(stderr, "%s\n", stats.error().text().c_str());
    return 1;
  }
  std::printf("seeded_messages: %lld count\n", static_cast<long long>(stats->messages));
  return 0;
}
