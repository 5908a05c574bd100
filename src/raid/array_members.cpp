// Adding, growing, replacing and repairing members of md arrays, failing and removing one member, and the size
// questions of space operations.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/array_hook.h"
#include "raid/array_run.h"
#include "raid/raid_common.h"

namespace {

using orva::raid::Args;
using orva::raid::kKiB;
using orva::raid::kMdadm;

constexpr int kGrowTries = 3;
constexpr auto kGrowRetryPause = std::chrono::seconds(3);
constexpr auto kReshapeSettle = std::chrono::seconds(2);
constexpr int kReleaseChecks = 6;
constexpr auto kReleaseCheckPause = std::chrono::seconds(1);
constexpr int kRemoveDiskFailStep = -2;
constexpr std::size_t kDiskNameSize = 128;
constexpr std::size_t kAttributeSize = 128;
constexpr const char* kMarkerFolder = "/tmp";
constexpr int kDecimal = 10;

// Sleeps between the tries of mdadm and while md lets a member go; nothing can be awaited there.
template <class Duration>
void Pause(Duration duration) {
  std::this_thread::sleep_for(duration);
}

void RefreshCaches(const RAIDInfo& info) {
  for (const auto& member : orva::Each(info.pDisks)) {
    if (RAIDSBCacheUpdate(member.szPath) < 0) {
      LOG(LOG_ERR, "Failed to update md superblock cache for %s", member.szPath);
    }
  }
}

// The record of an array, or nothing when it cannot be read (the answer of RAIDInfoGet goes to *answer).
orva::Owned<RAIDInfo> ReadArray(const char* mdPath, int* answer = nullptr) {
  orva::Owned<RAIDInfo> info;
  const int read = RAIDInfoGet(mdPath, Out(info));
  if (answer) *answer = read;
  if (read != 1) info.reset();
  return info;
}

// The disk of a partition path, or nothing when it cannot be stripped.
std::optional<std::string> DiskOf(const char* partition) {
  char disk[kDiskNameSize] = {};
  if (DiskPartitionNumRemove(partition, disk, sizeof(disk)) < 0) return std::nullopt;
  return std::string(disk);
}

}  // namespace

int RAIDAdd(const char* szMdPath, const char* szPartition) try {
  if (!szMdPath || !szPartition) return FAIL("Bad parameters");
  const auto info = ReadArray(szMdPath);
  if (!info) return FAIL("Failed to get RAID '%s' info. Can not add disk into it. ", szMdPath);

  orva::raid::RaidHook hook(RAIDPluginAddInit, szMdPath);
  if (!hook.Opened()) return -1;
  if (!hook.ArgsSet(RAIDPluginSetRaidAddDiskArgs(hook.Handle(), szMdPath, szPartition))) {
    hook.After(-1);
    return -1;
  }
  const int result = [&]() -> int {
    Args args;
    if (info->level & RAID_LEVELS_REDUNDANT) {
      args = {szMdPath, "-a", szPartition};
    } else if (info->level == RAID_LEVEL_LINEAR) {
      args = {"--grow", szMdPath, "-a", szPartition};
    } else {
      return FAIL("Bad raid level to add disk: %d", static_cast<int>(info->level));
    }
    if (const int code = orva::raid::RunTool(kMdadm, args)) {
      return FAIL("Failed to '%s', ret = %d", orva::raid::CommandLine(kMdadm, args).c_str(), code);
    }
    if (RAIDSBCacheUpdate(szPartition) < 0) LOG(LOG_ERR, "Failed to update md superblock cache for %s", szPartition);
    return 0;
  }();
  hook.After(result);
  return result;
}
CATCH_NO_MEMORY(-1)

