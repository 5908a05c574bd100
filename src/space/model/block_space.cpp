// The space block of a space: filling a block by kind, and reading, writing, updating and wiping it over the
// space's member disks.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_request.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "space/model/block_record.h"
#include "space/model/map_classify.h"
#include "space/model/space_filter.h"

namespace {

namespace block = orva::space::block;
using block::CutText;

// Entries of the disk lists built here.
constexpr int kDiskRoom = 128;
constexpr int kMigrateDiskRoom = 64;
constexpr int kAllDiskRoom = 256;
constexpr std::size_t kUUIDRoom = SPACE_BLOCK_RAID_UUID_SIZE;

using orva::space::kMdPrefix;
using orva::space::kVgPrefix;
// Arrays of the unit itself carry /volume<N - 1>; those of an expansion unit /volumeX<N - 100>.
constexpr int kHighestInternalArray = orva::space::kEunitMdNumberMin - 1;
constexpr const char* kPoolReference = "@storage_pool";
constexpr const char* kUnusedReference = "@unused";
constexpr const char* kFirstVolume = "/volume1";
// The first bytes of an array kept as an unused space; compared with the terminating NUL.
constexpr char kUnusedSpaceMagic[] = "ORVANITE_UNUSED_SPACE";
constexpr std::size_t kUnusedSpaceMagicRoom = 64;

template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

// The member disks of a space appended to a list: their number, or -1.
int EnumDisks(const SpaceInfo* space, orva::Owned<OLIBCSzList>& disks) {
  OLIBCSzList* raw = disks.release();
  const int count = ORVASpaceDiskEnum(space, &raw);
  disks.reset(raw);
  return count;
}

// The UUID of an array: 1 with it, 0 or -1 as RAIDUUIDGet answers.
int UUIDOf(const char* mdPath, std::string* uuid) {
  char buffer[kUUIDRoom] = {};
  const int found = RAIDUUIDGet(mdPath, buffer, sizeof(buffer));
  if (found == 1) *uuid = buffer;
  return found;
}

// A block of an existing space, built from its record when its disks carry none.
int BuildFromRecord(const SpaceInfo& space, SpaceBlock* record) {
  ORVASpaceBlockClean(record);
  CutText(record->szMagic, SPACE_BLOCK_MAGIC);
  record->newVersion = SPACE_BLOCK_NEW_VERSION;
  record->spaceType = space.type;
  record->blHasLVM = 0;
  if (const LVMVgInfo* group = space.pVgInfo) {
    record->blHasLVM = 1;
    CutText(record->szVGName, FieldText(group->szPath));
    CutText(record->szVGUUID, FieldText(group->szUUID));
    record->designedPVCount = static_cast<uint32_t>(group->designedPvCount);
  }
  CutText(record->szReference, FieldText(space.szReference));
  for (const auto& node : orva::Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    std::string uuid;
    if (const int found = UUIDOf(node.pInfo->szPath, &uuid); found != 1) {
      LOG(LOG_ERR, "Failed to get RAID UUID: ret = %d", found);
      continue;
    }
    block::PushText(&record->pslRAIDUUIDs, uuid.c_str());
  }
  const bool child = !orva::space::IsTopLevel(space);
  if (ORVASpaceMetaCanHaveReuseID(space.type, child ? 1 : 0) == 1) {
    char reuseId[SPACE_BLOCK_REUSE_ID_SIZE] = {};
    if (GetUnusedReuseSpaceID(reuseId, sizeof(reuseId)) < 0) {
      return FAIL("Failed to get reuse id of space '%s'" ERRSLOT_FMT, space.szPath, ERRSLOT);
    }
    CutText(record->szReuseSpaceId, reuseId);
  }
  return 0;
}

int InitSpace(const SpaceBlockInitInput& input, SpaceBlock* record) {
  const SpaceInfo* space = input.pSpace;
  if (!space) return FAIL("Bad parameters");
  orva::Owned<OLIBCSzList> disks(OLIBCSzListAlloc(kDiskRoom));
  if (!disks) return FAIL("Failed to alloc space disks, errno=0x%X", OLIBCErrGet());
  if (const int count = EnumDisks(space, disks); count < 1) return FAIL("Failed to enum space disks, ret=%d", count);
  if (ORVASpaceBlockGet(space, record) != 1 && BuildFromRecord(*space, record) < 0) return -1;
  if (input.szRAIDPath) {
    orva::Owned<RAIDInfo> array;
    // The owner takes the record only once the call's full expression has ended.
    const int info = RAIDInfoGet(input.szRAIDPath, orva::Out(array));
    if (info != 1 || !array) return FAIL("Failed to get RAID [%s] info", input.szRAIDPath);
    OLIBCSzList* raw = disks.get();
    for (const auto& member : orva::Each(array->pDisks)) block::PushText(&raw, member.szPath);
    record->blCrossEUnit = block::CrossEUnitOf(disks.get());
    record->designedPVCount += 1;
    std::string uuid;
    if (const int found = UUIDOf(input.szRAIDPath, &uuid); found != 1) {
      return FAIL("Failed to get RAID UUID: ret = %d", found);
    }
    block::PushText(&record->pslRAIDUUIDs, uuid.c_str());
  }
  CutText(record->szRaidGroupLimit, ORVASpaceRaidGroupLimitMagicGet(space->raidGroupLimit));
  return 0;
}

void CopyGroup(const SpaceBlockInitInput& input, SpaceBlock* record) {
  record->blHasLVM = 1;
  record->designedPVCount = static_cast<uint32_t>(input.designedPVCount);
  CutText(record->szVGName, FieldText(input.szVGName));
  CutText(record->szVGUUID, FieldText(input.szVGUUID));
}

int InitNew(const SpaceBlockInitInput& input, SpaceBlock* record) {
  if (!input.pslDisks) return FAIL("Bad parameters");
  record->spaceType = static_cast<uint32_t>(input.spaceType);
  CutText(record->szReference, FieldText(input.szReference));
  CutText(record->szDesc, FieldText(input.szDesc));
  CutText(record->szVolDesc, FieldText(input.szVolDesc));
  CutText(record->szReuseSpaceId, FieldText(input.szReuseSpaceId));
  CutText(record->szRaidGroupLimit, ORVASpaceRaidGroupLimitMagicGet(input.raidGroupLimit));
  record->blCrossEUnit = block::CrossEUnitOf(input.pslDisks);
  BlockCacheEntry* caches = nullptr;
  if (OrvaBlockCacheListClone(input.pCacheList, &caches) < 0) return FAIL("Failed to clone cache list");
  OrvaBlockCacheListFree(record->pCacheList);
  record->pCacheList = caches;
  record->feature |= SPACE_BLOCK_FEATURE_BASE;
  if (input.blHasLVM) CopyGroup(input, record);
  for (int i = 0; input.pslRAIDPaths && i < input.pslRAIDPaths->count; ++i) {
    std::string uuid;
    if (const int found = UUIDOf(input.pslRAIDPaths->items[i], &uuid); found != 1) {
      return FAIL("Failed to get RAID UUID: ret = %d", found);
    }
    block::PushText(&record->pslRAIDUUIDs, uuid.c_str());
  }
  return 0;
}

int InitRefresh(const SpaceBlockInitInput& input, SpaceBlock* record) {
  if (!input.pslRAIDUUIDs || !input.pslDisks) return FAIL("Bad parameters");
  block::ReplaceRAIDUUIDs(record, input.pslRAIDUUIDs);
  record->blCrossEUnit = block::CrossEUnitOf(input.pslDisks);
  record->newVersion = SPACE_BLOCK_NEW_VERSION;
  if (FieldText(record->szRaidGroupLimit) == SPACE_BLOCK_TAG_UNKNOWN)
    CutText(record->szRaidGroupLimit, SPACE_BLOCK_TAG_12);
  return 0;
}

// What an array holds when it carries no volume group: a volume, an unused space or a LUN. An array whose device
// is not named, or cannot be read, is a LUN.
uint32_t ArraySpaceType(const char* device) {
  if (!device) return SPACE_TYPE_LUN;
  switch (ORVAFSTypeGetFromDisk(device)) {
    case ORVA_FS_EXT3:
    case ORVA_FS_EXT4:
    case ORVA_FS_BTRFS:
      return SPACE_TYPE_VOLUME;
    default:
      break;
  }
  const orva::Fd fd(orva::RetryOnInterrupt([&] { return ::open(device, O_RDONLY | O_CLOEXEC); }));
  if (!fd) {
    LOG(LOG_DEBUG, "Fail to open device [%s]", device);
    return SPACE_TYPE_LUN;
  }
  char head[kUnusedSpaceMagicRoom];
  if (orva::RetryOnInterrupt([&] { return ::pread(fd.Get(), head, sizeof(head), 0); }) !=
      static_cast<ssize_t>(sizeof(head))) {
    LOG(LOG_DEBUG, "Fail to read from [%s]", device);
    return SPACE_TYPE_LUN;
  }
  return std::memcmp(head, kUnusedSpaceMagic, sizeof(kUnusedSpaceMagic)) == 0 ? SPACE_TYPE_UNUSED : SPACE_TYPE_LUN;
}

int InitDevice(const SpaceBlockInitInput& input, SpaceBlock* record) {
  if (!input.pslRAIDUUIDs || !input.szDevPath || !input.pslDisks) return FAIL("Bad parameters");
  if (input.blHasLVM) {
    CopyGroup(input, record);
  } else {
    record->blHasLVM = 0;
  }
  record->blCrossEUnit = block::CrossEUnitOf(input.pslDisks);
  const std::string_view device = input.szDevPath;
  if (orva::StartsWith(device, kVgPrefix)) {
    const auto group = orva::space::VgNumberOf(device);
    if (!group) return FAIL("Bad VG path: [%s]", input.szDevPath);
    // Volume groups that carry a single volume are numbered from 1000: vg<999 + N> carries /volume<N>.
    if (*group > LVM_VG_POOL_NUMBER_MAX) {
      record->spaceType = SPACE_TYPE_VOLUME;
      CutText(record->szReference, orva::Format("/volume%d", *group - LVM_VG_POOL_NUMBER_MAX));
    } else {
      record->spaceType = SPACE_TYPE_POOL;
      CutText(record->szReference, kPoolReference);
    }
  } else if (orva::StartsWith(device, kMdPrefix)) {
    record->spaceType = ArraySpaceType(input.szRAIDPath);
    const auto array = orva::space::MdNumberOf(device);
    if (!array) return FAIL("Bad RAID path: [%s]", input.szDevPath);
    if (record->spaceType == SPACE_TYPE_VOLUME) {
      CutText(record->szReference, *array <= kHighestInternalArray
                                       ? orva::Format("/volume%d", *array - 1)
                                       : orva::Format("/volumeX%d", *array - kHighestInternalArray));
    } else if (record->spaceType == SPACE_TYPE_LUN) {
      CutText(record->szReference, orva::Format("LUN-%d", *array - 1));
    } else {
      CutText(record->szReference, kUnusedReference);
    }
  }
  block::ReplaceRAIDUUIDs(record, input.pslRAIDUUIDs);
  CutText(record->szRaidGroupLimit, SPACE_BLOCK_TAG_12);
  return 0;
}

void InitVolume(std::string_view reference, SpaceBlock* record) {
  CutText(record->szReference, reference);
  record->spaceType = SPACE_TYPE_VOLUME;
  record->blCrossEUnit = 0;
}

// Replaces one UUID of the block's list in place; the list stays when it does not hold it. A UUID found with no new
// one to take its place fails, and so does a list that cannot be rebuilt.
int ReplaceUUID(SpaceBlock* record, const char* from, const char* to) try {
  const int at = OLIBCSzListFind(record->pslRAIDUUIDs, from);
  if (at < 0) return 0;
  if (!to) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Fail to update RAID UUID of orvablock");
  orva::Owned<OLIBCSzList> uuids(OLIBCSzListAlloc(kUUIDRoom));
  if (!uuids) throw std::bad_alloc();
  OLIBCSzList* raw = uuids.get();
  for (int i = 0; i < record->pslRAIDUUIDs->count; ++i)
    block::PushText(&raw, i == at ? to : record->pslRAIDUUIDs->items[i]);
  block::ReplaceRAIDUUIDs(record, uuids.get());
  return 0;
} catch (const std::bad_alloc&) {
  return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Fail to update RAID UUID of orvablock");
}

}  // namespace

