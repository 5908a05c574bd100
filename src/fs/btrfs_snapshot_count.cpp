// The snapshot count of btrfs volumes: the read-only snapshots in a volume's snapshot folders, stored in the volume
// root's attribute "user.snapcount" and recounted from the btrfs listing when it is missing, and the maximum that
// the total over all mounted btrfs volumes may reach.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "fs/btrfs_bookkeeping.h"
#include "fs/btrfs_subvolume.h"

const char* const _gWhiteList[BTRFS_SNAPSHOT_FOLDERS] = {"@sharesnap", "@iSCSI/Snapshot"};

namespace {

using orva::Owned;
using orva::btrfs::BtrfsVolumeOf;
using orva::btrfs::VolumeLock;

constexpr const char* kMaximumKey = "max_btrfs_snapshots";
constexpr std::size_t kMaximumRoom = 64;
constexpr unsigned long kDefaultMaximum = 65536;
constexpr int kDecimal = 10;

constexpr const char* kCountAttribute = "user.snapcount";
// The stored value: the count as decimal text, zero-padded to this many bytes.
constexpr std::size_t kCountValueSize = 1024;
constexpr const char* kCountLockFolder = "btrfs_snapcount_lock";

constexpr int kSnapshotsOnly = BTRFS_LIST_SUBVOL_SNAPSHOT | BTRFS_LIST_SUBVOL_READ_ONLY;

// Where a count came from, as the answers of BtrfsVolSnapCountCalc tell it.
constexpr int kFromStoredValue = 0;
constexpr int kRecounted = 1;

// How the sync of volumes reads each count.
constexpr int kStoredWhenPresent = 0;
constexpr int kAlwaysRecount = 1;

constexpr int kAllLocations = 0;

// "<volume>/<folder>" of each snapshot folder that exists as a folder; nothing when one cannot be examined.
std::optional<std::vector<std::string>> BtrfsSnapWhitePathListFill(const std::string& volume) {
  std::vector<std::string> folders;
  for (const char* folder : _gWhiteList) {
    std::string path = orva::PathIn(volume, folder);
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      LOG(LOG_ERR, "Failed to examine [%s]: %m", path.c_str());
      return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) folders.push_back(std::move(path));
  }
  return folders;
}

// The count that the attribute holds, when it holds a count.
std::optional<int> StoredCount(const std::string& volume) {
  char value[kCountValueSize + 1] = {};
  const ssize_t size = ::getxattr(volume.c_str(), kCountAttribute, value, kCountValueSize);
  if (size <= 0) return std::nullopt;
  const auto count = orva::ParseInt(value);
  if (!count || *count < 0 || *count > INT_MAX) return std::nullopt;
  return static_cast<int>(*count);
}

std::optional<int> Recount(const std::string& volume) {
  const auto folders = BtrfsSnapWhitePathListFill(volume);
  if (!folders) {
    LOG(LOG_ERR, "Failed to get paths in the white list under volume(%s)", volume.c_str());
    LOG(LOG_ERR, "Failed to list whilte subvol in %s", volume.c_str());
    return std::nullopt;
  }
  Owned<OLIBCSzList> snapshots(OLIBCSzListAlloc(0));
  if (!snapshots) throw std::bad_alloc();
  for (const std::string& folder : *folders) {
    if (ORVABtrfsListSubvolEx(volume.c_str(), folder.c_str(), kSnapshotsOnly, snapshots.get()) != 0) {
      LOG(LOG_ERR, "Failed to list btrfs subvol in %s", folder.c_str());
      LOG(LOG_ERR, "Failed to list whilte subvol in %s", volume.c_str());
      return std::nullopt;
    }
  }
  return snapshots->count;
}

// The count of a volume into *count: kFromStoredValue, kRecounted (always when recount is nonzero), or -1.
int BtrfsVolSnapCountCalc(const std::string& volume, int* count, int recount) {
  if (!count) return BTRFS_BAD_ARGUMENT("NULL != pCount");
  *count = 0;
  if (!recount) {
    if (const auto stored = StoredCount(volume)) {
      *count = *stored;
      return kFromStoredValue;
    }
  }
  const auto counted = Recount(volume);
  if (!counted) return -1;
  *count = *counted;
  return kRecounted;
}

int BtrfsSnapCountXattrSet(const std::string& volume, int count) {
  if (count < 0) return BTRFS_BAD_ARGUMENT("0 <= count");
  char value[kCountValueSize] = {};
  std::snprintf(value, sizeof value, "%d", count);
  if (::setxattr(volume.c_str(), kCountAttribute, value, sizeof value, 0) != 0) {
    return FAIL("Failed to setxattr on %s, name: %s, value: %s, strerror: %s", volume.c_str(), kCountAttribute, value,
                std::strerror(errno));
  }
  return 0;
}

VolumeLock BtrfsSnapCountLock(const std::string& volume) { return VolumeLock(kCountLockFolder, volume); }

