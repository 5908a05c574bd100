// Devices ordered by the wear of their disks: the order rule over known figures, and the order a system that knows
// no figure keeps.
#include "space/operations/disk_life.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/space_add_disk.h>

#include "base/owned.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace {

using orva::test::ListOf;
using Strings = std::vector<std::string>;

TEST(DiskLife, EachNewLeastWornGoesToTheHead) {
  using Lives = std::vector<std::pair<std::string, int>>;
  const struct {
    Lives devices;
    Strings order;
  } kCases[] = {
      {{{"a", 50}, {"b", 30}, {"c", 70}, {"d", 10}}, {"d", "b", "a", "c"}},
      {{{"a", 10}, {"b", 50}, {"c", 30}}, {"a", "b", "c"}},
      // A figure that is not known, or below 1, counts as almost unworn: any known one comes first.
      {{{"a", 0}, {"b", -1}, {"c", 90}}, {"c", "a", "b"}},
      {{{"a", orva::space::kUnknownLife}, {"b", 0}}, {"a", "b"}},
      {{}, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(orva::space::OrderByLife(c.devices), c.order);
}

// Stock Linux knows no remaining life of any disk: every partition keeps its place, after what the list held.
TEST(DiskLife, WithoutFiguresTheOrderIsKept) {
  int life = 7;
  EXPECT_EQ(ORVADiskCurHealthSmartAttrGet("/dev/sda", &life), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_EQ(life, 7);
  EXPECT_EQ(ORVADiskCurHealthSmartAttrGet(nullptr, &life), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // No figure is no failure: the caller's error slot is kept.
  const auto partitions = ListOf({"/dev/sdc3", "/dev/nvme0n1p5", "", "sdb3"});
  auto out = ListOf({"/dev/sdz3"});
  OLIBCSzList* raw = out.get();
  OLIBCErrSetEx(OLIBC_ERR_DISK_IN_USE, "caller.cpp", 12);
  ASSERT_EQ(ReorderDevListByLife(partitions.get(), &raw), 0);
  EXPECT_EQ(orva::ItemsOf(raw), (Strings{"/dev/sdz3", "/dev/sdc3", "/dev/nvme0n1p5", "sdb3"}));
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_DISK_IN_USE);
  EXPECT_STREQ(OLIBCErrorGetFile(), "caller.cpp");
  EXPECT_EQ(OLIBCErrorGetLine(), 12);

  OLIBCSzList* made = nullptr;
  ASSERT_EQ(ReorderDevListByLife(partitions.get(), &made), 0);
  const orva::Owned<OLIBCSzList> owned(made);
  EXPECT_EQ(orva::ItemsOf(made), (Strings{"/dev/sdc3", "/dev/nvme0n1p5", "sdb3"}));

  EXPECT_EQ(ReorderDevListByLife(nullptr, &raw), -1);
  EXPECT_EQ(ReorderDevListByLife(partitions.get(), nullptr), -1);
}

}  // namespace
