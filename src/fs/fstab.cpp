// The lines of /etc/fstab that name volumes: "<device> <mount path> <fs name> <options> 0 0", edited only under the
// fstab lock, which the mount and unmount roads share.
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/locks.h>
#include <orva/storage/fs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr const char* kFstab = "/etc/fstab";
constexpr unsigned int kFstabLockTake =
    static_cast<unsigned int>(OLIBC_LOCK_FSTAB) | OLIBC_LOCK_EXCLUSIVE | OLIBC_LOCK_WAIT;
// A mount may wait for a long unmount to finish editing; a removal gives up sooner.
constexpr int kAddWaitSeconds = 50;
constexpr int kRemoveWaitSeconds = 5;
constexpr int kAppend = 0;
constexpr int kNoFlags = 0;
// The field of a line that holds its mount path, counted from 1.
constexpr int kMountPathField = 2;
// The longest line, its line break included.
constexpr std::size_t kLineRoom = 1024;

// Runs an edit of the file under the lock. The edit answers whether it succeeded.
template <class Edit>
int UnderFstabLock(int waitSeconds, Edit edit) {
  if (OLIBCFileLock(kFstabLockTake, waitSeconds) < 0) {
    return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock [%s] " ERRSLOT_FMT, kFstab, ERRSLOT);
  }
  const bool edited = edit();
  if (OLIBCFileUnlock(OLIBC_LOCK_FSTAB) < 0) return FAIL_WITH(OLIBC_ERR_UNLOCK, "Failed to unlock [%s]", kFstab);
  return edited ? 0 : -1;
}

}  // namespace

int ORVAFstabAddWithOpts(const char* szDevice, const char* szMountPath, const char* szFSName,
                         const char* szOptions) try {
  if (!szDevice || !szMountPath || !szFSName) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // An empty options field would shift the two numbers into its place.
  const char* options = szOptions && szOptions[0] ? szOptions : "defaults";
  const std::string line = orva::Format("%s %s %s %s 0 0", szDevice, szMountPath, szFSName, options);
  if (line.size() + 1 > kLineRoom) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "fstab line of [%s] is too long (%zu)", szMountPath, line.size());
  }
  return UnderFstabLock(kAddWaitSeconds, [&] {
    if (OLIBCFileAddLine(kFstab, line.c_str(), kAppend, kNoFlags) == 1) return true;
    REPORT_WITH(OLIBC_ERR_WRITE, "Failed to add [%s] to [%s]", line.c_str(), kFstab);
    return false;
  });
}
CATCH_NO_MEMORY(-1)

int ORVAFstabRemove(const char* szMountPath) {
  if (!szMountPath || !szMountPath[0]) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return UnderFstabLock(kRemoveWaitSeconds, [&] {
    // None found, or no file at all, leaves nothing to remove.
    if (OLIBCFileRemoveLine(kFstab, kMountPathField, szMountPath, kNoFlags) >= 0) return true;
    REPORT_WITH(OLIBC_ERR_WRITE, "Failed to remove [%s] from [%s]", szMountPath, kFstab);
    return false;
  });
}
