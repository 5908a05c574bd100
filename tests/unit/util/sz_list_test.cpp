/*
 * Checks that string lists built by ListOf read back through ItemsOf unchanged, and that pushing
 * onto one leaves it at the address its owner holds.
 */
#include "util/sz_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

TEST(SzList, ListOfAndItemsOfKeepEveryEntryInItsOrder) {
  const std::vector<std::vector<std::string>> cases = {{}, {"/dev/sdb"}, {"/dev/sdb", "", "/dev/sda", "/dev/sdb"}};
  for (const auto& texts : cases) {
    EXPECT_EQ(ItemsOf(ListOf(texts).get()), texts) << texts.size() << " entries";
  }
  EXPECT_TRUE(ItemsOf(nullptr).empty());
}

TEST(SzList, AListOfTextsGrowsWhereItIs) {
  const Owned<OLIBCSzList> list = ListOf({"/dev/sda"});
  OLIBCSzList* raw = list.get();
  // Push gets the address of raw, not of the owner, so a list that moved would show as a
  // difference between the two.
  for (const char* text : {"/dev/sdb", "/dev/sdc", "/dev/sdd"}) ASSERT_GT(OLIBCSzListPush(&raw, text), 0);
  EXPECT_EQ(raw, list.get());
  EXPECT_EQ(ItemsOf(list.get()), (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}));
}

}  // namespace
}  // namespace orva::test
