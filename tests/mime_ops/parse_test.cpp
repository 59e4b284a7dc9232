#include <gtest/gtest.h>
#include "mime_ops/leaf_parts.hpp"
TEST(Parse, Smoke) { EXPECT_FALSE(mime_ops::parse("").has_value()); }
