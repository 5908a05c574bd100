#include "util/sz_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

TEST(SzList, ItemsOfKeepsEveryEntryInItsOrder) {
  const std::vector<std::vector<std::string>> cases = {{}, {"/dev/sdb"}, {"/dev/sdb", "", "/dev/sda", "/dev/sdb"}};
  for (const auto& texts : cases) {
    EXPECT_EQ(ItemsOf(ListOf(texts).get()), texts) << texts.size() << " entries";
  }
  EXPECT_TRUE(ItemsOf(nullptr).empty());
}

}  // namespace
}  // namespace orva::test
