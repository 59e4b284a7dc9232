/*
 * Checks utc_year against SQLite by running both on the same Unix times and comparing the results.
 * One in-memory connection holds one prepared strftime query, which is reset, bound and stepped
 * once for each time. The times are hand-picked edges followed by random values.
 */
#include "db/utc_year.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "db/statement.hpp"

namespace db {
namespace {

// The year must be SQLite's own, at the edges of its range and anywhere inside it.
TEST(UtcYear, EqualsSqliteStrftime) {
  auto c = Connection::open(":memory:");
  ASSERT_TRUE(c);
  auto st = Statement::prepare(*c, "SELECT CAST(strftime('%Y', ?1, 'unixepoch') AS INTEGER)");
  ASSERT_TRUE(st);
  // Both ends of the range SQLite converts, -210866760000 and 253402300799, are here with the
  // second just outside each. Beyond them strftime yields NULL, so the expected year is empty, not
  // a number.
  std::vector<std::int64_t> times = {std::numeric_limits<std::int64_t>::min(),
                                     -210866760001,
                                     -210866760000,
                                     -210866759999,
                                     -62167219201,  // the last second of year -1
                                     -62167219200,
                                     -86400,
                                     -1,
                                     0,
                                     1,
                                     946684799,
                                     946684800,  // 2000-01-01T00:00:00Z
                                     951868800,  // 2000-03-01
                                     4102444800,
                                     253402300799,  // 9999-12-31T23:59:59Z
                                     253402300800,
                                     std::numeric_limits<std::int64_t>::max()};
  // A fixed seed gives the same times on each run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  // The remainder is at most 464269060799, so the results run from -210866760000 to 253402300799,
  // the whole convertible range.
  for (int i = 0; i < 20000; ++i)
    times.push_back(static_cast<std::int64_t>(rng() % 464269060800ULL) - 210866760000LL);
  // Raw 64-bit values, negative ones included once cast; nearly all of them fall outside the
  // range.
  for (int i = 0; i < 2000; ++i) times.push_back(static_cast<std::int64_t>(rng()));
  for (std::int64_t t : times) {
    // SQLite refuses a new binding while a statement still stands on a row, so the reset comes
    // first.
    st->reset();
    ASSERT_TRUE(st->bind(1, t));
    ASSERT_TRUE(*st->step());
    RowReader r(*st);
    const auto want = r.opt_i64(0);
    EXPECT_EQ(utc_year(t), want) << t;
  }
}

}  // namespace
}  // namespace db
