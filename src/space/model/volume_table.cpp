// Keeping the volume table true to the volume spaces, line by line.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/locks.h>
#include <orva/storage/space.h>
#include <orva/storage/volume_conf.h>
#include <orva/storage/volume_table.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "base/umask_scope.h"
#include "space/model/space_device.h"
#include "util/run_folders.h"

namespace {
// Task numbers that name no task of this system, kept on the list for the callers that announce them.
constexpr uint32_t kOutsideTask24 = 24;
constexpr uint32_t kOutsideTask31 = 31;
constexpr uint32_t kOutsideTask32 = 32;
}  // namespace

const uint32_t _gAvailTaskWhiteList[SPACE_AVAIL_TASK_COUNT] = {
    SPACE_TASK_REPAIR,
    SPACE_TASK_DISK_REPLACE,
    SPACE_TASK_EXPAND_WITH_DISKS,
    SPACE_TASK_EXPAND_UNALLOCATED,
    SPACE_TASK_TO_RAID1,
    SPACE_TASK_RAID1_TO_RAID5,
    SPACE_TASK_RAID5_TO_RAID6,
    SPACE_TASK_ADD_MIRROR,
    SPACE_TASK_TO_RAID5_SPARE,
    SPACE_TASK_RAID1_SYNC,
    SPACE_TASK_PARITY_SYNC,
    SPACE_TASK_OTHER_SYNC,
    SPACE_TASK_DATA_SCRUBBING,
    SPACE_TASK_FINISH_JVX_EXPAND,
    kOutsideTask24,
    SPACE_TASK_CONVERT_JVX_TO_POOL,
    SPACE_TASK_JVX_TWO_DISK_REDUNDANCY,
    SPACE_TASK_FREE_SPACE_TREE,
    kOutsideTask31,
    kOutsideTask32,
};