int ORVASpaceBlockInit(const SpaceBlockInitInput* pInput, SpaceBlock* pBlock) try {
  if (!pInput || !pBlock) return FAIL("Bad parameters");
  CutText(pBlock->szMagic, SPACE_BLOCK_MAGIC);
  if (pInput->kind != SPACE_BLOCK_INIT_REFRESH) pBlock->newVersion = SPACE_BLOCK_NEW_VERSION;
  switch (pInput->kind) {
    case SPACE_BLOCK_INIT_SPACE:
      return InitSpace(*pInput, pBlock);
    case SPACE_BLOCK_INIT_NEW:
      return InitNew(*pInput, pBlock);
    case SPACE_BLOCK_INIT_REFRESH:
      return InitRefresh(*pInput, pBlock);
    case SPACE_BLOCK_INIT_DEVICE:
      return InitDevice(*pInput, pBlock);
    case SPACE_BLOCK_INIT_FIRST_VOLUME:
      InitVolume(kFirstVolume, pBlock);
      return 0;
    case SPACE_BLOCK_INIT_VOLUME:
      InitVolume(FieldText(pInput->szReference), pBlock);
      return 0;
    default:
      return -1;
  }
}
CATCH_NO_MEMORY(-1)

int ORVASpaceBlockGet(const SpaceInfo* pSpace, SpaceBlock* pBlock) try {
  if (!pSpace || !pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // A disk that cannot be read is no failure of the space: it just has no block to give.
  if (pSpace->deviceType == SPACE_DEVICE_SINGLE) return ORVASpaceDiskBlockGet(pSpace->szPath, pBlock) == 1 ? 1 : 0;
  for (const auto& node : orva::Each(pSpace->pRaidList)) {
    if (!node.pInfo) continue;
    const int found = ORVASpaceRAIDBlockGet(node.pInfo, pBlock);
    if (found == 1) return 1;
    if (found < 0) LOG(LOG_ERR, "failed to get RAID block of [%s]", node.pInfo->szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceBlockSet(const SpaceInfo* pSpace, const SpaceBlock* pBlock) try {
  if (!pSpace || !pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<OLIBCSzList> disks(OLIBCSzListAlloc(kDiskRoom));
  if (!disks) return FAIL("Failed to alloc space disks, errno=0x%X", OLIBCErrGet());
  if (EnumDisks(pSpace, disks) < 1) return FAIL("Failed to enum disks of space '%s'", pSpace->szPath);
  if (ORVASpaceDiskBlockSet(disks.get(), pBlock) < 0)
    return FAIL("Failed to set disk block of space '%s'", pSpace->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceBlockRemove(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<OLIBCSzList> disks(OLIBCSzListAlloc(kDiskRoom));
  if (!disks) return FAIL("Failed to alloc space disks, errno=0x%X", OLIBCErrGet());
  if (pSpace->deviceType == SPACE_DEVICE_SINGLE) {
    OLIBCSzList* raw = disks.get();
    if (OLIBCSzListPush(&raw, pSpace->szPath) < 0) return FAIL("Failed to push disk %s to list", pSpace->szPath);
  } else if (EnumDisks(pSpace, disks) < 0) {
    return FAIL("Failed to enum disks of space '%s'", pSpace->szPath);
  }
  if (ORVASpaceDiskBlockRemove(disks.get()) < 0)
    return FAIL("Failed to remove orva-block of space '%s'", pSpace->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceBlockUpdate(const SpaceBlockUpdateInput* pInput) try {
  if (!pInput || !pInput->pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const SpaceInfo* space = pInput->pSpace;
  const orva::Owned<SpaceBlock> record(ORVASpaceBlockAlloc());
  if (!record) return FAIL("Failed to alloc for ORVA-Block");
  orva::Owned<OLIBCSzList> disks(OLIBCSzListAlloc(kMigrateDiskRoom));
  if (!disks) return FAIL("Failed to alloc list for RAID migrate");
  orva::Owned<OLIBCSzList> all(OLIBCSzListAlloc(kAllDiskRoom));
  if (!all) return FAIL("Failed to alloc list");
  if (const int count = EnumDisks(space, disks); count < 1) return FAIL("Failed to enum space disk: ret=%d", count);

  SpaceBlockInitInput init{};
  init.kind = SPACE_BLOCK_INIT_SPACE;
  init.pSpace = space;
  init.szRAIDPath = pInput->szNewRAIDPath;
  // A block that could not be made whole never replaces the blocks on the disks.
  if (ORVASpaceBlockInit(&init, record.get()) < 0) {
    return FAIL("Failed to init orvablock of space '%s'" ERRSLOT_FMT, space->szPath, ERRSLOT);
  }
  OLIBCSzList* raw = all.get();
  for (int i = 0; i < disks->count; ++i) block::PushText(&raw, disks->items[i]);
  for (int i = 0; pInput->pslNewDisks && i < pInput->pslNewDisks->count; ++i) {
    block::PushText(&raw, pInput->pslNewDisks->items[i]);
  }
  record->blCrossEUnit = block::CrossEUnitOf(all.get());
  if (pInput->szOldRAIDUUID && ReplaceUUID(record.get(), pInput->szOldRAIDUUID, pInput->szNewRAIDUUID) < 0) return -1;

  if (pInput->pslNewDisks && ORVASpaceDiskBlockSet(pInput->pslNewDisks, record.get()) < 0) {
    return FAIL("Failed to set disk orva block");
  }
  if (ORVASpaceBlockSet(space, record.get()) < 0) return FAIL("Failed to set space orva block");
  return 0;
}
CATCH_NO_MEMORY(-1)
