// Pure decisions of array creation, assembly and member operations.
#include "raid/array_plan.h"

#include <sys/stat.h>

#include <algorithm>

#include <orva/storage/raid_array.h>

#include "base/list.h"
#include "base/text.h"

namespace orva::raid {
namespace {

constexpr uid_t kRoot = 0;
constexpr int32_t kRAID10Copies = 2;
constexpr std::string_view kVolumeMarker = "volume.";
constexpr std::string_view kDevPrefix = "/dev/";

// RAID0 and linear spread data without redundancy: their blocks are never "clean" without a write.
constexpr uint32_t kNeverAssumeClean = RAID_LEVEL_RAID0 | RAID_LEVEL_LINEAR;
// mdadm refuses to create an array of one device without -f, whatever the level.
constexpr int32_t kOneDevice = 1;
// A basic RAID1 has a single slot and so no member to spare.
constexpr int32_t kBasicRAID1Slots = 1;
// RAID6 survives two lost slots, RAID5 and RAID Q4 one.
constexpr int kRAID6MaxMissing = 2;
constexpr int kRAID5MaxMissing = 1;
constexpr int32_t kSlotsPerRAID10Pair = 2;

// The -l argument of a level, or nothing for a mask that names no single level.
std::optional<const char*> LevelArg(uint32_t level) {
  switch (level) {
    case RAID_LEVEL_RAID0:
      return "-l0";
    case RAID_LEVEL_RAID1:
      return "-l1";
    case RAID_LEVEL_RAID5:
      return "-l5";
    case RAID_LEVEL_RAID6:
      return "-l6";
    case RAID_LEVEL_RAID10:
      return "-l10";
    case RAID_LEVEL_LINEAR:
      return "-llinear";
    case RAID_LEVEL_RAIDQ4:
      return "-lraidQ4";
    default:
      return std::nullopt;
  }
}

bool TakesSpareCount(uint32_t level) {
  return level == RAID_LEVEL_RAID1 || level == RAID_LEVEL_RAID5 || level == RAID_LEVEL_RAID6;
}

bool IsParity(uint32_t level) { return (level & RAID_LEVELS_PARITY) != 0; }

}  // namespace

std::string CommandLine(const char* program, const Args& args, std::size_t room) {
  std::string line = program;
  for (const std::string& arg : args) {
    if (line.size() >= room) break;
    line += " " + arg;
  }
  if (line.size() > room) line.resize(room);
  return line;
}

std::optional<CreatePlan> PlanCreate(const CreateRequest& request) {
  const int32_t memberCount = static_cast<int32_t>(request.members.size());
  if (request.spares < 0 || request.raidDevices < 1 || request.spares >= memberCount) return std::nullopt;
  const int32_t missing = request.raidDevices - (memberCount - request.spares);
  if (missing < 0) return std::nullopt;
  const auto level = LevelArg(request.level);
  if (!level) return std::nullopt;

  CreatePlan plan;
  bool assumeClean = false;
  bool force = request.raidDevices == kOneDevice;
  if (IsParity(request.level)) {
    plan.noSyncMode = request.noSyncMarker;
    assumeClean = request.noSyncMarker;
    force = !request.noSyncMarker;
    plan.setAllowRMW = !request.noSyncMarker;
  } else if (!(request.level & kNeverAssumeClean) && !request.resync) {
    assumeClean = true;
  }

  Args& args = plan.args;
  args = {"-C", request.mdPath, "-e", std::to_string(request.major) + "." + std::to_string(request.minor), "-amd"};
  if (assumeClean) args.push_back("--assume-clean");
  args.push_back("-R");
  args.push_back(*level);
  if (force) args.push_back("-f");
  args.push_back("-n" + std::to_string(request.raidDevices));
  if (request.level == RAID_LEVEL_RAID10) args.push_back("-pn" + std::to_string(kRAID10Copies));
  if (TakesSpareCount(request.level)) args.push_back("-x" + std::to_string(request.spares));
  if (request.sizeKiB) {
    args.push_back("-z");
    args.push_back(std::to_string(*request.sizeKiB));
  }
  if (request.dataOffsetKiB) args.push_back("--data-offset=" + std::to_string(*request.dataOffsetKiB) + "K");
  args.insert(args.end(), request.members.begin(), request.members.end());
  args.insert(args.end(), static_cast<std::size_t>(missing), "missing");
  return plan;
}

std::optional<uint64_t> CreateSizeKiB(uint64_t sizeBytes, std::optional<uint64_t> capKiB,
                                      const std::vector<std::optional<uint64_t>>& memberSectors) {
  if (sizeBytes != 0) return sizeBytes / kKiB;
  if (!capKiB) return std::nullopt;
  std::optional<uint64_t> smallest;
  for (const auto& sectors : memberSectors) {
    if (sectors && (!smallest || *sectors < *smallest)) smallest = sectors;
  }
  constexpr uint64_t kSectorsPerKiB = kKiB / kSectorBytes;
  if (smallest && *capKiB <= *smallest / kSectorsPerKiB) return capKiB;
  return std::nullopt;
}

Args AssembleArgs(const AssembleRequest& request) {
  Args args{request.mdPath, "-A"};
  if (request.force) args.push_back("-f");
  if (!request.uuid.empty()) {
    args.push_back("-u");
    args.push_back(request.uuid);
  }
  args.push_back("--run");
  if (!request.backupFile.empty()) {
    args.push_back("--backup-file");
    args.push_back(request.backupFile);
  }
  if (request.layout == RAID_ASSEMBLE_LAYOUT_ORIGINAL) args.push_back("--update=layout-original");
  if (request.layout == RAID_ASSEMBLE_LAYOUT_ALTERNATE) args.push_back("--update=layout-alternate");
  args.insert(args.end(), request.members.begin(), request.members.end());
  if (request.invalidBackup) args.push_back("--invalid-backup");
  return args;
}

std::string NewestBackup(std::vector<std::string> names, std::string_view mdName) {
  const std::string prefix = std::string(mdName) + "_";
  std::erase_if(names, [&](const std::string& name) { return !StartsWith(name, prefix); });
  if (names.empty()) return {};
  return *std::max_element(names.begin(), names.end());
}

bool TrustedMarker(mode_t mode, uid_t owner, uid_t caller) {
  return S_ISREG(mode) && (owner == kRoot || owner == caller);
}

std::optional<uint64_t> VolumeMarkerGiB(std::string_view name) {
  if (!StartsWith(name, kVolumeMarker)) return std::nullopt;
  return ParseUnsigned(name.substr(kVolumeMarker.size()));
}

bool WrittenByThisCreate(const MemberSuperblock& before, const MemberSuperblock& after) {
  return before.known && after.known && !after.uuid.empty() && after.uuid != before.uuid;
}

std::optional<uint64_t> GrowTargetKiB(uint32_t level, uint64_t currentKiB, std::optional<uint64_t> smallestKiB,
                                      std::optional<uint64_t> capKiB) {
  if (!(level & RAID_LEVELS_REDUNDANT)) return std::nullopt;
  uint64_t target = smallestKiB.value_or(0);
  if (capKiB) target = std::min(target, *capKiB);
  if (target > currentKiB + kGrowSlackKiB) return target;
  return std::nullopt;
}

std::optional<std::string> DiskNameOf(std::string_view path) {
  if (!StartsWith(path, kDevPrefix)) return std::nullopt;
  const std::string_view name = path.substr(kDevPrefix.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

bool ShrinkRefused(uint64_t sizeKiB, uint64_t currentKiB) { return sizeKiB != 0 && sizeKiB < currentKiB; }

uint64_t RobustMinimumSectors(uint64_t memberBytes) { return (memberBytes + kRobustSlackBytes) / kSectorBytes; }

bool MemberReleased(const RAIDDisk* members, std::string_view partition) {
  for (const auto& member : Each(const_cast<RAIDDisk*>(members))) {
    if (partition != member.szPath) continue;
    return !(member.state & kHoldsSlot) && member.slot == -1;
  }
  return true;
}

int MissingWithout(const RAIDInfo& info, const RAIDDisk& member) {
  int inSync = 0;
  for (const auto& other : Each(info.pDisks)) {
    if (&other != &member && (other.state & RAID_DISK_IN_SYNC)) ++inSync;
  }
  return info.raidDisks - inSync;
}

Verdict DeactivationVerdict(const RAIDInfo& info, const RAIDDisk& member) {
  if (info.level == RAID_LEVEL_RAID0 || info.level == RAID_LEVEL_LINEAR ||
      (info.level == RAID_LEVEL_RAID1 && info.raidDisks == kBasicRAID1Slots)) {
    return {false, "Do not allow JBOD/RAID0/Basic-RAID1(with 1 disk) to deactivate any disks"};
  }
  if (info.status == RAID_STATUS_NORMAL) return {true};
  switch (info.level) {
    case RAID_LEVEL_RAID6:
      if (MissingWithout(info, member) <= kRAID6MaxMissing) return {true};
      return {false, "Do not allow to deactivate that disk because not enough normal disks are left in RAID6"};
    case RAID_LEVEL_RAID1:
      for (const auto& other : Each(info.pDisks)) {
        if (&other != &member && (other.state & RAID_DISK_IN_SYNC)) return {true};
      }
      return {false, "Do not allow to deactivate that disk because not enough normal disks are left in RAID1"};
    case RAID_LEVEL_RAID10:
      for (const auto& other : Each(info.pDisks)) {
        if (&other == &member || other.slot / kSlotsPerRAID10Pair != member.slot / kSlotsPerRAID10Pair) continue;
        if (other.state & RAID_DISK_IN_SYNC) return {true};
        break;
      }
      return {false, "Do not allow to deactivate that disk because its neighbor is not in normal state in RAID10"};
    case RAID_LEVEL_RAID5:
    case RAID_LEVEL_RAIDQ4:
      if (MissingWithout(info, member) <= kRAID5MaxMissing) return {true};
      return {false, "Do not allow to deactivate that disk because not enough normal disks are left in RAID5/RAID_Q4"};
    default:
      return {false, "Do not allow to deactivate that disk because unknown raid type"};
  }
}

}  // namespace orva::raid