namespace {

using orva::kStorageRunFolder;
constexpr mode_t kTableFolderMode = 0755;
constexpr unsigned int kSpaceLockTake =
    static_cast<unsigned int>(OLIBC_LOCK_SPACE_MAP) | OLIBC_LOCK_EXCLUSIVE | OLIBC_LOCK_WAIT;
constexpr int kSpaceLockWaitSeconds = 5;
constexpr int kNoPosition = 0;
constexpr int kNoFlags = 0;
// The table keeps the volumes of these locations.
constexpr uint32_t kTableLocations = 3;
// The field of a line that names its volume, counted from 1.
constexpr int kMountPathField = 2;
constexpr const char* kNoDevice = "-";

// The table's container of a space's container type: every type without a word of its own is "cnr-none".
uint32_t TableContainer(uint32_t container) {
  switch (container) {
    case VOLUME_TABLE_CNR_CROSS:
    case VOLUME_TABLE_CNR_INTERNAL:
    case VOLUME_TABLE_CNR_EUNIT:
      return container;
    default:
      return VOLUME_TABLE_CNR_NONE;
  }
}

const char* ContainerWord(uint32_t container) {
  switch (TableContainer(container)) {
    case VOLUME_TABLE_CNR_CROSS:
      return VOLUME_TABLE_WORD_CNR_CROSS;
    case VOLUME_TABLE_CNR_INTERNAL:
      return VOLUME_TABLE_WORD_CNR_INTERNAL;
    case VOLUME_TABLE_CNR_EUNIT:
      return VOLUME_TABLE_WORD_CNR_EUNIT;
    default:
      return VOLUME_TABLE_WORD_CNR_NONE;
  }
}

std::string LineOf(std::string_view device, std::string_view mountPath, const char* status, const char* build,
                   uint32_t container) {
  return orva::Format("%.*s %.*s %s %s %s %s", static_cast<int>(device.size()), device.data(),
                      static_cast<int>(mountPath.size()), mountPath.data(), status, build,
                      VOLUME_TABLE_WORD_LOC_INTERNAL, ContainerWord(container));
}

// A text field of an entry, up to its zero or its end.
std::string_view Field(const char (&field)[VOLUME_TABLE_FIELD_SIZE]) { return {field, ::strnlen(field, sizeof field)}; }
// The four words of a line and its five blanks take fewer than this.
constexpr std::size_t kWordsRoom = 64;
static_assert(2 * VOLUME_TABLE_FIELD_SIZE + kWordsRoom < SPACE_VOLUME_TABLE_LINE_SIZE);

// What a volume space's line says.
struct Volume {
  std::string device;
  uint32_t status;
  uint32_t buildState;
};

// A line names a device even for a record without a path.
std::string TableDeviceOf(const SpaceInfo& space) {
  const char* device = orva::space::DeviceOf(space);
  return device[0] ? device : kNoDevice;
}

bool KeepsVolumeUsable(int32_t action) {
  return std::find(std::begin(_gAvailTaskWhiteList), std::end(_gAvailTaskWhiteList), static_cast<uint32_t>(action)) !=
         std::end(_gAvailTaskWhiteList);
}

Volume VolumeOf(const SpaceInfo& space) {
  const bool building = space.status.activity == SPACE_ACTIVITY_ACTING && !KeepsVolumeUsable(space.status.action);
  return {.device = TableDeviceOf(space),
          .status = ORVASpaceIsCrashed(&space) ? VOLUME_TABLE_STATUS_CRASHED : VOLUME_TABLE_STATUS_NORMAL,
          .buildState = building ? VOLUME_TABLE_BUILDING : VOLUME_TABLE_NOT_BUILDING};
}

bool Unchanged(const VolumeTableEntry& entry, const Volume& volume, const SpaceInfo& space) {
  return entry.status == volume.status && entry.buildState == volume.buildState && entry.szDevice == volume.device &&
         entry.containerType == TableContainer(space.containerType);
}

// The status word of a volume that is not crashed: its file system decides whether this system may mount it.
const char* UsableStatusWord(const SpaceInfo& space) {
  const char* device = orva::space::DeviceOf(space);
  const int type = ORVAFSTypeGetFromDisk(device);
  if (type != ORVA_FS_UNKNOWN && !ORVAFSTypeInternalSupported(type)) return VOLUME_TABLE_WORD_NOT_SUPPORT;
  return OLIBVolumePetaCanMountCheck(space.szPath) == 1 ? VOLUME_TABLE_WORD_NORMAL : VOLUME_TABLE_WORD_NOT_SUPPORT;
}

std::string NewLine(const SpaceInfo& space, const Volume& volume) {
  const char* status =
      volume.status == VOLUME_TABLE_STATUS_CRASHED ? VOLUME_TABLE_WORD_CRASHED : UsableStatusWord(space);
  const char* build =
      volume.buildState == VOLUME_TABLE_BUILDING ? VOLUME_TABLE_WORD_BUILDING : VOLUME_TABLE_WORD_NOT_BUILDING;
  return LineOf(volume.device, space.szReference, status, build, space.containerType);
}

std::string OldLine(const VolumeTableEntry& entry) {
  char line[SPACE_VOLUME_TABLE_LINE_SIZE] = "";
  SpaceVolumeTableLineFormat(&entry, line);
  return line;
}

// Adds or rewrites the line of one volume space. Failures are logged and leave the other lines to go on.
void UpdateLine(const SpaceInfo& space, const VolumeTableEntry* table) {
  const VolumeTableEntry* entry = table;
  while (entry && std::string_view(entry->szMountPath) != space.szReference) entry = entry->pNext;
  const Volume volume = VolumeOf(space);
  if (entry && Unchanged(*entry, volume, space)) return;
  const std::string line = NewLine(space, volume);
  if (!entry) {
    if (OLIBCFileAddLine(VOLUME_TABLE_FILE, line.c_str(), kNoPosition, kNoFlags) < 1) {
      LOG(LOG_ERR, "Fail to add line [%s] to [%s]", line.c_str(), VOLUME_TABLE_FILE);
    }
    return;
  }
  // The stored line is found by its volume: its status word may be one that no parsed entry gives back.
  if (OLIBCFileReplaceLine(VOLUME_TABLE_FILE, kMountPathField, entry->szMountPath, line.c_str(), OLIBC_LINE_FIRST) <
      1) {
    LOG(LOG_ERR, "Fail to replace line [%s] to [%s] in [%s]", OldLine(*entry).c_str(), line.c_str(), VOLUME_TABLE_FILE);
  }
}

bool IsListed(const VolumeTableEntry& entry, SpaceInfo* spaces) {
  for (const auto& space : orva::Each(spaces)) {
    if (std::string_view(entry.szMountPath) == space.szReference) return true;
  }
  return false;
}

}  // namespace

