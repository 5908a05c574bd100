// Disk sizes: whether new disks are large enough for a space, the room a disk reserves, the size rows of the
// data-partition planner, and the smallest and largest disks a space takes.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space_disk.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/model/disk_rules.h"

namespace {

using orva::space::SystemAreaSectors;

// Disk and partition sizes below come in 512-byte sectors, while array member sizes and the
// minimum and maximum results are in bytes, so sectors are multiplied by this before they are
// added or compared.
constexpr uint64_t kSectorBytes = 512;
// Arrays md0 to md99 lie on partitions behind the system area; higher numbers on whole disks.
constexpr int kLastPartitionedMd = 99;
// An SSD cache's member needs this many bytes beyond the array's member size.
constexpr uint64_t kCacheMemberSlackBytes = 2048;
// Superblock 0.90 addresses at most 2 TiB per member.
constexpr int32_t kOldSuperblockMajor = 0;
constexpr int32_t kOldSuperblockMinor = 90;
constexpr uint64_t kOldSuperblockMaxDiskBytes = 0x20000000000;
constexpr std::size_t kDiskNameRoom = 128;

// Nodes without array data are passed over, so the result may come from a later node. It is null
// when no node has any, and it points into the space's own list.
const RAIDInfo* FirstArray(const SpaceInfo& space) {
  for (const auto& node : orva::Each(space.pRaidList)) {
    if (node.pInfo) return node.pInfo;
  }
  return nullptr;
}

// An answer of 0 from the platform counts as failure just like a negative one, so a caller with a
// value knows the disk was measured.
std::optional<uint64_t> DiskSectors(const char* disk) {
  unsigned long long sectors = 0;
  if (DiskSizeGet(disk, &sectors) < 1) return std::nullopt;
  return sectors;
}

// Whether an array keeps an in-sync member on a disk that callers flagged as faulty.
bool InSyncOnFaultyDisk(const RAIDInfo& array) {
  for (const auto& member : orva::Each(array.pDisks)) {
    if (member.state != RAID_DISK_IN_SYNC) continue;
    char disk[kDiskNameRoom] = "";
    // The call fills in the disk name and returns the partition number, so it has to run before
    // the flag is asked for. A path that gives no number is skipped.
    if (ORVADiskPartitionNumGet(member.szPath, disk, sizeof disk) >= 0 && ORVASpaceIsDiskFaultyFlagTouched(disk) == 1) {
      return true;
    }
  }
  return false;
}

// JVX: a new disk must hold the tier of the highest partition number, ending where it ends on its member's disk.
// While the space is degraded, the smallest need looks only at the arrays that lost something.
uint64_t JvxMinBytes(const SpaceInfo& space, int mode) {
  // The other modes, and a healthy space in smallest mode, look at every array that has members.
  const bool onlyFailing = mode == SPACE_MIN_DISK_SMALLEST && (space.status.health & SPACE_HEALTH_DEGRADED);
  int bestPart = -1;
  std::string bestDisk;
  for (const auto& node : orva::Each(space.pRaidList)) {
    const RAIDInfo* array = node.pInfo;
    if (!array || !array->pDisks) continue;
    // An array still reported as healthy is kept when one of its in-sync members sits on a flagged
    // disk, because that member is about to need a replacement as well.
    if (onlyFailing && array->status != RAID_STATUS_DEGRADED && !InSyncOnFaultyDisk(*array)) continue;
    char disk[kDiskNameRoom] = "";
    // The first member stands for the whole array: its partition number ranks the tier, and its
    // disk is the one measured below.
    const int part = ORVADiskPartitionNumGet(array->pDisks->szPath, disk, sizeof disk);
    if (part < 0) {
      LOG(LOG_ERR, "Bad disk path [%s]", array->pDisks->szPath);
      continue;
    }
    // With arrays on partitions 5, 7 and 6, the one on 7 is kept. On a tie the array found first
    // stays.
    if (part > bestPart) {
      bestPart = part;
      bestDisk = disk;
    }
  }
  // Without a usable array there is nothing to derive a minimum from, and 0 lets a disk of any
  // size pass.
  if (bestPart < 0) return 0;
  uint64_t start = 0, size = 0;
  if (ORVAStgCorePartitionStartSizeGet(bestDisk.c_str(), bestPart, &start, &size) != 1) {
    LOG(LOG_ERR, "Failed to get partition info of [%s%d]", bestDisk.c_str(), bestPart);
    return 0;
  }
  // The end of the partition counts from the start of the disk, so the system area in front is
  // already included. A start of 9437184 and a size of 1000000 sectors give 10437184 * 512 =
  // 5343838208 bytes.
  return (start + size) * kSectorBytes;
}

// RAID groups: a new disk holds a member and the reserved room, behind the system area for a partitioned array.
uint64_t GroupMinBytes(const SpaceInfo& space, const char* mdPath, int layoutVersion, int mode) {
  std::optional<uint64_t> chosen;
  for (const auto& node : orva::Each(space.pRaidList)) {
    const RAIDInfo* array = node.pInfo;
    // An array of member size 0 would otherwise win the smallest mode with little more than its
    // reserved room.
    if (!array || array->ullDevSize == 0) continue;
    // Without a path the arrays of the whole space compete; with one, only the array of exactly
    // that path counts.
    if (mdPath && std::string_view(array->szPath) != mdPath) continue;
    uint64_t need = array->ullDevSize + RAIDReservedSizeGet(array);
    // The member size is in bytes and the system area in sectors, hence the conversion. An array
    // numbered 99 gets the addition, one numbered 100 does not.
    if (array->mdNumber <= kLastPartitionedMd) need += SystemAreaSectors(layoutVersion) * kSectorBytes;
    // For needs of 300 and 200 bytes, the largest mode picks 300 and any other mode picks 200. The
    // first need is taken as it is.
    if (!chosen || (mode == SPACE_MIN_DISK_LARGEST ? need > *chosen : need < *chosen)) chosen = need;
  }
  return chosen.value_or(0);
}

std::optional<int> CurrentLayoutVersion() {
  int version = 0;
  if (PartitionLayoutGet(&version) != 0) return std::nullopt;
  return version;
}

// The sizes of the space's member disks, for the tasks that may take a disk of exactly a member's size.
std::optional<std::set<uint64_t>> MemberSizes(SpaceTaskType task, const SpaceInfo& space) {
  std::set<uint64_t> sizes;
  const bool sameSizePasses =
      task == SPACE_TASK_DISK_REPLACE || task == SPACE_TASK_EXPAND_WITH_DISKS || task == SPACE_TASK_CONVERT_JVX_TO_POOL;
  // An empty set means that no size is exempt from the minimum, which differs from the empty
  // optional returned when the members cannot be listed.
  if (space.deviceType != SPACE_DEVICE_JVX || !sameSizePasses) return sizes;
  orva::Owned<OLIBCSzList> members;
  if (ORVASpaceDiskEnum(&space, orva::Out(members)) < 0) {
    LOG(LOG_ERR, "Failed to get disks of space [%s]", space.szPath);
    return std::nullopt;
  }
  // A member that cannot be measured (one that was pulled) matches no new disk.
  for (int i = 0; i < members->count; ++i) {
    if (const auto sectors = DiskSectors(members->items[i])) sizes.insert(*sectors);
  }
  return sizes;
}

// Returns 0 when every disk is large enough, 1 at the first one that is too small, and a negative
// value on failure. The order of the list matters: a small disk ends the loop before later disks
// are measured.
int SizeNotEnough(SpaceTaskType task, const SpaceInfo* space, const OLIBCSzList* disks) {
  if (!space || !disks) return FAIL("Bad parameters");
  const auto version = CurrentLayoutVersion();
  if (!version) return FAIL("Failed to get partition layout");
  // The layout version read above is handed on, so the minimum rests on that same version. The
  // null path lets all arrays of the space count.
  const SpaceMinDiskSizeInput input{space, nullptr, &*version, SPACE_MIN_DISK_SMALLEST};
  uint64_t minBytes = 0;
  if (ORVASpaceMinDiskSizeGet(&input, &minBytes) != 0) {
    return FAIL("Failed to get minial disk size of space: [%s]", space->szPath);
  }
  const auto memberSizes = MemberSizes(task, *space);
  if (!memberSizes) return -1;
  for (int i = 0; i < disks->count; ++i) {
    const auto sectors = DiskSectors(disks->items[i]);
    if (!sectors) return FAIL("Failed to get disk size: [%s]", disks->items[i]);
    // This must come before the minimum: a disk with exactly as many sectors as a present member
    // passes even if the minimum is higher. One sector less, and the minimum decides.
    if (memberSizes->count(*sectors)) continue;
    // A disk of exactly the minimum passes.
    if (*sectors * kSectorBytes < minBytes) return 1;
  }
  return 0;
}

}  // namespace

