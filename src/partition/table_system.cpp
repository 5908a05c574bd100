// The partition work around the system arrays and whole disks: member superblocks of partitions, type changes of
// external disks, the system partitions of a blank disk, the system arrays at full width and the wipe of every disk.
#include <syslog.h>

#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/storage/partition.h>
#include <orva/storage/partition_table.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space_block.h>

#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "partition/table_command.h"

namespace {

using orva::partition::kMdadm;
using orva::partition::kSfdisk;
using orva::partition::ToolLine;

constexpr size_t kPathRoom = 128;
// The system arrays are widened only on models whose system arrays take at most this many disks.
constexpr int kMaxWidenedSystemDisks = 12;
// The list of disks to wipe starts with room for this many.
constexpr int kDiskListHint = 128;
constexpr int kNoDiskId = -1;

// Logs a failed argument check as the system names it, with the code of a bad parameter.
int InvalidArgument(const char* condition, int value) {
  return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", condition, value);
}

// Adds member slots to a system array until it has as many as the model's system arrays take.
void Widen(const RAIDInfo* array, int maxDisks) {
  if (!array || array->raidDisks >= maxDisks) return;
  if (RAIDDevCountChange(array->szPath, maxDisks - array->raidDisks) != 0) {
    LOG(LOG_ERR, "Failed to change RAID [%s] device count to [%d], err=" ERRSLOT_FMT, array->szPath, maxDisks, ERRSLOT);
  }
}

}  // namespace

int PartitionCleanRAID(const char* szDisk, int iPartNo) try {
  if (!szDisk || iPartNo < 1) return FAIL("Bad parameters");
  char partition[kPathRoom] = {};
  if (ORVADiskDevicePartitionPathGet(szDisk, iPartNo, partition, sizeof(partition)) != 0) return FAIL("Bad parameters");
  if (ToolLine{kMdadm, {"--zero-superblock", partition}}.Run() != 0) return -1;
  RAIDSBCacheRemove(partition);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAPartitionModifyPartitionFSType(const char* szDevPath, int iPartNo, int iFSType) try {
  if (!szDevPath) return InvalidArgument("((void *)0) != szDevPath", 0);
  if (iPartNo <= 0) return InvalidArgument("0 < iPartiionNumber", iPartNo);
  if (ORVAFSTypeIsValid(iFSType) != 1) return InvalidArgument("TRUE == ORVAFSTypeIsValid(iFSType)", iFSType);
  uint16_t type = 0;
  if (ORVAPartitionExternalPartTypeGet(iFSType, &type) != 0) {
    return FAIL("Failed to get partition type for fs (%d)" ERRSLOT_FMT, iFSType, ERRSLOT);
  }
  const ToolLine line{kSfdisk, {"-N" + std::to_string(iPartNo), orva::Format("-t%x", type), szDevPath}};
  // The file system on the partition works under its old type: a failure does not stop it from being mounted.
  if (line.Run() != 0) LOG(LOG_ERR, "sfdisk failed!!, szCmd=[%s -N%d -t%x %s]", kSfdisk, iPartNo, type, szDevPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int SysCreatePartition(const char* szDisk, int iVersion) try {
  if (!szDisk) return FAIL("Bad parameters");
  ORVADiskId id{};
  id.number = kNoDiskId;
  if (DiskPathParse(szDisk, &id) != 0) {
    LOG(LOG_ERR, "Failed to parse disk path [%s]", szDisk);
    id.number = kNoDiskId;
  }
  if (PartitionClean(szDisk, PARTITION_CLEAN_ALL) != 0) return FAIL("Failed to clean all partition of [%s]", szDisk);
  if (PartitionCreate(szDisk, PARTITION_CREATE_SYSTEM, &iVersion) != 0) {
    return FAIL("Failed to create system partition of [%s]", szDisk);
  }
  LOG(LOG_WARNING, "[Info] Create system partition of disk path [%s], diskID.cnr [%d]", szDisk, id.number);
  return 0;
}
CATCH_NO_MEMORY(-1)

int SysEnlargeMaxDisk(void) try {
  const int maxDisks = OLIBCMaxSysRaidDiskGet();
  if (!OLIBCSupportRAID() || OLIBCSupportDualhead() || maxDisks > kMaxWidenedSystemDisks) return 0;
  RAIDSystem system{};
  const orva::Guard free([&] { RAIDSystemFree(&system); });
  if (RAIDSystemGet(&system) != 0) return FAIL("Failed to get system RAID info");
  Widen(system.pRoot, maxDisks);
  Widen(system.pSwap, maxDisks);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreDiskCleanAll(void) try {
  orva::Owned<OLIBCSzList> disks(OLIBCSzListAlloc(kDiskListHint));
  if (!disks) return FAIL("Out of memory");
  orva::Owned<ORVADiskInfo> found;
  if (DiskInfoEnum(ORVA_DISK_CONTAINER_ALL_DATA, orva::Out(found)) <= 0) {
    return FAIL("Failed to enum disks" ERRSLOT_FMT, ERRSLOT);
  }
  for (const auto& disk : orva::Each(found.get())) {
    OLIBCSzList* list = disks.get();  // a list that exists stays where it is
    if (OLIBCSzListPush(&list, disk.path) < 0) return FAIL("Out of memory");
  }
  if (ORVASpaceDiskBlockRemove(disks.get()) != 0) LOG(LOG_ERR, "Failed to remove orvablock" ERRSLOT_FMT, ERRSLOT);
  for (const auto& disk : orva::Each(found.get())) {
    if (BlORVACheckPartitionLayout(disk.path, 1, nullptr) == 1) PartitionClean(disk.path, PARTITION_CLEAN_ALL);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
