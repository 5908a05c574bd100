// The names of pools, volumes, SSD caches and drives in messages, each in a localisable and an English form.
#include <cstring>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/space.h>
#include <orva/storage/space_names.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "space/model/display_name_rules.h"
#include "space/model/name_words.h"

namespace {

using orva::space::names::CacheSlotName;
using orva::space::names::DriveInUnitName;
using orva::space::names::Form;
using orva::space::names::InternalDriveName;
using orva::space::names::KeptDriveName;
using orva::space::names::UnitDriveName;
using orva::space::names::Word;
using orva::space::names::WordOf;

constexpr std::size_t kIdRoom = 32;
constexpr std::size_t kUnitNameRoom = 32;
// Seven characters and the terminator fit, enough for a drive number.
constexpr std::size_t kCachedIdRoom = 8;
constexpr std::size_t kCachedContainerRoom = 32;
constexpr const char* kListSeparator = ", ";

// Each entry point folds its own subject test into the first argument and calls this before it
// touches the subject or the buffer. On failure the error code is set here, so callers just return
// -1.
bool ArgumentsGiven(bool subjectGiven, const char* buffer, std::size_t size) {
  if (subjectGiven && buffer && size > 0) return true;
  SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
  LOG(LOG_ERR, "Bad parameters");
  return false;
}

// The separator goes in front of each name but the first, so "A", "B" and "C" give "A, B, C", and
// an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : kListSeparator) + name;
  return joined;
}

// The ID is text that goes into the name as it is, unlike a volume's, which is a number.
std::optional<std::string> PoolName(Form form, const SpaceInfo& space) {
  char id[kIdRoom] = "";
  if (ORVASpaceUIPoolIDGet(&space, id, sizeof(id)) < 0) {
    LOG(LOG_ERR, "Failed to get space pool ID: [%s]", space.szPath);
    return std::nullopt;
  }
  return orva::Format("%s %s", WordOf(form, Word::kPool), id);
}

std::optional<std::string> VolumeName(Form form, const char* volumePath) {
  const int id = ORVAVolIDParse(volumePath);
  // Volume numbers start at 1, so 0 is refused along with negative results.
  if (id < 1) {
    LOG(LOG_ERR, "Failed to get volume ID: [%s]", volumePath);
    return std::nullopt;
  }
  return orva::Format("%s %d", WordOf(form, Word::kVolume), id);
}

// A disk that the platform cannot place any more is named from what was kept of it.
std::optional<std::string> CachedDriveName(Form form, const char* disk) {
  // This is just a warning, since the name may still be found in what was kept.
  LOG(LOG_WARNING, "Failed to parse disk path: %s, try to get id by disk cache", disk);
  char id[kCachedIdRoom] = "";
  char container[kCachedContainerRoom] = "";
  // A failed read empties its buffer, so leftover text cannot get into the name. The two reads
  // fail independently: with id "3" and no container, the disk is named as an internal drive 3.
  if (ORVADiskCacheGet(disk, "id", id, sizeof(id)) < 0) id[0] = '\0';
  if (ORVADiskCacheGet(disk, "container", container, sizeof(container)) < 0) container[0] = '\0';
  auto name = KeptDriveName(form, id, container);
  if (!name) LOG(LOG_ERR, "Failed to get disk id by cache");
  return name;
}

std::optional<std::string> DriveName(Form form, const char* disk) {
  ORVADiskId id{};
  // Only a path that cannot be parsed falls back to the kept data. A path that parses but lies in
  // an unknown container is an error below.
  if (DiskPathParse(disk, &id) < 0) return CachedDriveName(form, disk);
  switch (id.container) {
    case ORVA_DISK_CONTAINER_INTERNAL:
      return InternalDriveName(form, id.number);
    case ORVA_DISK_CONTAINER_EUNIT: {
      char unit[kUnitNameRoom] = "";
      return UnitDriveName(form, ORVAEBoxUnitUniqueGetByDevPath(disk, unit, sizeof(unit)), unit);
    }
    case ORVA_DISK_CONTAINER_CACHE:
      // The rule for cache slots takes both numbers, because the sub-number decides which of three
      // forms the name has.
      return CacheSlotName(form, id.number, id.subNumber);
    default:
      LOG(LOG_ERR, "Bad disks container: %s", disk);
      return std::nullopt;
  }
}

