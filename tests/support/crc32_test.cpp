#include <gtest/gtest.h>
#include "support/crc32.h"
TEST(Crc32, Placeholder) { EXPECT_EQ(1, 1); }
