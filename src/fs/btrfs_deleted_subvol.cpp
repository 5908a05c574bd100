// Subvolumes that cannot be deleted at once: moved aside into "<volume>/@deleted_subvol" under a fresh name and
// deleted by a later clean-up pass over all mounted btrfs volumes.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/btrfs.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/error_slot.h"
#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "fs/btrfs_bookkeeping.h"
#include "fs/btrfs_command.h"
#include "fs/btrfs_subvolume.h"
#include "fs/btrfs_subvolume_flags.h"
#include "util/sz_list.h"

namespace {

using orva::Owned;
using orva::btrfs::kBtrfsTool;
using orva::btrfs::RealPathOf;

constexpr const char* kDeletedFolder = "@deleted_subvol";
constexpr mode_t kDeletedFolderMode = 0777;
// The fresh name of a subvolume moved aside is that of a temporary file made from this pattern.
constexpr const char* kFreshName = "XXXXXX";
// The longest path of a name in a folder.
constexpr std::size_t kPathMax = 1023;
constexpr int kOneSnapshot = 1;
constexpr int kAllLocations = 0;
constexpr int kMountedOnly = 1;
constexpr int kNoFlags = 0;

bool IsSubvolume(const std::string& path) { return ORVABtrfsIsSubVol(path.c_str()) == 1; }

bool Below(const std::string& path, const std::string& folder) {
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  return path.size() > prefix.size() && path.starts_with(prefix);
}

// The read-only flag as the subvolume's flag word holds it; false when the word cannot be read (a read-only
// subvolume then fails its rename).
struct Flags {
  uint64_t word = 0;
  bool readOnly = false;
};
Flags FlagsOf(const std::string& path) {
  Flags flags;
  if (orva::btrfs::SubvolFlagsGet(path.c_str(), &flags.word) != 0) {
    LOG(LOG_WARNING, "Failed to get subvolume flags of [%s]", path.c_str());
    return {};
  }
  flags.readOnly = (flags.word & OLIBC_BTRFS_SUBVOL_READ_ONLY) != 0;
  return flags;
}

void LowerCount(const std::string& volumePath) {
  if (ORVABtrfsVolSnapCountUpdate(volumePath.c_str(), -kOneSnapshot) < 0) {
    LOG(LOG_WARNING, "Failed to decrease BTRFS snap-count over the path [%s]...", volumePath.c_str());
  }
}

// The subvolumes in a volume's deleted-subvolume folder, children ahead of their parents, so that a nested subvolume
// goes before the one that holds it.
std::optional<std::vector<std::string>> MovedAside(const std::string& volume, const std::string& folder) {
  Owned<OLIBCSzList> listed(OLIBCSzListAlloc(0));
  if (!listed) throw std::bad_alloc();
  if (ORVABtrfsListSubvolEx(volume.c_str(), folder.c_str(), BTRFS_LIST_SUBVOL_ALL, listed.get()) != 0) {
    return std::nullopt;
  }
  std::vector<std::string> inside;
  // The listing's filter matches anywhere in a path; only what lies in the folder itself is deleted.
  for (std::string& path : orva::ItemsOf(listed.get())) {
    if (Below(path, folder)) inside.push_back(std::move(path));
  }
  std::ranges::sort(inside, std::greater<>());
  return inside;
}

void BtrfsDeletedSubvolDirClean(VolumeInfo* volumes) {
  for (const VolumeInfo& volume : orva::Each(volumes)) {
    if (!volume.blMounted || volume.fsType != ORVA_FS_BTRFS) continue;
    const std::string folder = orva::PathIn(volume.szMountPath, kDeletedFolder);
    struct stat status{};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    const auto subvolumes = MovedAside(volume.szMountPath, folder);
    if (!subvolumes) {
      LOG(LOG_ERR, "Failed to list btrfs subvol in %s", folder.c_str());
      continue;
    }
    for (const std::string& subvolume : *subvolumes) {
      if (ORVABtrfsDeleteSubVol(subvolume.c_str()) != 0) {
        LOG(LOG_DEBUG, "Failed to delete subvolume %s", subvolume.c_str());
      }
    }
  }
}

int CleanAfter(int result) {
  ORVABtrfsDeletedSubvolClean();
  return result;
}

// "/sbin/btrfs subvolume delete" with every path; true when it succeeded.
bool DeleteAtOnce(const std::vector<std::string>& paths) {
  std::vector<std::string> words{kBtrfsTool, "subvolume", "delete"};
  words.insert(words.end(), paths.begin(), paths.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return OLIBCExecv(kBtrfsTool, argv.data()) == 0;
}

struct Collected {
  std::string path;
  bool readOnly = false;
};

// The real paths of the names that lie strictly below the folder and are subvolume roots, each once.
std::vector<Collected> CollectSubvolumes(const char* folder, const OLIBCSzList& names) {
  std::vector<Collected> collected;
  const auto realFolder = RealPathOf(folder);
  if (!realFolder) return collected;
  for (const std::string& name : orva::ItemsOf(&names)) {
    const std::string path = orva::Format("%s/%s", folder, name.c_str());
    if (path.size() > kPathMax) {
      LOG(LOG_ERR, "Path of [%s] in [%s] is too long", name.c_str(), folder);
      continue;
    }
    const auto real = RealPathOf(path.c_str());
    if (!real) continue;
    if (!Below(*real, *realFolder)) {
      LOG(LOG_ERR, "[%s] does not lie in [%s]", path.c_str(), realFolder->c_str());
      continue;
    }
    if (!IsSubvolume(*real)) continue;
    if (std::ranges::any_of(collected, [&](const Collected& c) { return c.path == *real; })) continue;
    int readOnly = 0;
    if (ORVABtrfsSubvolReadOnlyAttrGet(real->c_str(), &readOnly) != 0) {
      LOG(LOG_WARNING, "Failed to get read-only flag of subvol [%s]", real->c_str());
    }
    collected.push_back({*real, readOnly != 0});
  }
  return collected;
}

}  // namespace

int ORVABtrfsMarkSubvolDeleted(const char* szPath, char* szBuffer, size_t cbBuffer) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (szBuffer && cbBuffer < 1) return BTRFS_BAD_ARGUMENT("0 < cbBuffer");
  const auto real = RealPathOf(szPath);
  if (!real) return -1;
  if (!IsSubvolume(*real)) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "[%s] is not a btrfs subvolume", real->c_str());
  const auto volume = orva::btrfs::VolumeOfPath(real->c_str());
  if (!volume) return FAIL("No volume info, given path: %s...", real->c_str());
  const std::string folder = orva::PathIn(*volume, kDeletedFolder);
  if (*real == folder || Below(*real, folder)) {
    return FAIL_WITH(OLIBC_ERR_INVALID_PATH, "[%s] is already in [%s]", real->c_str(), folder.c_str());
  }
  if (!orva::MakeDirectory(folder, kDeletedFolderMode)) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to mkdir [%s], errno=%d", folder.c_str(), errno);
  }

  std::string fresh = orva::PathIn(folder, kFreshName);
  const orva::Fd made(::mkstemp(fresh.data()));
  if (!made) return FAIL("Failed create tmp file [%s] errno:%d", fresh.c_str(), errno);
  if (::unlink(fresh.c_str()) != 0) return FAIL("Failed to remove tmp file [%s], errno:%d", fresh.c_str(), errno);
  if (szBuffer && fresh.size() >= cbBuffer) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "No room for [%s] in a buffer of %zu", fresh.c_str(), cbBuffer);
  }

  // btrfs refuses to move a read-only subvolume into another folder (EROFS), but moves it once writable.
  const Flags flags = FlagsOf(*real);
  if (flags.readOnly && orva::btrfs::SubvolFlagsSet(real->c_str(), flags.word & ~OLIBC_BTRFS_SUBVOL_READ_ONLY) != 0) {
    return FAIL("Failed to mark subvol [%s] as deleted, errno:%d", real->c_str(), errno);
  }
  orva::Guard readOnlyAgain([&] {
    if (flags.readOnly && orva::btrfs::SubvolFlagsSet(real->c_str(), flags.word) != 0) {
      LOG(LOG_ERR, "Failed to make subvol [%s] read-only again", real->c_str());
    }
  });
  if (::rename(real->c_str(), fresh.c_str()) != 0) {
    return FAIL("Failed to mark subvol [%s] as deleted, errno:%d", real->c_str(), errno);
  }
  readOnlyAgain.Dismiss();
  // The subvolume leaves the count now; the clean-up deletes it as a writable one, which lowers nothing.
  if (flags.readOnly) LowerCount(*volume);
  if (szBuffer) orva::CopyText(szBuffer, cbBuffer, fresh);
  return 0;
}
CATCH_NO_MEMORY(-1)

