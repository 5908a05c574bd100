// The record of deleted subvolumes that btrfs has not cleaned yet, "<volume>/@eaDir/btrfs_deleted_subvol.info": one
// section per source subvolume, named by its UUID, holding "<deleted UUID>=<deleted path>" lines. Reading it drops
// every entry that btrfs no longer lists as deleted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "base/umask_scope.h"
#include "fs/btrfs_bookkeeping.h"
#include "fs/btrfs_subvolume.h"
#include "util/hash_pairs.h"
#include "util/sz_list.h"

namespace {

using orva::Out;
using orva::Owned;
using orva::btrfs::VolumeLock;

constexpr const char* kRecordName = "btrfs_deleted_subvol.info";
constexpr mode_t kRecordMode = 0644;
constexpr const char* kRecordLockFolder = "btrfs_deleted_subvol";
constexpr int kDeletedByUuid = BTRFS_LIST_SUBVOL_DELETED | BTRFS_LIST_SUBVOL_UUID;
// Room for a subvolume's UUID text.
constexpr std::size_t kUuidRoom = 64;
// The platform's default line pattern, key="value".
constexpr const char* kLinePattern = nullptr;

// The volume that a path names, by its name alone.
std::optional<std::string> VolumeNamedBy(const char* path) {
  auto volume = orva::btrfs::VolumeOfPath(path);
  if (!volume) LOG(LOG_ERR, "Failed to parse volume path...");
  return volume;
}

std::string BtrfsDeletedSubvolInfoPathGet(const std::string& volume) {
  return orva::Format("%s/@eaDir/%s", volume.c_str(), kRecordName);
}

// The record file, made empty with its mode when missing, whatever the process's mask; the volume's "@eaDir" is its
// caller's to make.
bool RecordReady(const std::string& record) {
  const orva::UmaskScope mask(orva::kWriteMask);
  const orva::Fd file(::open(record.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kRecordMode));
  if (!file) {
    LOG(LOG_ERR, "Failed to open [%s]: %m", record.c_str());
    return false;
  }
  return true;
}

void KeepMode(const std::string& record) {
  if (::chmod(record.c_str(), kRecordMode) != 0) LOG(LOG_ERR, "Failed to chmod [%s]: %m", record.c_str());
}

std::optional<std::string> UuidOf(const char* path) {
  char uuid[kUuidRoom] = {};
  if (ORVABtrfsSubvolUuidGet(path, uuid, sizeof uuid) != 0) return std::nullopt;
  return std::string(uuid);
}

// Adds the pair to the source's section, made when missing. 0, or -1 logged.
int RecordPair(const std::string& record, const std::string& source, const std::string& deleted, const char* path) {
  Owned<OLIBCSzHash> section;
  const int found = OLIBCFileGetSection(record.c_str(), source.c_str(), Out(section));
  if (found < 0) return FAIL("Failed to get section of [%s]...", source.c_str());
  if (!section) section.reset(OLIBCSzHashAlloc(0));
  OLIBCSzHash* pairs = section.get();
  if (!pairs || OLIBCSzHashSetValue(&pairs, deleted.c_str(), path) != 0) throw std::bad_alloc();
  if (found == 1) {
    if (OLIBCFileSetSection(record.c_str(), source.c_str(), pairs, kLinePattern) != 1) {
      return FAIL("Failed to set file section [%s]...", source.c_str());
    }
  } else if (OLIBCFileAddSection(record.c_str(), source.c_str(), pairs, kLinePattern) != 1) {
    return FAIL("Failed to add file section [%s]...", source.c_str());
  }
  KeepMode(record);
  return 0;
}

// Keeps only the entries that btrfs still lists as deleted; the whole file goes when it lists none. 0, or -1 logged.
int Prune(const std::string& volume, const std::string& record) {
  Owned<OLIBCSzList> listed(OLIBCSzListAlloc(0));
  if (!listed) throw std::bad_alloc();
  if (ORVABtrfsListSubvolEx(volume.c_str(), nullptr, kDeletedByUuid, listed.get()) != 0) {
    return FAIL("Failed to get result of 'btrfs subvol list -d'...");
  }
  if (listed->count == 0) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) return FAIL("Failed to remove [%s]: %m", record.c_str());
    return 0;
  }
  const std::vector<std::string> pending = orva::ItemsOf(listed.get());
  const std::set<std::string> stillDeleted(pending.begin(), pending.end());

  Owned<OLIBCSzList> sections;
  if (OLIBCFileEnumSection(record.c_str(), Out(sections)) < 0) {
    return FAIL("Failed to list the sections of [%s]", record.c_str());
  }
  for (const std::string& source : orva::ItemsOf(sections.get())) {
    Owned<OLIBCSzHash> pairs;
    if (OLIBCFileGetSection(record.c_str(), source.c_str(), Out(pairs)) < 0) {
      return FAIL("Failed to get section of [%s]...", source.c_str());
    }
    Owned<OLIBCSzHash> kept(OLIBCSzHashAlloc(0));
    if (!kept) throw std::bad_alloc();
    OLIBCSzHash* keep = kept.get();
    bool dropped = false;
    orva::ForEachPair(pairs.get(), [&](const char* uuid, const char* path) {
      if (!stillDeleted.contains(uuid)) {
        dropped = true;
      } else if (OLIBCSzHashSetValue(&keep, uuid, path) != 0) {
        throw std::bad_alloc();
      }
    });
    if (OLIBCSzHashCount(keep) == 0) {
      if (OLIBCFileRemoveSection(record.c_str(), source.c_str()) < 0) {
        return FAIL("Failed to remove file section [%s]", source.c_str());
      }
    } else if (dropped) {
      if (OLIBCFileSetSection(record.c_str(), source.c_str(), keep, kLinePattern) != 1) {
        return FAIL("Failed to set file section [%s]...", source.c_str());
      }
      KeepMode(record);
    }
  }
  return 0;
}

}  // namespace