// The count of one volume, stored when it was recounted; -1 on failure. The recount runs outside the lock.
int BtrfsVolSnapCountSyncOne(const std::string& volume, int recount) {
  int count = 0;
  const int source = BtrfsVolSnapCountCalc(volume, &count, recount);
  if (source < 0) return -1;
  if (source == kFromStoredValue) return count;
  const VolumeLock lock = BtrfsSnapCountLock(volume);
  if (!lock.Held()) return FAIL("Failed to get btrfs snapcount lock for [%s]...", volume.c_str());
  if (BtrfsSnapCountXattrSet(volume, count) != 0) {
    return FAIL("Fail to set Btrfs snap count of [%s] to %d...", volume.c_str(), count);
  }
  return count;
}

// The total over the mounted btrfs volumes; a volume whose count cannot be had adds nothing. -1 without a list.
int BtrfsSnapCountSyncAll(int recount) {
  const Owned<VolumeInfo> volumes(ORVAMountVolInfoEnum(kAllLocations, VOLUME_INFO_ENUM_ALL));
  if (!volumes) return -1;
  int total = 0;
  for (const VolumeInfo& volume : orva::Each(volumes.get())) {
    if (!volume.blMounted || volume.fsType != ORVA_FS_BTRFS) continue;
    const int count = BtrfsVolSnapCountSyncOne(volume.szMountPath, recount);
    if (count != -1) total += count;
  }
  return total;
}

}  // namespace

unsigned long ORVABtrfsSnapCountMaximumGet(void) {
  char value[kMaximumRoom] = {};
  if (OLIBCFileGetKeyValue(ORVA_MODEL_DEFAULTS_FILE, kMaximumKey, value, sizeof value, 0) != 1 || !value[0]) {
    return kDefaultMaximum;
  }
  // Read as the C conversion reads it: leading blanks skipped, the leading digits taken, the rest ignored.
  errno = 0;
  const unsigned long maximum = std::strtoul(value, nullptr, kDecimal);
  const int error = errno;
  if (maximum == 0 || maximum == ULONG_MAX) {
    LOG(LOG_WARNING, "Failed to convert [%s] to unsigned long integer, errno:%d", value, error);
    return kDefaultMaximum;
  }
  return maximum;
}

int ORVABtrfsSnapCountGet(void) try { return BtrfsSnapCountSyncAll(kStoredWhenPresent); }
CATCH_NO_MEMORY(-1)

int ORVABtrfsSnapCountSync(void) try { return BtrfsSnapCountSyncAll(kAlwaysRecount); }
CATCH_NO_MEMORY(-1)

int ORVABtrfsSnapCountReachMaxCheck(void) {
  const unsigned long maximum = ORVABtrfsSnapCountMaximumGet();
  const int total = ORVABtrfsSnapCountGet();
  if (total == -1) return FAIL("Failed to get BTRFS snapshot count...");
  if (maximum <= static_cast<unsigned long>(total)) {
    SET_ERROR(OLIBC_ERR_SNAPSHOT_LIMIT);
    return -2;
  }
  return 0;
}

int ORVABtrfsVolSnapCountGet(const char* szPath, int* pCount, int flag) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (!pCount) return BTRFS_BAD_ARGUMENT("NULL != pCount");
  const auto volume = BtrfsVolumeOf(szPath);
  if (!volume) return -1;
  return BtrfsVolSnapCountCalc(*volume, pCount, flag);
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsVolSnapCountUpdate(const char* szPath, int delta) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  const auto volume = BtrfsVolumeOf(szPath);
  if (!volume) return -1;
  const VolumeLock lock = BtrfsSnapCountLock(*volume);
  if (!lock.Held()) return FAIL("Failed to get btrfs snapcount lock for [%s]...", volume->c_str());
  int count = 0;
  const int source = BtrfsVolSnapCountCalc(*volume, &count, kStoredWhenPresent);
  if (source < 0) return -1;
  // A recount already holds the change.
  const long long updated = source == kFromStoredValue ? static_cast<long long>(count) + delta : count;
  if (updated > INT_MAX || BtrfsSnapCountXattrSet(*volume, static_cast<int>(updated)) != 0) {
    return FAIL("Fail to set BtrfsSnapCountSet of [%s] to %lld...", volume->c_str(), updated);
  }
  return static_cast<int>(updated);
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsVolSnapCountSync(const char* szPath) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  const auto volume = BtrfsVolumeOf(szPath);
  if (!volume) return -1;
  return BtrfsVolSnapCountSyncOne(*volume, kAlwaysRecount);
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsSnapWhitePathListGet(const char* szPath, OLIBCSzList* pslList) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (!pslList) return BTRFS_BAD_ARGUMENT("NULL != pslList");
  const auto volume = BtrfsVolumeOf(szPath);
  if (!volume) return -1;
  const auto folders = BtrfsSnapWhitePathListFill(*volume);
  if (!folders) return FAIL("Failed to get paths in the white list under volume(%s)", volume->c_str());
  for (const std::string& folder : *folders) {
    if (OLIBCSzListPush(&pslList, folder.c_str()) < 0) throw std::bad_alloc();
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