// The getters here share one pattern: check the arguments, build the full name, then copy it out
// and return what the copy returns. The buffer is not written before the name is complete.
int PoolNameGet(Form form, const SpaceInfo* space, char* buffer, std::size_t size) try {
  if (!ArgumentsGiven(space != nullptr, buffer, size)) return -1;
  const auto name = PoolName(form, *space);
  return name ? orva::CopyOut(buffer, size, *name) : -1;
}
CATCH_NO_MEMORY(-1)

int PoolNameListGet(Form form, const SpaceInfo* const* spaces, int count, char* buffer, std::size_t size) try {
  // At least one pool is required, whereas the drive list below accepts an empty list.
  if (!ArgumentsGiven(spaces != nullptr && count >= 1, buffer, size)) return -1;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // A null entry or a pool without a name fails the whole list, and since joining comes last, no
    // partial list reaches the buffer.
    if (!spaces[i]) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
    auto name = PoolName(form, *spaces[i]);
    if (!name) return -1;
    names.push_back(std::move(*name));
  }
  return orva::CopyOut(buffer, size, Joined(names));
}
CATCH_NO_MEMORY(-1)

int VolumeNameGetByPath(Form form, const char* volumePath, char* buffer, std::size_t size) try {
  if (!ArgumentsGiven(volumePath != nullptr, buffer, size)) return -1;
  const auto name = VolumeName(form, volumePath);
  return name ? orva::CopyOut(buffer, size, *name) : -1;
}
CATCH_NO_MEMORY(-1)

int VolumeNameGet(Form form, const SpaceInfo* space, char* buffer, std::size_t size) {
  if (!ArgumentsGiven(space != nullptr, buffer, size)) return -1;
  return VolumeNameGetByPath(form, space->szReference, buffer, size);
}

int CacheNameGet(Form form, const SpaceInfo* space, char* buffer, std::size_t size) try {
  if (!ArgumentsGiven(space != nullptr, buffer, size)) return -1;
  // The type is tested before the ID is asked for, so another kind of space gives a bad-parameter
  // error and not a failed lookup.
  if (space->type != SPACE_TYPE_SSD_CACHE) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invalid space type: %d, path: %s", static_cast<int>(space->type),
                     space->szPath);
  }
  char id[kIdRoom] = "";
  if (ORVASpaceSsdCacheIdGet(space, id, sizeof(id)) < 0) return FAIL("Failed to get cache ID: [%s]", space->szPath);
  return orva::CopyOut(buffer, size, orva::Format("%s %s", WordOf(form, Word::kCache), id));
}
CATCH_NO_MEMORY(-1)

int DriveNameGet(Form form, const char* disk, char* buffer, std::size_t size) try {
  if (!ArgumentsGiven(disk != nullptr, buffer, size)) return -1;
  const auto name = DriveName(form, disk);
  return name ? orva::CopyOut(buffer, size, *name) : -1;
}
CATCH_NO_MEMORY(-1)

int DriveNameListGet(Form form, const OLIBCSzList* disks, char* buffer, std::size_t size) try {
  if (!ArgumentsGiven(disks != nullptr, buffer, size)) return -1;
  std::vector<std::string> names;
  for (int i = 0; i < disks->count; ++i) {
    // An entry that cannot be read is treated like a drive without a name: either one fails the
    // whole list. The log gets an empty string then, as a null pointer must not reach the format.
    const char* disk = OLIBCSzListGet(disks, i);
    auto name = disk ? DriveName(form, disk) : std::nullopt;
    if (!name) return FAIL("Failed to get drive name: [%s]", disk ? disk : "");
    names.push_back(std::move(*name));
  }
  return orva::CopyOut(buffer, size, Joined(names));
}
CATCH_NO_MEMORY(-1)

}  // namespace

// The exported functions from here on come in pairs that differ only in the form they pass.
// Argument checks and error codes live in the shared getters, so a change there affects both
// languages.
int ORVASpaceL10nPoolNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  return PoolNameGet(Form::kL10n, pSpace, szBuffer, cbBuffer);
}
int ORVASpaceEnPoolNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  return PoolNameGet(Form::kEnglish, pSpace, szBuffer, cbBuffer);
}