int SpaceVolumeTableEnumFilter(const VolumeTableEntry* pEntry, void* pMask) {
  constexpr int kKeep = 0;
  constexpr int kDrop = 1;
  constexpr int kNoEntry = 3;
  if (!pEntry) return kNoEntry;
  if (!pMask) return kDrop;
  return (pEntry->location & *static_cast<const uint32_t*>(pMask)) ? kKeep : kDrop;
}

int SpaceVolumeTableLineFormat(const VolumeTableEntry* pEntry, char* szBuffer) try {
  if (!pEntry || !szBuffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const char* status =
      pEntry->status == VOLUME_TABLE_STATUS_NORMAL ? VOLUME_TABLE_WORD_NORMAL : VOLUME_TABLE_WORD_CRASHED;
  const char* build =
      pEntry->buildState == VOLUME_TABLE_NOT_BUILDING ? VOLUME_TABLE_WORD_NOT_BUILDING : VOLUME_TABLE_WORD_BUILDING;
  // Fits, as the assertion above the fields says.
  const std::string line =
      LineOf(Field(pEntry->szDevice), Field(pEntry->szMountPath), status, build, pEntry->containerType);
  orva::CopyText(szBuffer, SPACE_VOLUME_TABLE_LINE_SIZE, line);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceVolumeTableUpdate(void) try {
  const orva::UmaskScope open(0);

  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME, orva::Out(spaces)) < 0) return FAIL("Fail enum space info of volume");

  if (!orva::MakeDirectory(kStorageRunFolder, kTableFolderMode)) {
    LOG(LOG_ERR, "Fail to mkdir [%s]. errno=%m", kStorageRunFolder);
    return FAIL("Fail to create [%s]", kStorageRunFolder);
  }

  if (OLIBCFileLock(kSpaceLockTake, kSpaceLockWaitSeconds) < 0) return FAIL("Fail to lock LOCK_SPACE");
  const orva::Guard unlock([] {
    if (OLIBCFileUnlock(OLIBC_LOCK_SPACE_MAP) < 0) LOG(LOG_ERR, "Fail to unlock LOCK_SPACE");
  });

  uint32_t locations = kTableLocations;
  orva::Owned<VolumeTableEntry> table;
  if (OLIBVolumeTableEnum(SpaceVolumeTableEnumFilter, &locations, orva::Out(table)) < 0) {
    return FAIL("Fail to enum volume table");
  }

  const orva::UmaskScope written(orva::kWriteMask);
  for (const auto& space : orva::Each(spaces.get())) UpdateLine(space, table.get());
  for (const auto& entry : orva::Each(table.get())) {
    if (IsListed(entry, spaces.get())) continue;
    if (OLIBCFileRemoveLine(VOLUME_TABLE_FILE, kMountPathField, entry.szMountPath, kNoFlags) < 1) {
      LOG(LOG_ERR, "Fail to remove line [%s] from [%s]", OldLine(entry).c_str(), VOLUME_TABLE_FILE);
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
