#include "util/mutf7.hpp"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(DecodeMutf7, NamesAsListedAndTheirDisplayText) {
  struct Case {
    const char* listed;
    const char* shown;
  };
  for (const Case& c : {
           Case{"INBOX", "INBOX"},
           Case{"Itens Exclu&AO0-dos", "Itens Excluídos"},
           Case{"Caf&AOk-", "Café"},
           Case{"&ZeVnLIqe-", "\u65E5\u672C\u8A9E"},
           Case{"&2D3cAA-", "\U0001F400"},  // a surrogate pair
           Case{"&-", "&"},
           Case{"A&-B", "A&B"},
           Case{"&AOk=-", "&AOk=-"},  // outside the alphabet: the run stays whole
           Case{"&AOk -x", "&AOk -x"},
           Case{"Caf&AOk", "Caf&AOk"},        // no closing "-"
           Case{"&2D0-", "\uFFFD"},           // lone high surrogate
           Case{"&3gA-", "\uFFFD"},           // lone low surrogate
           Case{"&2D0A6Q-", "\uFFFD\u00E9"},  // high surrogate then a plain unit
           Case{"a&b-c", "ac"},               // under 16 bits: nothing
           Case{"&AD8ALwA,-", "?/?"},         // "," stands for "/"
           Case{"Ré&AOk-", "Réé"},            // non-ASCII outside a run is copied
           Case{"&AOkA6QDp-&AOk-", "éééé"},
           Case{"", ""},
       }) {
    EXPECT_EQ(decode_mutf7(c.listed), c.shown) << c.listed;
  }
}

}  // namespace
}  // namespace util