int RAIDAddRobustCheck(const char* szMdPath, const char* szPartition) try {
  if (!szMdPath || !szPartition) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  int read = 0;
  const auto info = ReadArray(szMdPath, &read);
  if (read == 0) return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "Failed to get %s info, errno=[0x%X]", szMdPath, OLIBCErrGet());
  if (!info) return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to get %s info", szMdPath);

  unsigned long long sectors = 0;
  const int sized = DiskSizeGet(szPartition, &sectors);
  if (sized == 0) {
    return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "Failed to get %s size, errno=[0x%X]", szPartition, OLIBCErrGet());
  }
  if (sized < 0) return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to get %s size", szPartition);
  if (sectors < orva::raid::RobustMinimumSectors(info->ullDevSize)) return FAIL_SILENT(OLIBC_ERR_NO_SPACE_LEFT);

  if (RAIDAdd(szMdPath, szPartition) < 0) {
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to add %s into %s, errno=%m", szPartition, szMdPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDDevCountChange(const char* szMdPath, int count) try {
  if (!szMdPath || count < 1) return FAIL("Bad parameters: diskCount=%d ", count);
  const auto info = ReadArray(szMdPath);
  if (!info) return FAIL("Failed to get RAID '%s' info. Can not add disk into it. ", szMdPath);

  std::string backup;
  if (info->level & RAID_LEVELS_PARITY) {
    backup = orva::raid::TimestampedFile(orva::raid::kReshapeBackupFolder, szMdPath);
    if (backup.empty()) return FAIL("Failed to name a reshape backup file of %s", szMdPath);
  }
  const int newCount = info->raidDisks + count;
  Args args{"--grow", szMdPath, "--force"};
  if (info->level == RAID_LEVEL_RAID6) args.push_back("--layout=normalise");
  args.push_back("-n");
  args.push_back(std::to_string(newCount));
  if (!backup.empty()) args.push_back("--backup-file=" + backup);

  for (int tries = 1;; ++tries) {
    const int code = orva::raid::RunTool(kMdadm, args);
    if (code == 0) break;
    const std::string line = orva::raid::CommandLine(kMdadm, args);
    LOG(LOG_ERR, "mdadm failed to [%s], errno=%d, retryCount=%d", line.c_str(), code, tries);
    if (!backup.empty()) ::unlink(backup.c_str());
    Pause(kGrowRetryPause);
    if (tries == kGrowTries) {
      LOG(LOG_ERR, "mdadm failed to [%s] and reach max retry limit", line.c_str());
      return code;
    }
  }
  RAIDSysfsPolicyApply(szMdPath);
  RefreshCaches(*info);
  Pause(kReshapeSettle);
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDMigrate2RAID6(const RAIDInfo* info, const OLIBCSzList* pPartitions) try {
  if (!info || !pPartitions || info->level != RAID_LEVEL_RAID5) return FAIL("Bad parameters");
  for (int i = 0; i < pPartitions->count; ++i) {
    if (RAIDAdd(info->szPath, pPartitions->items[i]) < 0) {
      return FAIL("Failed to add %s into %s", pPartitions->items[i], info->szPath);
    }
  }
  const std::string backup = orva::raid::TimestampedFile(orva::raid::kReshapeBackupFolder, info->szPath);
  if (backup.empty()) return FAIL("Failed to name a reshape backup file of %s", info->szPath);
  const Args args{"--grow",
                  info->szPath,
                  "--force",
                  "-l",
                  "6",
                  "-n",
                  std::to_string(info->raidDisks + pPartitions->count),
                  "--backup-file=" + backup};
  if (const int code = orva::raid::RunTool(kMdadm, args)) {
    LOG(LOG_ERR, "mdadm failed to [%s], errno=%d", orva::raid::CommandLine(kMdadm, args).c_str(), code);
    return code;
  }
  RAIDSysfsPolicyApply(info->szPath);
  RefreshCaches(*info);
  Pause(kReshapeSettle);
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDExpand(const char* szMdPath, uint64_t sizeKiB) try {
  if (!szMdPath) return FAIL("bad parameters");
  if (sizeKiB != 0) {
    // mdadm shrinks an array under its data without asking when given less than the members hold.
    const auto info = ReadArray(szMdPath);
    if (!info) return FAIL("Failed to get RAID info: [%s]", szMdPath);
    const uint64_t currentKiB = info->ullDevSize / kKiB;
    if (orva::raid::ShrinkRefused(sizeKiB, currentKiB)) {
      return FAIL("Refuse to shrink %s from %llu to %llu KiB", szMdPath, static_cast<unsigned long long>(currentKiB),
                  static_cast<unsigned long long>(sizeKiB));
    }
  }
  const Args args{"--grow", szMdPath, "-z", sizeKiB ? std::to_string(sizeKiB) : "max"};
  const int code = orva::raid::RunTool(kMdadm, args);
  if (code != 0)
    LOG(LOG_ERR, "mdadm failed to grow %s to size: %llu\n", szMdPath, static_cast<unsigned long long>(sizeKiB));
  return code;
}
CATCH_NO_MEMORY(-1)

int RAIDExpansible(const RAIDInfo* info, uint64_t* pullNewSizeKiB) {
  return RAIDExpansibleWithOutReplacedDisk(info, pullNewSizeKiB, nullptr);
}

int RAIDExpansibleWithOutReplacedDisk(const RAIDInfo* info, uint64_t* pullNewSizeKiB, const char* szReplacedDisk) try {
  if (!info || !pullNewSizeKiB) return FAIL("bad parameters");
  if (!(info->level & RAID_LEVELS_REDUNDANT)) return 0;

  std::optional<uint64_t> smallestKiB;
  for (const auto& member : orva::Each(info->pDisks)) {
    if (szReplacedDisk) {
      const auto disk = DiskOf(member.szPath);
      if (!disk) return FAIL("Fail to remove partition number on [%s]", member.szPath);
      if (*disk == szReplacedDisk) continue;
    }
    unsigned long long sectors = 0;
    if (DiskSizeGet(member.szPath, &sectors) <= 0) continue;
    const uint64_t kib = sectors / (kKiB / orva::raid::kSectorBytes);
    if (!smallestKiB || kib < *smallestKiB) smallestKiB = kib;
  }
  uint64_t capKiB = 0;
  const bool capped = RAIDSizeLimitGet(&capKiB) == 1;
  const auto target = orva::raid::GrowTargetKiB(info->level, info->ullDevSize / kKiB, smallestKiB,
                                                capped ? std::optional<uint64_t>(capKiB) : std::nullopt);
  if (!target) return 0;
  *pullNewSizeKiB = *target;
  return 1;
}
CATCH_NO_MEMORY(-1)

int RAIDSizeUnallocGet(const RAIDInfo* info, uint64_t* pullBytes) {
  if (!info || !pullBytes) return FAIL("bad parameters");
  uint64_t newKiB = 0;
  if (RAIDExpansible(info, &newKiB) != 1) {
    *pullBytes = info->ullArraySize;
    return 0;
  }
  const int dataDisks = info->raidDisks - RAIDParityDiskCount(info->level, info->raidDisks);
  *pullBytes = newKiB * kKiB * static_cast<uint64_t>(std::max(dataDisks, 0));
  return 1;
}

int RAIDSizeLimitGet(uint64_t* pullCapKiB) try {
  if (!pullCapKiB) return 0;
  *pullCapKiB = 0;
  for (const std::string& name : orva::EntriesOf(kMarkerFolder)) {
    const auto gib = orva::raid::VolumeMarkerGiB(name);
    if (!gib || !orva::raid::MarkerCounts(std::string(kMarkerFolder) + "/" + name)) continue;
    *pullCapKiB = *gib * orva::raid::kKiBPerGiB;
    return 1;
  }
  return 0;
}
CATCH_NO_MEMORY(0)

uint64_t RAIDReservedSizeGet(const RAIDInfo*) { return RAID_RESERVED_SIZE; }

int RAIDDiskReplace(const char* szMdPath, const char* szOldPartition, const char* szNewPartition) try {
  if (!szMdPath || !szOldPartition || !szNewPartition) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::raid::RaidHook hook(RAIDPluginAddInit, szMdPath);
  if (!hook.Opened()) return -1;
  if (!hook.ArgsSet(RAIDPluginSetRaidAddDiskArgs(hook.Handle(), szMdPath, szNewPartition))) {
    hook.After(-1);
    return -1;
  }
  const int result = [&]() -> int {
    if (ORVAStgCoreSpaceExecl(kMdadm, szMdPath, "-a", szNewPartition, nullptr) != 0) {
      return FAIL("Failed to add disk  to '%s' with new dev '%s'", szMdPath, szNewPartition);
    }
    if (ORVAStgCoreSpaceExecl(kMdadm, szMdPath, "--replace", szOldPartition, "--with", szNewPartition, nullptr) != 0) {
      LOG(LOG_ERR, "Failed to replace '%s' with old dev '%s' new dev '%s'", szMdPath, szOldPartition, szNewPartition);
      if (ORVAStgCoreSpaceExecl(kMdadm, szMdPath, "-r", szNewPartition, nullptr) != 0) {
        LOG(LOG_ERR, "Failed to remove '%s' from '%s' ", szNewPartition, szMdPath);
      }
      return -1;
    }
    if (RAIDSBCacheUpdate(szNewPartition) < 0) {
      LOG(LOG_ERR, "Failed to update md superblock cache for %s", szNewPartition);
    }
    return 0;
  }();
  hook.After(result);
  return result;
}
CATCH_NO_MEMORY(-1)

int PrepareProgressPath(const char* szMdPath, char* szBuffer, size_t cbBuffer) try {
  if (!szMdPath || !szBuffer) return FAIL("Bad parameters");
  const std::string path = orva::raid::TimestampedFile(orva::raid::kRepairProgressFolder, szMdPath);
  if (path.empty() || !orva::CopyText(szBuffer, cbBuffer, path)) return FAIL("Failed to prepare progress path");
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDDiffRAIDRepair(const char* szMdPath, const char* szAge, const char* szByPartition) try {
  if (!szMdPath || !szAge || !szByPartition) return FAIL("Bad parameters");
  const std::string progress = orva::raid::TimestampedFile(orva::raid::kRepairProgressFolder, szMdPath);
  if (progress.empty() || orva::raid::RunTool(kMdadm, {"--orva-repair", szMdPath, "--age", szAge, "--by", szByPartition,
                                                       "--progress", progress}) != 0) {
    return FAIL("Failed to repair diff RAID. md=[%s], age=[%s], by=[%s]", szMdPath, szAge, szByPartition);
  }
  if (RAIDSBCacheUpdateWait(szByPartition) < 0) {
    LOG(LOG_ERR, "Failed to update md superblock cache for %s", szByPartition);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDDiffRAIDReplace(const char* szMdPath, const char* szAge, const char* szByPartition,
                        const char* szReplacedPartition, const char* szFirst) try {
  if (!szMdPath || !szAge || !szByPartition || !szReplacedPartition || !szFirst) return FAIL("Bad parameters");
  const std::string progress = orva::raid::TimestampedFile(orva::raid::kRepairProgressFolder, szMdPath);
  if (progress.empty() ||
      orva::raid::RunTool(kMdadm, {"--orva-replace", szMdPath, "--age", szAge, "--replaced", szReplacedPartition,
                                   "--by", szByPartition, "--first", szFirst, "--progress", progress}) != 0) {
    return FAIL("Failed to repair diff RAID. md=[%s], age=[%s], by=[%s]", szMdPath, szAge, szByPartition);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDRepair(const RAIDInfo* info, const char* szPartition) try {
  if (!info || !szPartition) return FAIL("Bad parameters");
  RAIDDisk* onDisk = nullptr;
  const int found = RAIDDiskListSearch(info->pDisks, szPartition, &onDisk);
  if (found < 0) return FAIL("Failed to search disk in %s", info->szPath);
  if (found > 0) {
    if (onDisk->state & orva::raid::kHoldsSlot) return 0;
    if ((onDisk->state & (RAID_DISK_FAULTY | RAID_DISK_ERROR)) && RAIDRemoveDisk(info->szPath, szPartition, 0) < 0) {
      return FAIL("Failed to remove disk from %s", info->szPath);
    }
  }
  if (RAIDAddRobustCheck(info->szPath, szPartition) < 0) return FAIL("Failed to add disk into %s", info->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDRemoveDisk(const char* szMdPath, const char* szPartition, int failFirst) try {
  if (!szMdPath || !szPartition) {
    LOG(LOG_ERR, "Bad parameters");
    return failFirst ? kRemoveDiskFailStep : -1;
  }
  if (failFirst) {
    if (const int code = ORVAStgCoreSpaceExecl(kMdadm, szMdPath, "-f", szPartition, nullptr)) {
      LOG(LOG_ERR, "Failed to set [%s] faulty in [%s], err [%d]", szPartition, szMdPath, code);
      return kRemoveDiskFailStep;
    }
    for (int check = 1;; ++check) {
      orva::Owned<RAIDDisk> members;
      if (RAIDDiskListGet(szMdPath, Out(members)) < 0) {
        return FAIL("Failed to get disk list of [%s], errno=0X%X", szMdPath, OLIBCErrGet());
      }
      if (orva::raid::MemberReleased(members.get(), szPartition)) break;
      if (check == kReleaseChecks) {
        RAIDDisk* busy = nullptr;
        for (auto& member : orva::Each(members.get())) {
          if (std::string_view(member.szPath) == szPartition) busy = &member;
        }
        return FAIL("Failed to wait [%s] become faulty: status [%d] slot [%d]", szPartition,
                    busy ? static_cast<int>(busy->state) : 0, busy ? busy->slot : 0);
      }
      Pause(kReleaseCheckPause);
    }
  }
  if (const int code = ORVAStgCoreSpaceExecl(kMdadm, szMdPath, "-r", szPartition, nullptr)) {
    return FAIL("Failed to remove [%s] from [%s], err [%d]", szPartition, szMdPath, code);
  }
  RAIDSBCacheRemove(szPartition);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreRAIDSetPartFail(const char* szMdPath, const char* szPartition) try {
  if (!szMdPath || !szPartition) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto info = ReadArray(szMdPath);
  if (!info) return FAIL("Failed to get RAID info: [%s]", szMdPath);
  char disk[kDiskNameSize] = {};
  const int partNo = ORVADiskPartitionNumGet(szPartition, disk, sizeof(disk));
  if (partNo < 0) return FAIL("Failed to get partition number: [%s]", szPartition);
  if (RAIDIsDiskBelongTo(info.get(), partNo, disk) != 1) {
    return FAIL("Partition [%s] is not belong to [%s]", szPartition, szMdPath);
  }
  if (RAIDIsPartNormal(info.get(), szPartition) != 1) return FAIL("The partition is not normal: [%s]", szPartition);
  if (info->status != RAID_STATUS_NORMAL) return FAIL("RAID [%s] is not safe to remove [%s]", szMdPath, szPartition);
  LOG(LOG_WARNING, "[INFO] set [%s] fail", szPartition);
  if (ORVAStgCoreSpaceExecl(kMdadm, szMdPath, "-f", szPartition, nullptr) != 0) {
    return FAIL("Failed to remove [%s] from [%s]", szPartition, szMdPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDEnableFastRebuild(int enable) {
  const char* value = enable == 1 ? "1" : "0";
  if (SysFileUpdate(orva::raid::kFastRebuildParameter, value) != 0) {
    return FAIL("Failed to set enable_fast_rebuild to be [%s]", value);
  }
  return 0;
}

int RAIDFastRepairHintLimitGet(const char* szMdPath) {
  if (!szMdPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  char value[kAttributeSize] = {};
  if (RAIDSysfsGet(szMdPath, "hints_limit", value, sizeof(value)) != 0) {
    return FAIL("Failed to get hints_limit from [%s]", szMdPath);
  }
  return static_cast<int>(std::strtol(value, nullptr, kDecimal));
}
