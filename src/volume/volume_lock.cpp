// The volume-available lock: a storage-lock semaphore per volume, held by an unmount while the volume is out of use.
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/volume.h>
#include <orva/storage/lock.h>
#include <orva/storage/volume.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "util/lock_semaphore.h"

// The suffix is shared with the other programs that take the same lock.
const VolumeLockFile rgVolumeLockFile[] = {
    {VOLUME_LOCK_AVAILABLE, ".available.lock"},
    {0, nullptr},
};

namespace {

// Room of a lock file name, terminating zero included. A longer name is refused rather than cut, so that two
// volumes never share a lock.
constexpr int kLockFileRoom = 256;

const VolumeLockFile* RowOf(uint32_t type) {
  for (const VolumeLockFile* row = rgVolumeLockFile; row->suffix; ++row) {
    if (row->type == type) return row;
  }
  return nullptr;
}

}  // namespace

int ORVAStgCoreVolumeLockFileGet(uint32_t type, const char* szMountPath, char* szBuffer, int size) try {
  if (!szMountPath || !szBuffer || size <= 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const VolumeLockFile* row = RowOf(type);
  if (!row) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const std::string name = std::string(orva::kLockDirectory) + szMountPath + row->suffix;
  if (name.size() >= static_cast<std::size_t>(kLockFileRoom)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "lock file of [%s] is too long", szMountPath);
  }
  return orva::CopyOut(szBuffer, static_cast<std::size_t>(size), name);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreVolumeLock(uint32_t type, int timeout, const char* szMountPath) {
  orva::PrepareLockDirectory();
  char lockFile[kLockFileRoom];
  if (ORVAStgCoreVolumeLockFileGet(type, szMountPath, lockFile, sizeof lockFile) < 0) {
    return FAIL("Bad parameters " ERRSLOT_FMT, ERRSLOT);
  }

  VolumeInfo volume{};
  if (ORVAMountVolInfoGet(szMountPath, &volume) < 0) {
    return FAIL("Failed to get volume info %s" ERRSLOT_FMT, szMountPath, ERRSLOT);
  }
  if (!volume.blMounted) {
    return FAIL_WITH(OLIBC_ERR_NOT_MOUNTED, "Unable to acquire lock since volume not mounted [%s]", szMountPath);
  }

  const int semaphore = orva::OpenLockSemaphore(lockFile);
  if (semaphore < 0) return -1;
  if (orva::TakeLockSemaphore(semaphore, timeout) < 0) return -1;
  return semaphore;
}

void ORVAStgCoreVolumeUnLock(int semId) { ORVASpaceUnLock(semId); }

int ORVAStgCoreVolumeLockDel(const char* szMountPath) {
  if (!szMountPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  char lockFile[kLockFileRoom];
  if (ORVAStgCoreVolumeLockFileGet(VOLUME_LOCK_AVAILABLE, szMountPath, lockFile, sizeof lockFile) < 0) {
    return FAIL("Unable to get lock volume file [%s]" ERRSLOT_FMT, szMountPath, ERRSLOT);
  }
  return ORVASpaceLockDel(lockFile);
}