int ORVABtrfsDeletedSubvolAdd(const char* szSource, const char* szDeleted) try {
  if (!szSource) return BTRFS_BAD_ARGUMENT("NULL != szSource");
  if (!szDeleted) return BTRFS_BAD_ARGUMENT("NULL != szDeleted");
  const auto volume = VolumeNamedBy(szDeleted);
  if (!volume) return -1;
  const auto source = UuidOf(szSource);
  if (!source) return FAIL("Failed to get src subvol UUID from path [%s]...", szSource);
  const auto deleted = UuidOf(szDeleted);
  if (!deleted) return FAIL("Failed to get subvol UUID from path [%s]...", szDeleted);

  const std::string record = BtrfsDeletedSubvolInfoPathGet(*volume);
  bool recorded = false;
  if (RecordReady(record)) {
    const VolumeLock lock(kRecordLockFolder, *volume);
    recorded = lock.Held() && RecordPair(record, *source, *deleted, szDeleted) == 0;
  }
  if (!recorded) return FAIL("Failed to add deleted subvol [%s]...", szDeleted);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsDeletedSubvolGet(const char* szSource, OLIBCSzHash* pHash) try {
  if (!szSource) return BTRFS_BAD_ARGUMENT("NULL != szSource");
  if (!pHash) return BTRFS_BAD_ARGUMENT("NULL != pHash");
  if (ORVABtrfsIsSubVol(szSource) != 1) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Invalid btrfs subvol [%s], errno=%s...", szSource, std::strerror(errno));
  }
  const auto volume = VolumeNamedBy(szSource);
  if (!volume) return -1;
  const std::string record = BtrfsDeletedSubvolInfoPathGet(*volume);
  if (!RecordReady(record)) return FAIL("Failed to get deleted subvol file of volume [%s]", volume->c_str());
  const VolumeLock lock(kRecordLockFolder, *volume);
  if (!lock.Held()) return FAIL("Failed to get btrfs deleted subvol lock of volume [%s]...", volume->c_str());

  if (Prune(*volume, record) != 0) return FAIL("Failed to sync deleted subvol file [%s]", record.c_str());
  if (!orva::Exists(record)) return 0;
  const auto source = UuidOf(szSource);
  if (!source) return FAIL("Failed to get src subvol UUID from path [%s]...", szSource);
  OLIBCSzHash* entries = pHash;
  if (OLIBCFileGetSection(record.c_str(), source->c_str(), &entries) < 0) {
    return FAIL("Failed to get section of [%s]...", source->c_str());
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
