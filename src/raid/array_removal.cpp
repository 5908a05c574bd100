// Stopping arrays, removing them for good, taking a disk out of the system arrays, and deactivating a whole disk.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>
#include <orva/platform/model.h>
#include <orva/platform/notify.h>
#include <orva/platform/process.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/resource.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/array_hook.h"
#include "raid/array_run.h"
#include "raid/raid_common.h"

namespace {

using orva::raid::kMdadm;

constexpr int kStopTries = 3;
constexpr auto kStopRetryPause = std::chrono::seconds(1);
constexpr int kUUIDHashSize = 512;
constexpr std::size_t kSerialSize = 128;
constexpr std::size_t kPathSize = 128;
using orva::raid::kRootArray;
using orva::raid::kSwapArray;
constexpr std::string_view kMdPrefix = "/dev/md";
constexpr const char* kDiskFolders[] = {"/run/orvastorage", "/run/orvastorage/disks"};
constexpr mode_t kFolderMode = 0755;
constexpr unsigned int kDeactivatedEvent = 0x116000FB;
constexpr int kEventLog = 1;
// Partitions of the system's own layouts that carry data arrays.
constexpr int kDataPartitions[] = {3, 5};
// Arrays of whole disks are numbered from here; lower numbers on a whole disk belong to another system's layout.
constexpr int kFirstWholeDiskArray = 101;
// Disk status bits that keep a flagged disk from counting as deactivated: a member of a space, in the system arrays.
constexpr uint32_t kStillInUse = SPACE_DISK_IN_SPACE | SPACE_DISK_IN_SYSTEM;
constexpr unsigned int kAllSpaces = SPACE_TYPES_ALL;

// The kernel name of a disk path, or nothing when the path is not "/dev/<name>": the name becomes a folder under
// /run/orvastorage/disks, so it may hold no further "/" and be no "." or "..".
std::optional<std::string> DiskName(const char* disk) {
  if (!disk) return std::nullopt;
  return orva::raid::DiskNameOf(disk);
}

// The member of an array that lies on the disk, or NULL.
RAIDDisk* MemberOnDisk(const RAIDInfo& info, const char* disk) {
  RAIDDisk* member = nullptr;
  if (RAIDDiskListSearch(info.pDisks, disk, &member) != 1) return nullptr;
  return member;
}

// The md number of a superblock's "/dev/md<N>", or nothing.
std::optional<int> MdNumberOf(const char* device) {
  RAIDSB superblock{};
  if (RAIDSBGet(device, &superblock) != 1) return std::nullopt;
  const std::string_view mdPath = superblock.szMdPath;
  const auto number =
      orva::StartsWith(mdPath, kMdPrefix) ? orva::ParseInt(mdPath.substr(kMdPrefix.size())) : std::nullopt;
  if (!number) {
    LOG(LOG_ERR, "Failed to sscanf [%s], errno=%m", superblock.szMdPath);
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

// Takes the disk's member out of one system array, keeping its last active member.
int RemoveFromSystemArray(const RAIDInfo* info, const char* disk, const char* role) {
  if (!info) return 0;
  RAIDDisk* member = MemberOnDisk(*info, disk);
  if (!member) return 0;
  if (info->activeDisks <= 1) {
    return FAIL("Not enough device in %s. Can't remove [%s] from %s device", role, disk, role);
  }
  if (RAIDRemoveDisk(info->szPath, member->szPath, 1) < 0) {
    return FAIL("Failed to remove [%s] from %s device. " ERRSLOT_FMT, member->szPath, role, ERRSLOT);
  }
  return 0;
}

struct Removal {
  std::string mdPath;
  orva::Owned<RAIDInfo> info;  // none when the array is not there or cannot be read
  bool stopped = false;
};

struct Removals {
  std::vector<Removal> arrays;
  const OLIBCSzHash* hash = nullptr;
};

// What each removal child does: wipe one array's members, stopping it again when the first stop failed.
int RemoveWorker(int index, void* context) noexcept {
  const auto& removals = *static_cast<const Removals*>(context);
  const Removal& removal = removals.arrays[static_cast<std::size_t>(index)];
  if (!removal.info) return 0;
  LOG(LOG_INFO, "Remove RAID: %s", removal.mdPath.c_str());
  if (RAIDRemoveUsingHash(removal.info.get(), !removal.stopped, removals.hash) < 0) {
    return FAIL("Failed to remove RAID: %s", removal.mdPath.c_str());
  }
  return 0;
}

}  // namespace

int RAIDStop(const char* szMdPath) try {
  if (!szMdPath) return FAIL("Bad parameters");
  orva::raid::RaidHook hook(RAIDPluginStopInit, szMdPath);
  if (!hook.Opened()) return -1;
  if (!hook.ArgsSet(RAIDPluginSetRaidInfoArgs(hook.Handle(), szMdPath))) {
    hook.After(-1);
    return -1;
  }
  int result = 0;
  if (ORVAStgCoreSpaceExecl(kMdadm, "-S", szMdPath, nullptr) != 0) result = FAIL("Failed to mdadm stop '%s'", szMdPath);
  hook.After(result);
  return result;
}
CATCH_NO_MEMORY(-1)

int RAIDRemove(const RAIDInfo* info) { return RAIDRemoveUsingHash(info, 1, nullptr); }

int RAIDRemoveUsingHash(const RAIDInfo* info, int stopFirst, const OLIBCSzHash* pUUIDHash) try {
  if (!info) return FAIL("Bad parameters");
  char uuid[sizeof(RAIDInfo::szUUID)] = {};
  if (info->szUUID[0]) {
    orva::CopyText(uuid, info->szUUID);
  } else if (RAIDUUIDGet(info->szPath, uuid, sizeof(uuid)) != 1) {
    uuid[0] = '\0';
  }

  if (stopFirst) {
    for (int tries = 1; RAIDStop(info->szPath) != 0; ++tries) {
      LOG(LOG_ERR, "Fail to stop [%s], try again", info->szPath);
      std::this_thread::sleep_for(kStopRetryPause);
      if (tries == kStopTries) return FAIL("Reach RAID stop retry limit");
    }
  }
  if (uuid[0]) {
    LOG(LOG_WARNING, "[Info] clean RAID superblock of %s", info->szPath);
    // A space whose disk is dying must stay deletable: a member that cannot be wiped does not stop the removal.
    RAIDSBCleanByUUIDUsingHash(info, uuid, pUUIDHash);
    if (ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, info->szPath, uuid) < 0) {
      LOG(LOG_ERR, "Failed to release raid resource [%s] [%s]", info->szPath, uuid);
    }
  }
  const std::string_view path = info->szPath;
  if ((info->level & RAID_LEVELS_REDUNDANT) && path != kRootArray && path != kSwapArray) {
    const std::string section = orva::raid::MdName(info->szPath);
    if (ORVASpaceDataScrubbingRemoveSection(section.c_str()) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to remove section '%s'", section.c_str());
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDRemoveMultiple(const OLIBCSzList* pMdPaths) try {
  if (!pMdPaths) return FAIL("Bad parameters");
  const orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kUUIDHashSize));
  if (!hash) return FAIL("Fail to alloc hash");

  Removals removals;
  removals.hash = hash.get();
  for (int i = 0; i < pMdPaths->count; ++i) {
    Removal& removal = removals.arrays.emplace_back();
    removal.mdPath = pMdPaths->items[i];
    if (RAIDInfoGet(removal.mdPath.c_str(), Out(removal.info)) < 0) {
      LOG(LOG_ERR, "Failed to get RAID info: %s", removal.mdPath.c_str());
    }
    if (removal.info && RAIDUUIDGet(removal.mdPath.c_str(), removal.info->szUUID, sizeof(removal.info->szUUID)) != 1) {
      removal.info->szUUID[0] = '\0';
      LOG(LOG_ERR, "Failed to get RAID UUID: %s", removal.mdPath.c_str());
    }
    removal.stopped = RAIDStop(removal.mdPath.c_str()) == 0;
  }
  // Without the hash each child builds its own: an empty one would match no superblock, and the arrays could be
  // assembled again.
  if (RAIDUUIDHashGet(hash.get()) < 0) {
    LOG(LOG_ERR, "Fail to get RAID UUID hash");
    removals.hash = nullptr;
  }

  // Every child started wipes disks until it ends: the runner waits for all of them before it answers.
  if (OLIBCProcParallelProcess(pMdPaths->count, RemoveWorker, &removals) < 0) {
    return FAIL("RAIDRemoveMultiple Remove RAID parallel job error");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAStgRaidRemoveDiskFromSystem(const char* szDisk) try {
  if (!szDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  RAIDSystem system{};
  if (RAIDSystemGet(&system) < 0) return FAIL("Failed to get system raid.");
  const orva::Guard freeSystem([&] { RAIDSystemFree(&system); });
  if (RemoveFromSystemArray(system.pRoot, szDisk, "root") < 0) return -1;
  return RemoveFromSystemArray(system.pSwap, szDisk, "swap");
}
CATCH_NO_MEMORY(-1)

int RAIDDiskIsDeactivationSafe(RAIDList* pList, const char* szDisk, RAIDInfo** ppInfo) try {
  if (!pList || !szDisk) {
    LOG(LOG_ERR, "Bad Parameters");
    return 0;
  }
  bool found = false;
  for (auto& node : orva::Each(pList)) {
    if (!node.pInfo) continue;
    RAIDDisk* member = MemberOnDisk(*node.pInfo, szDisk);
    if (!member) continue;
    found = true;
    if (ppInfo) *ppInfo = node.pInfo;
    const auto verdict = orva::raid::DeactivationVerdict(*node.pInfo, *member);
    if (!verdict.safe) {
      LOG(LOG_ERR, "%s", verdict.why);
      return 0;
    }
  }
  return found ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int RAIDDiskDeactivate(RAIDList* pList, const char* szDisk) try {
  const auto name = DiskName(szDisk);
  if (!name) return FAIL("Bad Parameters");
  for (auto& node : orva::Each(pList)) {
    if (!node.pInfo) continue;
    const RAIDDisk* member = MemberOnDisk(*node.pInfo, szDisk);
    if (!member) continue;
    const int removed = RAIDRemoveDisk(node.pInfo->szPath, member->szPath, 1);
    if (removed == -1) LOG(LOG_ERR, "Failed to remove [%s] from [%s]", member->szPath, node.pInfo->szPath);
    if (removed < -1) return FAIL("Failed to set [%s] faulty in [%s]", member->szPath, node.pInfo->szPath);
  }

  const std::string flag = orva::raid::DeactivatedFlagPath(*name);
  for (const char* folder : kDiskFolders) orva::MakeDirectory(folder, kFolderMode);
  orva::MakeDirectory(orva::DirectoryOf(flag), kFolderMode);
  if (OLIBCFileTouch(flag.c_str()) < 0) return FAIL("Failed to OLIBCFileTouch(%s).", flag.c_str());
  char serial[kSerialSize] = {};
  if (DiskSerialGet(szDisk, serial, sizeof(serial)) < 0) return FAIL("DiskSerialGet(%s) failed", szDisk);
  ORVALogSet1(kEventLog, ORVA_LOG_INFO, kDeactivatedEvent, serial, nullptr, nullptr, nullptr);
  LOG(LOG_WARNING, "%s (SN:%s) has been deactivated", szDisk, serial);
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDDiskIsDeactivatedFlagTouched(const char* szDisk) try {
  const auto name = DiskName(szDisk);
  return name && orva::Exists(orva::raid::DeactivatedFlagPath(*name)) ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int RAIDDiskIsDeactivated(const char* szDisk) try {
  struct stat status{};
  if (!szDisk || ::stat(szDisk, &status) != 0 || !S_ISBLK(status.st_mode)) return 0;
  if (RAIDDiskIsDeactivatedFlagTouched(szDisk) != 1) return 0;

  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(kAllSpaces, Out(spaces)) < 0) {
    LOG(LOG_ERR, "failed to enum spaces: " ERRSLOT_FMT, ERRSLOT);
    return 0;
  }
  RAIDSystem system{};
  const bool withSystem = OLIBCSupportRAID() > 0;
  if (withSystem && RAIDSystemGet(&system) < 0) {
    LOG(LOG_ERR, "Failed to get system raid.");
    return 0;
  }
  const orva::Guard freeSystem([&] { RAIDSystemFree(&system); });
  const SpaceDiskStatusInput input{szDisk, withSystem ? &system : nullptr, spaces.get()};
  SpaceDiskStatus diskStatus{};
  if (ORVASpaceDiskStatusGet(&input, &diskStatus) < 0) {
    LOG(LOG_ERR, "Failed to get disk status: [%s]", szDisk);
    return 0;
  }
  return (diskStatus.status & kStillInUse) ? 0 : 1;
}
CATCH_NO_MEMORY(0)

int RAIDDiskIsUsedByRAID(const char* szDisk, int* pMdNumber) try {
  if (!szDisk) return FAIL("Bad parameters");
  const char* name = ORVADiskDevPrefixSkip(szDisk);
  for (const int partition : kDataPartitions) {
    char path[kPathSize] = {};
    if (ORVADiskDevicePartitionPathGet(name, partition, path, sizeof(path)) < 0) continue;
    if (const auto number = MdNumberOf(path)) {
      if (pMdNumber) *pMdNumber = *number;
      return 1;
    }
  }
  if (BlORVACheckPartitionLayout(szDisk, OLIBCSupportRAID() > 0 ? 1 : 0, nullptr) == 1) return 0;
  const auto number = MdNumberOf(szDisk);
  if (!number || *number < kFirstWholeDiskArray) return 0;
  if (pMdNumber) *pMdNumber = *number;
  return 1;
}
CATCH_NO_MEMORY(-1)