void ORVABtrfsDeletedSubvolClean(void) try {
  // The clean-up pass that ends every fault-tolerant delete leaves the delete's own code in place.
  const orva::KeptErrorSlot callers;
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  const Owned<VolumeInfo> volumes(ORVAMountVolAllEnum(kAllLocations, kMountedOnly, kNoFlags));
  if (!volumes) {
    if (OLIBCErrGet() != OLIBC_ERR_NONE) LOG(LOG_WARNING, "Failed to clean up all deleted subvolumes...");
    return;
  }
  BtrfsDeletedSubvolDirClean(volumes.get());
}
CATCH_NO_MEMORY()

int ORVABtrfsDeleteSubvolFaultTolerant(const char* szPath) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (ORVABtrfsIsSubVol(szPath) != 1) {
    return CleanAfter(FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "[%s] is not a btrfs subvolume", szPath));
  }
  // Either way a read-only subvolume lowers the count once: the delete lowers it, and so does the move aside.
  if (ORVABtrfsDeleteSubVol(szPath) == 0) return CleanAfter(0);
  return CleanAfter(ORVABtrfsMarkSubvolDeleted(szPath, nullptr, 0) == 0 ? 0 : -1);
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsDeleteSubvolListFaultTolerant(const char* szFolder, const OLIBCSzList* pslNames) try {
  if (!szFolder) return BTRFS_BAD_ARGUMENT("NULL != szFolder");
  if (!pslNames) return BTRFS_BAD_ARGUMENT("NULL != pslNames");
  if (pslNames->count == 0) return CleanAfter(0);
  const std::vector<Collected> subvolumes = CollectSubvolumes(szFolder, *pslNames);
  if (subvolumes.empty()) {
    return CleanAfter(FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "No btrfs subvolume to delete in [%s]", szFolder));
  }
  std::vector<std::string> paths;
  paths.reserve(subvolumes.size());
  for (const Collected& subvolume : subvolumes) paths.push_back(subvolume.path);
  const bool deleted = DeleteAtOnce(paths);

  int result = 0;
  for (const Collected& subvolume : subvolumes) {
    // After a failed command, what is still a subvolume is moved aside; what is gone was deleted.
    if (!deleted && IsSubvolume(subvolume.path)) {
      if (ORVABtrfsMarkSubvolDeleted(subvolume.path.c_str(), nullptr, 0) != 0) result = -1;
    } else if (subvolume.readOnly) {
      LowerCount(szFolder);
    }
  }
  return CleanAfter(result);
}
CATCH_NO_MEMORY(-1)
