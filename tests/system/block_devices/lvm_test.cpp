// Volume groups over arrays: created, read, grown, renamed, deactivated and activated around a restart of their
// arrays, and torn down; work on the group of /dev/md2 leaves the group of /dev/md20 alone, although one path begins
// the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/resource.h>

#include "base/guard.h"
#include "base/owned.h"
#include "devices.h"

namespace blockdev {
namespace {

constexpr uint64_t kMemberMiB = 64;
constexpr uint64_t kVolumeMiB = 16;
constexpr uint64_t kGrownMiB = 32;
constexpr uint64_t kDataMiB = 8;

struct Pool {
  std::string md;
  std::vector<std::string> members;
  std::string vg;
};

void CreateMirror(const Pool& pool) {
  const auto list = ListOf(pool.members);
  auto args = CreateArgs(pool.md, RAID_LEVEL_RAID1, list.get(), static_cast<int>(pool.members.size()), kMemberMiB, 0);
  ASSERT_EQ(RAIDCreate(&args), 0) << pool.md;
}

// "<vg> <lv> <size in MiB> <attributes>" of each logical volume, as stock lvs reports them.
std::string Volumes(const std::string& vg) {
  return Output("lvs --noheadings --units m --nosuffix -o vg_name,lv_name,lv_size,lv_attr " + vg + " 2>/dev/null");
}

bool GroupExists(const std::string& name) { return Shell("vgs " + name) == 0; }

uint64_t StockSizeMiB(const std::string& lv) {
  const std::string size = Output("lvs --noheadings --units m --nosuffix -o lv_size " + lv + " 2>/dev/null");
  return size.empty() ? 0 : static_cast<uint64_t>(std::stod(size));
}

class Lvm : public testing::Test {
 protected:
  void SetUp() override {
    const auto parts = DataPartitions(4);
    near_ = {"/dev/md2", {parts[0], parts[1]}, "/dev/vg1"};
    far_ = {"/dev/md20", {parts[2], parts[3]}, "/dev/vg2"};
    CreateMirror(near_);
    CreateMirror(far_);
  }
  // Removed for good, so that the next test can make its arrays at the same paths.
  void TearDown() override {
    for (const Pool* pool : {&near_, &far_}) {
      Shell("vgremove -f " + pool->vg + "; vgremove -f vg3; pvremove -ff -y " + pool->md);
      if (const auto info = Array(pool->md)) {
        EXPECT_EQ(RAIDRemove(info.get()), 0) << pool->md;
      }
      Scrap(pool->md, pool->members);
    }
  }
  Pool near_;
  Pool far_;
};

TEST_F(Lvm, AGroupIsCreatedReadGrownRenamedRestartedAndRemoved) {
  char uuid[128] = "";
  ASSERT_EQ(LVMCreate(ListOf({near_.md}).get(), near_.vg.c_str(), nullptr, uuid, sizeof uuid), 0);
  EXPECT_EQ(Output("vgs --noheadings -o vg_uuid vg1 2>/dev/null").find(uuid) != std::string::npos, true) << uuid;
  ASSERT_EQ(LVMLvCreate(near_.vg.c_str(), "volume_1", kVolumeMiB), 0);

  orva::Owned<LVMVgSB> group;
  ASSERT_EQ(LVMVgSBGet(near_.vg.c_str(), orva::Out(group)), 1);
  EXPECT_STREQ(group->szName, "vg1");
  EXPECT_STREQ(group->szPath, "/dev/vg1");
  EXPECT_STREQ(group->szUUID, uuid);
  ASSERT_TRUE(group->pPvList);
  EXPECT_EQ(OLIBCSzListFind(group->pPvList, "/dev/md2"), 0);
  ASSERT_TRUE(group->pLvList);
  EXPECT_STREQ(group->pLvList->szName, "volume_1");
  EXPECT_GT(group->ullSize, group->ullFree);
  EXPECT_EQ(LVMLvExist(near_.vg.c_str(), "volume_1"), 1);
  EXPECT_EQ(LVMLvExist(near_.vg.c_str(), "volume"), 0);
  EXPECT_EQ(LVMLvSizeGet("/dev/vg1/volume_1"), kVolumeMiB);
  EXPECT_EQ(StockSizeMiB("vg1/volume_1"), kVolumeMiB);

  ASSERT_EQ(LVMLvExpand(near_.vg.c_str(), "volume_1", kGrownMiB), 0);
  EXPECT_EQ(StockSizeMiB("vg1/volume_1"), kGrownMiB);
  EXPECT_EQ(LVMLvSizeGet("/dev/vg1/volume_1"), kGrownMiB);
  const std::string sum = FillRandom("/dev/vg1/volume_1", kDataMiB);

  ASSERT_EQ(LVMLvRename(near_.vg.c_str(), "volume_1", "volume_7"), 0);
  EXPECT_EQ(LVMLvExist(near_.vg.c_str(), "volume_1"), 0);
  EXPECT_EQ(LVMLvExist(near_.vg.c_str(), "volume_7"), 1);
  // A renamed group keeps its id under its old path; the caller moves it, or that path stays taken for good.
  ASSERT_EQ(LVMVgRename(near_.vg.c_str(), "vg1", "vg3"), 0);
  EXPECT_EQ(ORVAStgCoreResourceReleaseVG(near_.vg.c_str(), uuid), 0);
  near_.vg = "/dev/vg3";
  EXPECT_EQ(ORVAStgCoreResourceRegisterVG(near_.vg.c_str(), uuid), 0);
  EXPECT_FALSE(GroupExists("vg1"));
  ASSERT_TRUE(GroupExists("vg3"));
  EXPECT_EQ(Checksum("/dev/vg3/volume_7", kDataMiB), sum);

  // Shut down and boot again: the groups go before their arrays stop and come back once they are assembled.
  ASSERT_EQ(LVMPoweroff(), 0);
  EXPECT_EQ(Volumes("vg3").find(" -wi-a"), std::string::npos) << Volumes("vg3");
  const std::string arrayUuid = Detail(near_.md)["MD_UUID"];
  ASSERT_EQ(RAIDStop(near_.md.c_str()), 0);
  const auto members = ListOf(near_.members);
  RAIDAssembleArgs assemble{};
  assemble.szMdPath = near_.md.c_str();
  assemble.szUUID = arrayUuid.c_str();
  assemble.pMembers = members.get();
  ASSERT_EQ(RAIDAssemble(&assemble), 0);
  ASSERT_EQ(LVMVgActivate(nullptr), 0);
  EXPECT_NE(Volumes("vg3").find("-wi-a"), std::string::npos) << Volumes("vg3");
  EXPECT_EQ(Checksum("/dev/vg3/volume_7", kDataMiB), sum);

  ASSERT_EQ(LVMRemove(near_.vg.c_str(), ListOf({near_.md}).get()), 0);
  EXPECT_FALSE(GroupExists("vg3"));
  EXPECT_NE(Shell("pvs /dev/md2"), 0) << "the physical volume is wiped";
}

TEST_F(Lvm, WorkOnTheGroupOfMd2LeavesTheGroupOfMd20Alone) {
  ASSERT_EQ(LVMCreate(ListOf({far_.md}).get(), far_.vg.c_str(), "volume_2", nullptr, 0), 0);
  const std::string sum = FillRandom("/dev/vg2/volume_2", kDataMiB);
  ASSERT_EQ(LVMCreate(ListOf({near_.md}).get(), near_.vg.c_str(), "volume_1", nullptr, 0), 0);

  char path[128] = "";
  ASSERT_EQ(LVMGetLVPath(near_.md.c_str(), path, sizeof path), 0);
  EXPECT_STREQ(path, "/dev/vg1/volume_1");
  ASSERT_EQ(LVMGetLVPath(far_.md.c_str(), path, sizeof path), 0);
  EXPECT_STREQ(path, "/dev/vg2/volume_2");

  auto expectFarIntact = [&] {
    EXPECT_TRUE(GroupExists("vg2"));
    EXPECT_EQ(LVMLvExist("/dev/vg2", "volume_2"), 1);
    EXPECT_NE(Volumes("vg2").find("-wi-a"), std::string::npos) << Volumes("vg2");
    EXPECT_EQ(Checksum("/dev/vg2/volume_2", kDataMiB), sum);
    EXPECT_EQ(Shell("pvs /dev/md20"), 0);
  };
  // The teardown of the stack on a physical volume leaves the group's id to its caller.
  orva::Owned<LVMVgSB> group;
  ASSERT_EQ(LVMVgSBGet(near_.vg.c_str(), orva::Out(group)), 1);
  ASSERT_EQ(LVMRemoveLV(near_.md.c_str()), 0);
  EXPECT_EQ(ORVAStgCoreResourceReleaseVG(near_.vg.c_str(), group->szUUID), 0);
  EXPECT_FALSE(GroupExists("vg1"));
  EXPECT_NE(Shell("pvs /dev/md2"), 0);
  expectFarIntact();

  // Once more with a group on md2, torn down as a pool is.
  ASSERT_EQ(LVMCreate(ListOf({near_.md}).get(), near_.vg.c_str(), "volume_1", nullptr, 0), 0);
  ASSERT_EQ(LVMRemove(near_.vg.c_str(), ListOf({near_.md}).get()), 0);
  EXPECT_FALSE(GroupExists("vg1"));
  expectFarIntact();

  ASSERT_EQ(LVMRemove(far_.vg.c_str(), ListOf({far_.md}).get()), 0);
  EXPECT_FALSE(GroupExists("vg2"));
}

}  // namespace
}  // namespace blockdev