// The caller passes an array of pointers together with its length; the array itself and each entry
// are checked for null.
int ORVASpaceL10nPoolNameListGet(const SpaceInfo* const* rgSpaces, int count, char* szBuffer, size_t cbBuffer) {
  return PoolNameListGet(Form::kL10n, rgSpaces, count, szBuffer, cbBuffer);
}
int ORVASpaceEnPoolNameListGet(const SpaceInfo* const* rgSpaces, int count, char* szBuffer, size_t cbBuffer) {
  return PoolNameListGet(Form::kEnglish, rgSpaces, count, szBuffer, cbBuffer);
}

int ORVASpaceL10nVolumeNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  return VolumeNameGet(Form::kL10n, pSpace, szBuffer, cbBuffer);
}
int ORVASpaceEnVolumeNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  return VolumeNameGet(Form::kEnglish, pSpace, szBuffer, cbBuffer);
}

// For callers that have a volume path but no space at hand.
int ORVASpaceL10nVolumeNameGetByPath(const char* szVolumePath, char* szBuffer, size_t cbBuffer) {
  return VolumeNameGetByPath(Form::kL10n, szVolumePath, szBuffer, cbBuffer);
}
int ORVASpaceEnVolumeNameGetByPath(const char* szVolumePath, char* szBuffer, size_t cbBuffer) {
  return VolumeNameGetByPath(Form::kEnglish, szVolumePath, szBuffer, cbBuffer);
}

int ORVASpaceL10nCacheNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  return CacheNameGet(Form::kL10n, pSpace, szBuffer, cbBuffer);
}
int ORVASpaceEnCacheNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) {
  return CacheNameGet(Form::kEnglish, pSpace, szBuffer, cbBuffer);
}

int ORVASpaceL10nDriveNameGet(const char* szDisk, char* szBuffer, size_t cbBuffer) {
  return DriveNameGet(Form::kL10n, szDisk, szBuffer, cbBuffer);
}
int ORVASpaceEnDriveNameGet(const char* szDisk, char* szBuffer, size_t cbBuffer) {
  return DriveNameGet(Form::kEnglish, szDisk, szBuffer, cbBuffer);
}

// Names follow the order of the disk list, and duplicates are kept.
int ORVASpaceL10nDriveNameListGet(const OLIBCSzList* pDisks, char* szBuffer, size_t cbBuffer) {
  return DriveNameListGet(Form::kL10n, pDisks, szBuffer, cbBuffer);
}
int ORVASpaceEnDriveNameListGet(const OLIBCSzList* pDisks, char* szBuffer, size_t cbBuffer) {
  return DriveNameListGet(Form::kEnglish, pDisks, szBuffer, cbBuffer);
}

// For callers that know the number but have no device path. The number is not checked against a
// real disk. It is a plain integer that cannot be missing, hence the constant true for the
// subject.
int ORVASpaceL10nInternalDriveNameGetByID(int number, char* szBuffer, size_t cbBuffer) try {
  if (!ArgumentsGiven(true, szBuffer, cbBuffer)) return -1;
  return orva::CopyOut(szBuffer, cbBuffer, InternalDriveName(Form::kL10n, number));
}
CATCH_NO_MEMORY(-1)

int ORVASpaceL10nEboxDriveNameGetByID(int number, const char* szUnitName, char* szBuffer, size_t cbBuffer) try {
  // The unit name has to be checked here, because it turns into a string view below, which must
  // not be built from a null pointer.
  if (!ArgumentsGiven(szUnitName != nullptr, szBuffer, cbBuffer)) return -1;
  return orva::CopyOut(szBuffer, cbBuffer, DriveInUnitName(Form::kL10n, number, szUnitName));
}
CATCH_NO_MEMORY(-1)

int ORVASpaceL10nCacheDriveNameGetByID(int number, int subNumber, char* szBuffer, size_t cbBuffer) try {
  if (!ArgumentsGiven(true, szBuffer, cbBuffer)) return -1;
  // A negative sub-number means the position in the slot is unknown. Number 2 with sub-number 1
  // gives "1-2" after the cache word, and with sub-number 0 just "2".
  return orva::CopyOut(szBuffer, cbBuffer, CacheSlotName(Form::kL10n, number, subNumber));
}
CATCH_NO_MEMORY(-1)