// Note the sense of the result: 0 means enough and 1 means too small. Without a task no member
// size is exempt, so the minimum alone decides.
int ORVASpaceDiskIsSizeEnough(const SpaceInfo* pSpace, const OLIBCSzList* pDisks) try {
  return SizeNotEnough(SPACE_TASK_NONE, pSpace, pDisks);
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskIsSizeEnoughForAction(SpaceTaskType task, const SpaceInfo* pSpace, const OLIBCSzList* pDisks) try {
  return SizeNotEnough(task, pSpace, pDisks);
}
CATCH_NO_MEMORY(-1)

uint64_t ORVASpaceDiskReservedSizeGet(const SpaceDiskReservedSizeInput* pInput) {
  if (!pInput) {
    LOG(LOG_ERR, "Bad parameters");
    return 0;
  }
  // The result is in sectors, unlike the minimum and maximum sizes. The parts chosen by the flags
  // add up, and 0 comes back on failure as well as when nothing is reserved.
  uint64_t sectors = 0;
  if (pInput->flags & SPACE_DISK_RESERVE_SYSTEM_AREA) {
    int version = 0;
    // A version given by the caller saves the platform query and lets the room be worked out for a
    // layout other than the current one.
    if (pInput->pLayoutVersion) {
      version = *pInput->pLayoutVersion;
    } else if (PartitionLayoutGet(&version) != 0) {
      LOG(LOG_ERR, "Failed to get layout partition, errno=0x%X", static_cast<unsigned>(OLIBCErrGet()));
      return 0;
    }
    sectors += SystemAreaSectors(version);
  }
  if (pInput->flags & SPACE_DISK_RESERVE_FIXED) sectors += SPACE_DISK_RESERVED_SECTORS;
  if (pInput->flags & SPACE_DISK_RESERVE_REMAINDER) {
    // A size is needed only for the remainder, so callers without that flag may leave it 0.
    if (pInput->ullSize == 0) {
      LOG(LOG_ERR, "Bad parameters");
      return 0;
    }
    // The tail beyond the last full alignment step is reserved; a size that is a multiple of the
    // step adds nothing.
    sectors += pInput->ullSize % SPACE_DISK_ALIGN_SECTORS;
  }
  return sectors;
}

int ORVASpaceDiskSizeEnum(const OLIBCSzList* pDisks, int layoutVersion, SpaceDiskSizeRow** ppRows) try {
  // The caller's pointer must be null on entry, so rows from an earlier call cannot be overwritten
  // and lost.
  if (!pDisks || !ppRows || *ppRows) return FAIL("Bad parameters");
  const auto count = static_cast<std::size_t>(std::max(pDisks->count, 0));
  // The deleter frees the rows on each early return. Room for at least one row is requested
  // because calloc may answer null for zero bytes, which would look like a failure for an empty
  // list.
  std::unique_ptr<SpaceDiskSizeRow, decltype(&ORVASpaceDiskSizeRowsFree)> rows(
      static_cast<SpaceDiskSizeRow*>(std::calloc(std::max<std::size_t>(count, 1), sizeof(SpaceDiskSizeRow))),
      ORVASpaceDiskSizeRowsFree);
  if (!rows) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc for disk size, errno=%m");
  const bool ha = ORVAHAIsRunning() == 1;
  for (std::size_t i = 0; i < count; ++i) {
    const char* disk = pDisks->items[i];
    auto sectors = DiskSectors(disk);
    // One disk that cannot be measured fails the whole call, and the caller's pointer stays null.
    if (!sectors) return FAIL("failed to get disk '%s' size", disk);
    if (ha) {
      const uint64_t peer = ORVAHAGetPartitionSizeDL(disk, ORVA_HA_PARTITION_DISK);
      // The smaller side wins, since a partition must fit on both. With 2000 sectors here and 1900
      // there, the row is built from 1900; an answer of 2100 or 0 leaves 2000.
      if (peer != 0 && peer < *sectors) {
        LOG(LOG_ERR, "Change the ullDiskSize from %llu => %llu.", static_cast<unsigned long long>(*sectors),
            static_cast<unsigned long long>(peer));
        sectors = peer;
      }
    }
    rows.get()[i] = orva::space::SizeRow(disk, *sectors, layoutVersion);
  }
  *ppRows = rows.release();
  // The caller now owns the rows and gives them back through ORVASpaceDiskSizeRowsFree, also when
  // the count is 0.
  return static_cast<int>(count);
}
CATCH_NO_MEMORY(-1)

void ORVASpaceDiskSizeRowsFree(SpaceDiskSizeRow* pRows) { std::free(pRows); }

int ORVASpaceMaxDiskSizeGet(const SpaceInfo* pSpace, uint64_t* pullBytes) {
  if (!pSpace || !pullBytes) return FAIL("Bad parameters");
  *pullBytes = 0;
  switch (pSpace->deviceType) {
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_EUNIT_OLD:
    case SPACE_DEVICE_EUNIT_OLD_2: {
      // Only the first array with data is judged; without one the result stays 0, which is also
      // the answer for types that have no limit here.
      const RAIDInfo* first = FirstArray(*pSpace);
      if (first && first->sbMajor == kOldSuperblockMajor && first->sbMinor == kOldSuperblockMinor) {
        *pullBytes = kOldSuperblockMaxDiskBytes;
      }
      return 0;
    }
    case SPACE_DEVICE_JVX:
    case SPACE_DEVICE_SINGLE:
    case SPACE_DEVICE_RAID_GROUPS:
      return 0;
    default:
      // An unknown type is logged but still succeeds with 0 bytes.
      LOG(LOG_ERR, "unsupport space type: %d", pSpace->deviceType);
      return 0;
  }
}

int ORVASpaceMinDiskSizeGet(const SpaceMinDiskSizeInput* pInput, uint64_t* pullBytes) try {
  if (!pInput || !pInput->pSpace || !pullBytes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const SpaceInfo& space = *pInput->pSpace;
  *pullBytes = 0;
  int32_t action = 0;
  // A space still being created sets no minimum.
  if (ORVASpaceIsActing(&space, &action) == 1 && action == SPACE_TASK_CREATE) return 0;
  // The space type is tested before the device type, so a cache gets this rule whatever devices it
  // lies on.
  if (space.type == SPACE_TYPE_SSD_CACHE) {
    const RAIDInfo* first = FirstArray(space);
    if (!first) {
      SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
      return 0;
    }
    *pullBytes = first->ullDevSize + kCacheMemberSlackBytes + RAIDReservedSizeGet(first);
    return 0;
  }
  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
      *pullBytes = JvxMinBytes(space, pInput->mode);
      return 0;
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_EUNIT_OLD:
    case SPACE_DEVICE_EUNIT_OLD_2:
    case SPACE_DEVICE_RAID_GROUPS: {
      std::optional<int> version;
      if (pInput->pLayoutVersion) {
        // The condition assigns and tests at once: the current version is fetched only if the
        // caller gave none, and past this point the version holds a value.
        version = *pInput->pLayoutVersion;
      } else if (!(version = CurrentLayoutVersion())) {
        return FAIL("Failed to get partition layout");
      }
      *pullBytes = GroupMinBytes(space, pInput->szMdPath, *version, pInput->mode);
      return 0;
    }
    case SPACE_DEVICE_SINGLE:
      return 0;
    default:
      LOG(LOG_DEBUG, "unsupport space type: %d", space.deviceType);
      return 0;
  }
}
CATCH_NO_MEMORY(-1)
