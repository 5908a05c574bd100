// The system arrays: root /dev/md0 and swap /dev/md1, which every internal disk joins on a model with RAID support.
#include <cstring>
#include <string>
#include <string_view>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk_init.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "raid/raid_common.h"

namespace {

using orva::raid::kRootArray;
using orva::raid::kSwapArray;
constexpr int kRootPartition = 1;
constexpr int kSwapPartition = 2;
constexpr std::size_t kPartitionPathSize = 128;
constexpr std::size_t kWholeDiskSize = 128;
constexpr std::size_t kRepairDiskSize = 64;
constexpr int kSystemLayoutVersion = 8;
constexpr std::string_view kSystemDiskMark = "sysd";

bool Setting(const char* key, const char* value) {
  return OLIBCFileCheckKeyValue(orva::raid::kModelDefaults, key, value, 0) == 1;
}
bool NoDiskSystem() { return Setting("no_disk_system", "yes"); }
bool IsolatedDiskSystem() { return Setting("isolated_disk_system", "yes"); }

std::string PartitionOf(const char* disk, int partition) {
  char path[kPartitionPathSize] = "";
  if (ORVADiskDevicePartitionPathGet(disk, partition, path, sizeof path) != 0) return {};
  return path;
}

// The state of the disk's member in an array; RAID_SYSTEM_DISK_ABSENT when it has none there.
int MemberStateIn(const RAIDInfo* array, const char* disk, uint32_t* state) {
  *state = RAID_SYSTEM_DISK_ABSENT;
  if (!array) return 0;
  RAIDDisk* member = nullptr;
  const int found = RAIDDiskListSearch(array->pDisks, disk, &member);
  if (found == 1) *state = member->state;
  return found;
}

uint32_t Normalised(uint32_t raw) { return orva::raid::IsFailedMember(raw) ? uint32_t{RAID_DISK_FAULTY} : raw; }

bool HoldsSystemDiskMark(const char* disk) {
  char whole[kWholeDiskSize] = "";
  if (DiskPartitionNumRemove(disk, whole, sizeof whole) != 0) return false;
  return std::string_view(whole).find(kSystemDiskMark) != std::string_view::npos;
}

}  // namespace

int RAIDSystemGet(RAIDSystem* pSystem) {
  if (!pSystem) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  pSystem->pRoot = nullptr;
  pSystem->pSwap = nullptr;
  if (RAIDInfoGet(kRootArray, &pSystem->pRoot) < 1) {
    LOG(LOG_DEBUG, "Failed to get information of /dev/md0, errno=0x%X.", OLIBCErrGet());
    return FAIL_SILENT(OLIBC_ERR_NO_INFO);
  }
  if (RAIDInfoGet(kSwapArray, &pSystem->pSwap) < 0) {
    LOG(LOG_DEBUG, "Failed to get information of /dev/md1, errno=0x%X.", OLIBCErrGet());
    RAIDSystemFree(pSystem);
    return FAIL_SILENT(OLIBC_ERR_NO_INFO);
  }
  return 0;
}

void RAIDSystemFree(RAIDSystem* pSystem) {
  if (!pSystem) return;
  RAIDInfoFree(pSystem->pRoot);
  RAIDInfoFree(pSystem->pSwap);
  pSystem->pRoot = nullptr;
  pSystem->pSwap = nullptr;
}

int RAIDSystemAdd(const char* szDisk) try {
  if (!szDisk) return FAIL("Bad parameters");
  const std::string root = PartitionOf(szDisk, kRootPartition);
  if (root.empty() || RAIDAdd(kRootArray, root.c_str()) != 0)
    return FAIL("Failed to add %s into /dev/md0", root.c_str());
  if (!Setting("disk_swap", "static")) return 0;
  const std::string swap = PartitionOf(szDisk, kSwapPartition);
  if (swap.empty() || RAIDAdd(kSwapArray, swap.c_str()) != 0)
    return FAIL("Failed to add %s into /dev/md1", swap.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDSystemDiskRawStatusGet(const RAIDSystem* pSystem, const char* szDisk, uint32_t* pRootState,
                               uint32_t* pSwapState) {
  if (!pSystem || !pSystem->pRoot || !szDisk || !pRootState || !pSwapState) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const int inRoot = MemberStateIn(pSystem->pRoot, szDisk, pRootState);
  if (inRoot < 0) return FAIL("Failed to check root RAID");
  const int inSwap = MemberStateIn(pSystem->pSwap, szDisk, pSwapState);
  if (inSwap < 0) return FAIL("Failed to check swap RAID");
  return inRoot == 1 || inSwap == 1 ? 1 : 0;
}

int RAIDSystemDiskStatusGet(const RAIDSystem* pSystem, const char* szDisk, uint32_t* pRootState, uint32_t* pSwapState) {
  if (!pSystem || !pSystem->pRoot || !szDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  uint32_t root = 0, swap = 0;
  const int found = RAIDSystemDiskRawStatusGet(pSystem, szDisk, &root, &swap);
  if (found < 0) return FAIL("Failed to get system disk detail status");
  if (pRootState) {
    if (NoDiskSystem()) {
      *pRootState = RAID_DISK_IN_SYNC;
    } else if (found == 0 && IsolatedDiskSystem() && HoldsSystemDiskMark(szDisk)) {
      // A system disk that dropped out of both arrays must be added back.
      *pRootState = RAID_DISK_FAULTY;
    } else {
      *pRootState = Normalised(root);
    }
  }
  if (pSwapState) *pSwapState = Setting("disk_swap", "no") ? uint32_t{RAID_DISK_IN_SYNC} : Normalised(swap);
  return found;
}

int RAIDSystemRepair(const RAIDSystem* pSystem, const char* szDisk) try {
  if (!pSystem || !pSystem->pRoot || !szDisk) return FAIL("Bad parameters");
  char whole[kRepairDiskSize] = "";
  if (DiskPartitionNumRemove(szDisk, whole, sizeof whole) != 0) return FAIL("Bad parameters");
  if (IsolatedDiskSystem() && SpaceSysDiskPartitionCreateByPath(whole, kSystemLayoutVersion) != 0) {
    LOG(LOG_ERR, "Failed to create system partition of disk [%s]", whole);
  }
  if (!NoDiskSystem()) {
    const std::string root = PartitionOf(whole, kRootPartition);
    if (root.empty() || RAIDRepair(pSystem->pRoot, root.c_str()) != 0)
      return FAIL("Failed to repair system raid(Root)");
  }
  if (pSystem->pSwap) {
    const std::string swap = PartitionOf(whole, kSwapPartition);
    if (swap.empty() || RAIDRepair(pSystem->pSwap, swap.c_str()) != 0)
      return FAIL("Failed to repair system raid(Swap)");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
