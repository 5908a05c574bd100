// Arrays removed one by one or several at once leave nothing behind: no md superblock on their members, no md id in
// the registry and no scrubbing section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>

#include "base/guard.h"
#include "devices.h"

namespace blockdev {
namespace {

constexpr uint64_t kMemberMiB = 32;

struct Made {
  std::string md;
  uint32_t level;
  int raidDevices;
  std::vector<std::string> members;
};

void Create(const Made& made) {
  const auto list = ListOf(made.members);
  auto args = CreateArgs(made.md, made.level, list.get(), made.raidDevices, kMemberMiB);
  ASSERT_EQ(RAIDCreate(&args), 0) << made.md;
  ASSERT_TRUE(InMdstat(made.md));
  // The traces that removal must take away are there to begin with.
  EXPECT_TRUE(RegistryHoldsMd(MdNumber(made.md))) << made.md;
  EXPECT_TRUE(ScrubbingHoldsMd(MdNumber(made.md))) << made.md;
  for (const auto& member : made.members) EXPECT_TRUE(HasSuperblock(member)) << member;
}

void ExpectGone(const Made& made) {
  EXPECT_FALSE(InMdstat(made.md)) << made.md;
  EXPECT_FALSE(RegistryHoldsMd(MdNumber(made.md))) << made.md;
  EXPECT_FALSE(ScrubbingHoldsMd(MdNumber(made.md))) << made.md;
  for (const auto& member : made.members) EXPECT_FALSE(HasSuperblock(member)) << member;
}

TEST(Removal, RemovedArraysLeaveNoSuperblockIdOrScrubbingSection) {
  const auto parts = DataPartitions(6);
  // A mirror with a missing slot is removed like a whole one.
  const Made made[] = {{"/dev/md50", RAID_LEVEL_RAID5, 3, {parts[0], parts[1], parts[2]}},
                       {"/dev/md51", RAID_LEVEL_RAID1, 2, {parts[3], parts[4]}},
                       {"/dev/md52", RAID_LEVEL_RAID1, 2, {parts[5]}}};
  orva::Guard scrap([&] {
    for (const auto& array : made) Scrap(array.md, array.members);
  });
  for (const auto& array : made) Create(array);

  const auto info = Array(made[0].md);
  ASSERT_TRUE(info);
  ASSERT_EQ(RAIDRemove(info.get()), 0);
  ExpectGone(made[0]);
  EXPECT_TRUE(InMdstat(made[1].md)) << "only the one array goes";

  ASSERT_EQ(RAIDRemoveMultiple(ListOf({made[1].md, made[2].md}).get()), 0);
  ExpectGone(made[1]);
  ExpectGone(made[2]);
  scrap.Dismiss();
}

}  // namespace
}  // namespace blockdev
