// Subvolumes and snapshots: making, testing and deleting them, with the subvolume-type program after a new one and
// the snapshot count kept in step with the read-only ones.
#include "fs/btrfs_subvolume.h"

#include <sys/stat.h>

#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "fs/btrfs_bookkeeping.h"
#include "fs/btrfs_command.h"
#include "fs/btrfs_subvolume_flags.h"

namespace orva::btrfs {

namespace {

// Files the appliance's programs need of a new subvolume are set up by this program, given its path.
constexpr const char* kSubvolumeTypeProgram = "/usr/orva/bin/orvasubvoltype";
constexpr int kOneSnapshot = 1;

// A new subvolume works without what the program adds, so its failure is only told.
void SetSubvolumeType(const char* path) {
  if (OLIBCExec(kSubvolumeTypeProgram, path, nullptr, nullptr, nullptr) != 0) {
    LOG(LOG_WARNING, "Failed to set subvolume type. path: %s", path);
  }
}

}  // namespace

}  // namespace orva::btrfs

using namespace orva::btrfs;

int ORVABtrfsCreateSubVol(const char* szPath) try {
  if (BtrfsCmdPathExec(BTRFS_CMD_SUBVOL_CREATE, szPath) != 0) return -1;
  SetSubvolumeType(szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsIsSubVol(const char* szPath) {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  struct stat status{};
  if (::stat(szPath, &status) != 0) return -1;
  // A type without an id is an answer, not a failure; only the error slot tells them apart, so the caller's code is
  // put back afterwards.
  const int before = OLIBCErrGet();
  const char* const beforeFile = OLIBCErrorGetFile();
  const std::string file = beforeFile ? beforeFile : "";
  const int beforeLine = OLIBCErrorGetLine();
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  const int fsType = ORVAGetFSType(szPath, ORVA_GET_FS_TYPE_ANY_PATH);
  if (fsType < 0 && OLIBCErrGet() != OLIBC_ERR_NONE) return -1;
  OLIBCErrSetEx(before, file.c_str(), beforeLine);
  return IsSubvolumeRoot(status, fsType) ? 1 : 0;
}

int ORVABtrfsDeleteSubVol(const char* szPath) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  const auto real = RealPathOf(szPath);
  if (!real) return -1;
  if (ORVABtrfsIsSubVol(real->c_str()) != 1) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "[%s] is not a btrfs subvolume", real->c_str());
  }
  VolumeInfo volume{};
  if (ORVAMountVolInfoGet(real->c_str(), &volume) != 0) {
    return FAIL("Failed to get mount volume info of path [%s] " ERRSLOT_FMT, real->c_str(), ERRSLOT);
  }
  // A flag that cannot be read counts as writable: the delete goes on and the count is left as it is.
  int readOnly = 0;
  if (ReadOnlyFlagQuietGet(real->c_str(), &readOnly) != 0) {
    LOG(LOG_WARNING, "Failed to get read-only flag of subvol [%s], errno: %m " ERRSLOT_FMT, real->c_str(), ERRSLOT);
  }
  if (BtrfsCmdPathExec(BTRFS_CMD_SUBVOL_DELETE, real->c_str()) != 0) return -1;
  if (readOnly && ORVABtrfsVolSnapCountUpdate(volume.szMountPath, -kOneSnapshot) < 0) {
    LOG(LOG_WARNING, "Failed to decrease BTRFS snap-count over the path [%s] " ERRSLOT_FMT, volume.szMountPath,
        ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsSnapshotTake(const char* szSource, const char* szDestination) try {
  if (BtrfsCmdPathExec(BTRFS_CMD_SNAPSHOT, szSource, szDestination) != 0) return -1;
  SetSubvolumeType(szDestination);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsSnapshotTakeWithUsrQuotaLimit(const char* szOptionPath, const char* szSource,
                                           const char* szDestination) try {
  if (BtrfsCmdPathExec(BTRFS_CMD_SNAPSHOT_QUOTA, szOptionPath, szSource, szDestination) != 0) return -1;
  SetSubvolumeType(szDestination);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsReadOnlySnapshotTake(const char* szSource, const char* szDestination) try {
  if (!szSource) return BTRFS_BAD_ARGUMENT("NULL != szSource");
  if (!szDestination) return BTRFS_BAD_ARGUMENT("NULL != szDestination");
  if (const int limit = ORVABtrfsSnapCountReachMaxCheck(); limit < 0) return limit;
  if (BtrfsCmdPathExec(BTRFS_CMD_SNAPSHOT_READ_ONLY, szSource, szDestination) != 0) return -1;
  if (ORVABtrfsVolSnapCountUpdate(szDestination, kOneSnapshot) < 0) {
    LOG(LOG_WARNING, "Failed to increase BTRFS snap-count over the path [%s] " ERRSLOT_FMT, szDestination, ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
