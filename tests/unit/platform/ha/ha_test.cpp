// Without a high-availability package this unit is never part of a pair.
#include <gtest/gtest.h>

#include <orva/platform/ha.h>

namespace {

TEST(HighAvailability, NeitherRunningNorActiveWithoutTheService) {
  EXPECT_EQ(ORVAHAIsRunning(), 0);
  EXPECT_EQ(ORVAHAIsActive(), 0);
}

}  // namespace
