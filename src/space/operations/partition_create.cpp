// Making the data partitions of a plan: one worker per disk and partition, the workers of one partition number in
// parallel children, the numbers one after another so that logical partitions follow one another on each disk.
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/platform/process.h>
#include <orva/storage/partition.h>
#include <orva/storage/partition_table.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>
#include <orva/storage/support.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "partition/layout_parse.h"
#include "partition/table_command.h"
#include "raid/raid_common.h"
#include "space/model/disk_rules.h"
#include "space/operations/partition_plan.h"

namespace {

using orva::partition::kTypeLinux;
using orva::partition::kTypeRaid;
using ull = unsigned long long;

// Partition numbers of a plan: the primary data partition and the logical partitions a disk can hold.
constexpr int kLowestPartNo = 0;
constexpr int kHighestPartNo = 14;
// The type a logical partition gets on a model without RAID: the partition layer's own choice.
constexpr unsigned kTypeDefault = 0;
constexpr uint64_t kSectorsPerKiB = 2;
constexpr std::size_t kPathRoom = 128;

// Makes one partition on one disk: the disk, the number, whether it takes the rest of the disk, its size in sectors
// and its MBR type. 0 or -1.
using Worker = int (*)(const char* disk, int partNo, bool useRest, uint64_t sectors, unsigned type);

struct Job {
  int partNo = 0;
  bool useRest = false;
  uint64_t sectors = 0;
  unsigned type = 0;
  std::string disk;
  Worker worker = nullptr;
};

// A disk that gets a data partition is in use again.
void ClearDeactivatedFlag(const char* disk) {
  if (RAIDDiskIsDeactivatedFlagTouched(disk) != 1) return;
  const std::string flag = orva::raid::DeactivatedFlagPath(ORVADiskDevPrefixSkip(disk));
  if (::unlink(flag.c_str()) != 0 && errno != ENOENT) LOG(LOG_ERR, "Failed to remove [%s], errno=%m", flag.c_str());
}

// Whether the disk carries the data device of a model without RAID.
bool IsFirstDataDisk(const char* disk) {
  char device[kPathRoom] = "";
  if (ORVADiskFirstDataDevicePathGet(device, sizeof device) != 0) return false;
  return orva::space::IsSameDisk(device, disk);
}

int CreatePrimary(const char* disk, int /*partNo*/, bool useRest, uint64_t sectors, unsigned /*type*/) {
  if (!disk) return FAIL("Bad parameters");
  LOG(LOG_WARNING, "[Info] Clean data partition on [%s]", disk);
  if (PartitionClean(disk, PARTITION_CLEAN_DATA) != 0) LOG(LOG_ERR, "Fail to clean data partition on [%s]", disk);
  LOG(LOG_WARNING, "[Info] Create primary data partition on [%s]", disk);

  const int raid = OLIBCSupportRAID() == 1 ? 1 : 0;
  int version = 0;
  if (BlORVACheckPartitionLayout(disk, raid, &version) != 1) {
    version = 0;
    if (PartitionLayoutGet(&version) != 0) return FAIL("Failed to get partition version");
  }
  const int row = ORVAPartitionLayoutIdxGet(version, raid);
  if (row < 0) return FAIL("Failed to get partition layout: version=%d", version);
  // sfdisk's -j is the gap behind partition 2, which puts partition 3 where the layout has it.
  const uint64_t gap = grgAllOrvaPartLayout[row].ullDataGap;
  const unsigned type = raid ? kTypeRaid : kTypeLinux;
  if (!raid && IsFirstDataDisk(disk)) {
    uint64_t capKiB = 0;
    if (RAIDSizeLimitGet(&capKiB) == 1 && capKiB != 0) {
      sectors = capKiB * kSectorsPerKiB;
      useRest = false;
    }
  }

  if (orva::partition::CreateDataPartition(disk, gap, useRest ? std::nullopt : std::optional(sectors), type) != 0) {
    return FAIL("Fail to create single primary partition on [%s]", disk);
  }
  ClearDeactivatedFlag(disk);
  return 0;
}

int CreateLogical(const char* disk, int partNo, bool /*useRest*/, uint64_t sectors, unsigned type) {
  if (!disk) return FAIL("Bad parameters");
  LOG(LOG_WARNING, "[Info] Create multiple logical partition on [%s], partNo [%d]", disk, partNo);
  if (PartitionLogicalCreate(disk, nullptr, partNo, sectors, type) != 0) {
    return FAIL("Fail to create multiple logical partition on [%s] with partNo [%d], size [%llu]", disk, partNo,
                static_cast<ull>(sectors));
  }
  ClearDeactivatedFlag(disk);
  return 0;
}

// Called by the platform's parallel runner in a child of its own: nothing may leave it but its answer.
int RunJob(int index, void* context) try {
  const Job& job = (*static_cast<const std::vector<Job>*>(context))[static_cast<std::size_t>(index)];
  if (!job.worker || job.disk.empty()) return FAIL("Bad parameters");
  if (job.worker(job.disk.c_str(), job.partNo, job.useRest, job.sectors, job.type) != 0) {
    return FAIL("Fail to create data partition");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

}  // namespace

int ORVASpaceDiskDataPartitionCreate(int mode, const SpacePartitionList* pList) try {
  if (!pList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (mode == SPACE_PARTITION_NONE) return 0;
  // The whole plan is checked before any disk is touched.
  for (const auto& node : orva::Each(pList)) {
    if (node.partNo < kLowestPartNo || node.partNo > kHighestPartNo) {
      return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad partition number [%d] in partition list", node.partNo);
    }
  }
  const Worker worker = mode == SPACE_PARTITION_PRIMARY ? CreatePrimary : CreateLogical;
  const unsigned type = mode == SPACE_PARTITION_PRIMARY ? 0 : (OLIBCSupportRAID() == 1 ? kTypeRaid : kTypeDefault);
  for (int partNo = kLowestPartNo; partNo <= kHighestPartNo; ++partNo) {
    std::vector<Job> jobs;
    try {
      for (const auto& node : orva::Each(pList)) {
        if (node.partNo != partNo || !node.pDisks) continue;
        for (int i = 0; i < node.pDisks->count; ++i) {
          jobs.push_back({partNo, node.blUseRest != 0, node.ullSectors, type, node.pDisks->items[i], worker});
        }
      }
    } catch (const std::bad_alloc&) {
      // The jobs of a number could not be had: the work is not started.
      return FAIL_SILENT(OLIBC_ERR_FAILED);
    }
    if (jobs.empty()) continue;
    if (OLIBCProcParallelProcess(static_cast<int>(jobs.size()), RunJob, &jobs) != 0) {
      return FAIL("Fail to create partition parallelly");
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskDataPartitionClean(const SpacePartitionList* pNode) {
  if (!pNode) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (int i = 0; pNode->pDisks && i < pNode->pDisks->count; ++i) {
    const char* disk = pNode->pDisks->items[i];
    LOG(LOG_WARNING, "[Info] Clean data partition on %s", disk);
    if (PartitionClean(disk, PARTITION_CLEAN_DATA) != 0) return FAIL("Failed to clean data partition of %s", disk);
  }
  return 0;
}
