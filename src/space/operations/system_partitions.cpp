// The system partitions of data disks: partition 1 (the root file system) and partition 2 (swap), made on new disks
// and joined to the system arrays /dev/md0 and /dev/md1 on models with RAID support.
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/locks.h>
#include <orva/platform/model.h>
#include <orva/storage/partition_table.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/model/disk_rules.h"
#include "space/operations/system_join.h"
#include "util/lock_semaphore.h"

namespace {

using orva::space::PlanSystemJoin;
using orva::space::ReadSystemSettings;

// Room for a device path, as the platform's path queries fill it.
constexpr std::size_t kPathRoom = 128;
// A one-disk list of the by-path wrappers holds entries of this room.
constexpr int kOneDiskListHint = 512;

// Changes of /dev/md0 and /dev/md1 come from other processes too (other creations, expansions, repairs, hot plug):
// reading the pair, widening it and adding members hold this lock throughout, so that no change acts on a pair that
// another is changing. A join holds it for a few mdadm calls per disk, a repair for those of every internal disk.
constexpr const char* kSystemArrayLockName = "system_raid.lock";
constexpr int kSystemArrayLockWait = 300;  // seconds

// The lock of the system arrays for the length of a scope. Not re-entrant: a holder that takes it again waits for
// itself, so no entry point that takes it calls another that does.
class SystemArrayLock {
 public:
  SystemArrayLock() {
    orva::PrepareLockDirectory();
    const std::string path = orva::PathIn(orva::kLockDirectory, kSystemArrayLockName);
    fd_ = OLIBCFileLockTimeByFile(path.c_str(), 1, kSystemArrayLockWait);
  }
  SystemArrayLock(const SystemArrayLock&) = delete;
  SystemArrayLock& operator=(const SystemArrayLock&) = delete;
  ~SystemArrayLock() {
    if (fd_ >= 0) OLIBCFileUnlockByFile(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A model without RAID keeps its system on one disk, which a new system partition table would wipe.
int CreateBesideSystemDisk(const OLIBCSzList& disks, int layoutVersion) {
  char systemDevice[kPathRoom] = "";
  if (ORVADiskSysDevicePathGet(systemDevice, sizeof systemDevice) != 0) {
    return FAIL("Failed to get default system path");
  }
  const auto systemDisk = orva::space::DiskKeyOf(systemDevice);
  if (!systemDisk) return FAIL("Failed to get default system path");
  for (int i = 0; i < disks.count; ++i) {
    const char* disk = disks.items[i];
    if (!disk) continue;
    const auto whole = orva::space::DiskKeyOf(disk);
    // A name that cannot be compared with the system disk might be it.
    if (!whole) return FAIL("Failed to create system partition of disk [%s]", disk);
    if (*whole == *systemDisk) continue;
    if (SysCreatePartition(disk, layoutVersion) != 0)
      return FAIL("Failed to create system partition of disk [%s]", disk);
  }
  return 0;
}

// On a model with RAID support only the disks in neither system array are new to the system.
int CreateOutsideSystemArrays(const OLIBCSzList& disks, int layoutVersion) {
  RAIDSystem system{};
  const orva::Guard freeSystem([&] { RAIDSystemFree(&system); });
  if (RAIDSystemGet(&system) != 0) return FAIL("Failed to get system RAID info");
  for (int i = 0; i < disks.count; ++i) {
    const char* disk = disks.items[i];
    if (!disk || RAIDSystemDiskStatusGet(&system, disk, nullptr, nullptr) != 0) continue;
    if (SysCreatePartition(disk, layoutVersion) != 0)
      return FAIL("Failed to create system partition of disk [%s]", disk);
    // A disk taken from another system still carries the superblock of its old system array.
    if (PartitionCleanRAID(disk, orva::space::kSystemRootPartition) != 0) {
      LOG(LOG_ERR, "Failed to clean RAID superblock of partition 1 of [%s]", disk);
    }
  }
  return 0;
}

// A list of one disk for the by-path wrappers; NULL when it cannot be made (logged).
orva::Owned<OLIBCSzList> OneDisk(const char* disk) {
  orva::Owned<OLIBCSzList> list(OLIBCSzListAlloc(kOneDiskListHint));
  if (!list) {
    LOG(LOG_ERR, "Failed to allocate memory");
    return nullptr;
  }
  OLIBCSzList* raw = list.get();
  if (OLIBCSzListPush(&raw, disk) < 0) {
    LOG(LOG_ERR, "Failed to push disk path [%s]", disk);
    return nullptr;
  }
  return list;
}

// Adds one disk's missing system partitions; false when one could not be added (logged).
bool JoinSystem(const orva::space::SystemJoinPlan& plan, const char* disk) {
  for (const auto& step : plan.steps) {
    char partition[kPathRoom] = "";
    if (ORVADiskDevicePartitionPathGet(disk, step.partition, partition, sizeof partition) != 0) {
      LOG(LOG_ERR, "Failed to get partition %d of [%s]", step.partition, disk);
      return false;
    }
    if (RAIDRepair(step.array, partition) != 0) {
      LOG(LOG_ERR, "Failed to add [%s] into %s", partition, step.array->szPath);
      return false;
    }
  }
  return true;
}

// Adds the listed disks' missing system partitions; the caller holds the lock of the system arrays. Answers the
// number of disks skipped, or -1.
int AddDisks(const OLIBCSzList& disks) {
  RAIDSystem system{};
  const orva::Guard freeSystem([&] { RAIDSystemFree(&system); });
  if (RAIDSystemGet(&system) != 0) return FAIL("Failed to get system RAID info");
  const auto settings = ReadSystemSettings();
  const bool dualHead = OLIBCSupportDualhead() == 1;
  int skipped = 0;
  for (int i = 0; i < disks.count; ++i) {
    const char* disk = disks.items[i];
    if (!disk) continue;
    ORVADiskId id{};
    if (DiskPathParse(disk, &id) != 0) {
      LOG(LOG_ERR, "Failed to parse disk [%s]", disk);
      ++skipped;
      continue;
    }
    const auto plan = PlanSystemJoin(settings, dualHead, system, disk, id.container);
    if (plan && plan->skipped) {
      ++skipped;
      continue;
    }
    if (!plan || !JoinSystem(*plan, disk)) return FAIL("Failed to add [%s] into system", disk);
  }
  return skipped;
}

// Every join of disks to the system arrays: widens them when told, then adds the disks when told, all under their
// lock. Answers what AddDisks answers (0 when nothing is added), or -1 when the lock is not obtained.
int ChangeSystemArrays(const OLIBCSzList& disks, bool widen, bool add) {
  const SystemArrayLock lock;
  if (!lock.Held()) return FAIL("Failed to lock the system arrays");
  // Widening is worth trying on its own; adding reads the system arrays again and fails when they are gone.
  if (widen && SysEnlargeMaxDisk() != 0) LOG(LOG_ERR, "Failed to enlarge system RAID to the max disk count");
  return add ? AddDisks(disks) : 0;
}

}  // namespace

int IsModelNeedDiskJoinSystem(void) {
  return OLIBCSupportRAID() == 1 && OLIBCSupportDualhead() != 1 && OLIBCSupportSysAdjust() == 0 ? 1 : 0;
}

int ORVASpaceDiskSysPartitionCreateAndJoin(const OLIBCSzList* pslDisks, int layoutVersion) {
  if (!pslDisks || layoutVersion < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (SpaceSysDiskPartitionCreateByList(pslDisks, layoutVersion) != 0)
    return FAIL("Failed to create system partitions");
  return ORVASpaceDiskSysPartitionJoin(pslDisks);
}

int ORVASpaceDiskSysPartitionJoin(const OLIBCSzList* pslDisks) try {
  if (!pslDisks) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const bool widen = OLIBCSupportSysAdjust() == 0;
  const bool add = IsModelNeedDiskJoinSystem() == 1;
  if (!widen && !add) return 0;
  if (ChangeSystemArrays(*pslDisks, widen, add) < 0) return FAIL("Failed to add all disks into system");
  return 0;
}
CATCH_NO_MEMORY(-1)

int SpaceSysDiskPartitionCreateByList(const OLIBCSzList* pslDisks, int layoutVersion) try {
  if (!pslDisks) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (OLIBCSupportRAID() != 1) return CreateBesideSystemDisk(*pslDisks, layoutVersion);
  return CreateOutsideSystemArrays(*pslDisks, layoutVersion);
}
CATCH_NO_MEMORY(-1)

int SpaceSysDiskPartitionCreateByPath(const char* szDiskPath, int layoutVersion) try {
  if (!szDiskPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disks = OneDisk(szDiskPath);
  if (!disks) return -1;
  return SpaceSysDiskPartitionCreateByList(disks.get(), layoutVersion);
}
CATCH_NO_MEMORY(-1)

int SpaceSysDiskAddByList(const OLIBCSzList* pslDisks) try {
  if (!pslDisks) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (OLIBCSupportRAID() != 1)
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "This model does not support add disk to system");
  return ChangeSystemArrays(*pslDisks, false, true);
}
CATCH_NO_MEMORY(-1)

int SpaceSysDiskAddByPath(const char* szDiskPath) try {
  if (!szDiskPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disks = OneDisk(szDiskPath);
  if (!disks) return -1;
  return SpaceSysDiskAddByList(disks.get());
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreSpaceSystemRaidRepair(void) try {
  if (OLIBCSupportDualhead() == 1) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "The system RAID of a dual-head model is not repaired here");
  }
  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPES_NO_CACHE, orva::Out(spaces)) < 0) return FAIL("Fail to enum spaces");
  const SystemArrayLock lock;
  if (!lock.Held()) return FAIL("Failed to lock the system arrays");
  RAIDSystem system{};
  const orva::Guard freeSystem([&] { RAIDSystemFree(&system); });
  if (RAIDSystemGet(&system) != 0) return FAIL("Fail to get system RAID");
  orva::Owned<ORVADiskInfo> disks;
  const int found = DiskInfoEnum(orva::space::SystemContainer(ReadSystemSettings()), orva::Out(disks));
  if (found <= 0 || !disks) return FAIL("Fail to enum internal disks");
  for (const auto& disk : orva::Each(disks.get())) {
    const SpaceDiskStatusInput input{.szDisk = disk.path, .pSystem = &system, .pSpaces = spaces.get()};
    SpaceDiskStatus status{};
    if (ORVASpaceDiskStatusGet(&input, &status) != 0) {
      LOG(LOG_ERR, "Failed to get disk status: [%s]", disk.path);
      continue;
    }
    if ((status.status & SPACE_DISK_SYSTEM_REPAIR) && RAIDSystemRepair(&system, disk.path) != 0) {
      return FAIL("Failed to repair system raid");
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskSysPartitionSelectAndCreate(void) { return FAIL_SILENT(OLIBC_ERR_NOT_SUPPORTED); }

int ORVASysRaidAdjust(void) { return FAIL_SILENT(OLIBC_ERR_NOT_SUPPORTED); }
