/*
 * Turns a plan into what the storage library needs to put a space on disk, and turns listed
 * records back into comparable text. Writing a block first builds a record from the plan and the
 * running array, lets the library find the member disks from that record, then fills a block and
 * stores it on them. The array, and for a pool its volume group, must therefore exist beforehand.
 */
#include "spaces.h"

#include <gtest/gtest.h>

#include <cstring>

#include <orva/storage/lvm.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_disk.h>

#include "base/list.h"
#include "base/text.h"
#include "system/block_devices/devices.h"

namespace spacemodel {
namespace {

// Shared by the record and the block, so that both state the same limit.
constexpr int kRaidGroupLimit = 12;

}  // namespace

std::vector<std::string> MembersOf(const std::vector<std::string>& serials) {
  std::vector<std::string> members;
  members.reserve(serials.size());
  for (const auto& serial : serials) members.push_back(blockdev::DataPartition(serial));
  return members;
}

orva::Owned<SpaceInfo> RecordOf(const SpacePlan& plan, const std::string& vgUuid) {
  orva::Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  space->type = plan.type;
  space->deviceType = SPACE_DEVICE_RAID_GROUP;
  orva::CopyText(space->szReference, plan.reference);
  // A pool goes by its group, any other space by its array: the pool plan gives /dev/vg1, not
  // /dev/md2.
  const std::string& path = plan.vg.empty() ? plan.array.md : plan.vg;
  orva::CopyText(space->szPath, path);
  orva::CopyText(space->szParent, path);
  space->raidGroupLimit = kRaidGroupLimit;
  // An array that cannot be read leaves the list empty without failing the test here.
  if (auto array = blockdev::Array(plan.array.md)) {
    EXPECT_EQ(RAIDListPush(&space->pRaidList, array.release()), 0);
  }
  if (!plan.vg.empty()) {
    space->pVgInfo = LVMVgInfoAlloc();
    orva::CopyText(space->pVgInfo->szPath, plan.vg);
    // Cuts the five characters of the prefix, so /dev/vg1 becomes vg1; a shorter path would make
    // substr throw.
    orva::CopyText(space->pVgInfo->szName, plan.vg.substr(std::strlen("/dev/")));
    orva::CopyText(space->pVgInfo->szUUID, vgUuid);
    space->pVgInfo->designedPvCount = 1;
  }
  return space;
}

// The fatal assertions only return from this function, so a caller has to check for them itself.
void WriteBlock(const SpacePlan& plan, const std::string& vgUuid) {
  const auto space = RecordOf(plan, vgUuid);
  OLIBCSzList* disks = nullptr;
  ASSERT_GT(ORVASpaceDiskEnum(space.get(), &disks), 0) << plan.array.md;
  // Frees the list on every later return; the input below merely borrows it.
  const orva::Owned<OLIBCSzList> ownedDisks(disks);
  const auto paths = blockdev::ListOf({plan.array.md});

  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_NEW;
  input.spaceType = static_cast<int>(plan.type);
  orva::CopyText(input.szReference, plan.reference);
  orva::CopyText(input.szDesc, "made by the system test");
  input.pslRAIDPaths = paths.get();
  input.pslDisks = disks;
  input.raidGroupLimit = kRaidGroupLimit;
  if (!plan.vg.empty()) {
    input.blHasLVM = 1;
    orva::CopyText(input.szVGName, plan.vg);
    orva::CopyText(input.szVGUUID, vgUuid);
    input.designedPVCount = 1;
  }
  const orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0) << plan.array.md;
  ASSERT_EQ(ORVASpaceBlockSet(space.get(), block.get()), 0) << plan.array.md;
}

// The text must hold no line break, since a kept listing is read back line by line.
std::string LineOf(const SpaceInfo& space) {
  const int arrays = space.pRaidList ? RAIDListCount(space.pRaidList) : 0;
  return orva::Format(
      "type=%u reference=%s path=%s parent=%s device=%u health=%d activity=%u action=%d size=%llu "
      "arrays=%d vg=%s uuid=%s",
      space.type, space.szReference, space.szPath, space.szParent, space.deviceType, space.status.health,
      space.status.activity, space.status.action, static_cast<unsigned long long>(space.ullSize), arrays,
      space.pVgInfo ? space.pVgInfo->szPath : "-", space.szUUID);
}

std::vector<std::string> LinesOf(const SpaceInfo* list) {
  std::vector<std::string> lines;
  for (const SpaceInfo& space : orva::Each(list)) lines.push_back(LineOf(space));
  return lines;
}

std::vector<std::string> Listing() {
  orva::Owned<SpaceInfo> list;
  EXPECT_GE(ORVASpaceInfoEnum(SPACE_TYPES_ALL, orva::Out(list)), 0);
  return LinesOf(list.get());
}

// Paths must match whole, so /dev/vg1 does not find /dev/vg1/volume_1. The result points into the
// list and is valid only as long as it.
const SpaceInfo* Find(const SpaceInfo* list, const std::string& path) {
  for (const SpaceInfo& space : orva::Each(list)) {
    if (path == space.szPath) return &space;
  }
  return nullptr;
}

}  // namespace spacemodel
