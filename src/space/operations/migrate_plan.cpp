// Pure decisions of RAID-level migration: which members a two-member RAID1 keeps, and how it is re-created.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/list.h"
#include "base/text.h"
#include "space/operations/migrate.h"

namespace orva::space::migrate {
namespace {

// mdadm shrinks a RAID1 to two members in place only at a whole number of its 64 KiB chunks.
constexpr uint64_t kInPlaceUnitBytes = 64 * 1024;
// The kernel turns a RAID1 into a RAID5 only when the member size is a whole number of its 4 KiB pages.
constexpr uint64_t kLevelChangeUnitBytes = 4 * 1024;
constexpr uint64_t kSectorsPerKiB = 2;
constexpr int32_t kBasicRAID1Slots = 1;
constexpr int32_t kFirstSlot = 0;
constexpr int32_t kSecondSlot = 1;

const RAIDDisk* MemberAt(const RAIDInfo& raid, const std::string& path) {
  for (const RAIDDisk& disk : Each(raid.pDisks)) {
    if (path == disk.szPath) return &disk;
  }
  return nullptr;
}

bool InSync(const RAIDInfo& raid, const std::string& path) {
  const RAIDDisk* member = MemberAt(raid, path);
  return member && member->state == RAID_DISK_IN_SYNC;
}

}  // namespace

bool ReducibleInPlace(uint64_t memberBytes) { return memberBytes % kInPlaceUnitBytes == 0; }

bool LevelChangeable(uint64_t memberBytes) { return memberBytes % kLevelChangeUnitBytes == 0; }

MemberChoice ChooseMembers(const RAIDInfo& raid1, std::vector<std::string> newParts) {
  MemberChoice choice;
  if (raid1.raidDisks == kBasicRAID1Slots) {
    if (raid1.pDisks) choice.first = raid1.pDisks->szPath;
    if (!newParts.empty()) {
      choice.second = newParts.front();
      newParts.erase(newParts.begin());
    }
  } else if (raid1.raidDisks > kBasicRAID1Slots) {
    std::vector<std::string> bySlot(static_cast<std::size_t>(raid1.raidDisks));
    for (const RAIDDisk& disk : Each(raid1.pDisks)) {
      if (disk.slot >= kFirstSlot && disk.slot < raid1.raidDisks)
        bySlot[static_cast<std::size_t>(disk.slot)] = disk.szPath;
    }
    choice.first = bySlot[kFirstSlot];
    choice.second = bySlot[kSecondSlot];
    for (std::size_t slot = kSecondSlot + 1; slot < bySlot.size(); ++slot) {
      if (!bySlot[slot].empty()) choice.added.push_back(bySlot[slot]);
    }
  }
  choice.added.insert(choice.added.end(), newParts.begin(), newParts.end());
  return choice;
}

std::variant<RecreatePlan, std::string> PlanRecreate(const RAIDInfo& raid1, const std::string& first,
                                                     const std::string& second, const OffsetReader& offsetOf) {
  if (!InSync(raid1, first)) return Format("first member %s is not in sync", first.c_str());
  const bool secondInSync = InSync(raid1, second);

  std::vector<std::string> kept{first};
  if (secondInSync) kept.push_back(second);
  std::vector<uint64_t> offsets;
  for (const std::string& member : kept) {
    const std::optional<uint64_t> offset = offsetOf(member);
    if (!offset) return Format("data offset of %s cannot be read", member.c_str());
    offsets.push_back(*offset);
  }
  const uint64_t sectors = offsets.front();
  if (std::ranges::any_of(offsets, [&](uint64_t offset) { return offset != sectors; })) {
    return "data offsets of its members differ";
  }
  if (sectors % kSectorsPerKiB != 0) return "data offset of " + std::to_string(sectors) + " sectors is no whole KiB";

  RecreatePlan plan;
  if (sectors != 0) plan.dataOffsetKiB = sectors / kSectorsPerKiB;
  // A second member that is not in sync yet holds no copy of the data: the new array must resync onto it.
  plan.resync = !secondInSync;
  return plan;
}

}  // namespace orva::space::migrate
