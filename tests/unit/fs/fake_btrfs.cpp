/*
 * Plays the btrfs layer and the volume table on ordinary directories, where an extended attribute
 * turns a directory into a subvolume. Mark writes that attribute and SubvolumeAt reads it back,
 * and listing, deleting, flag changes and rename all decide by it, so a subvolume's state stays
 * with its directory when it moves. gBtrfs holds the rest: the volumes, the failures a test asks
 * for and a record of calls. It outlives a single test, so ResetBtrfs has to run before a test
 * that needs a fresh start.
 */
#include "unit/fs/fake_btrfs.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/btrfs.h>
#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/process.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_snapshot.h>

#include "base/text.h"
#include "fs/btrfs_subvolume_flags.h"

namespace fs = std::filesystem;

namespace {

// The value is three words, such as "u1 ro snapshot" or "u1 rw plain". The file system below must
// accept user attributes.
constexpr const char* kMarker = "user.test.subvol";
constexpr const char* kCountAttribute = "user.snapcount";

orva::test::FakeBtrfs gBtrfs;

struct Subvolume {
  std::string uuid;
  bool readOnly = false;
  bool snapshot = false;
};

// The link itself is asked, not its target, so a symlink to a subvolume is none; callers that want
// links followed pass the path through Real first. Each failure, including an empty path or a
// value over 255 bytes, reads as "no subvolume".
std::optional<Subvolume> SubvolumeAt(const std::string& path) {
  char value[256] = {};
  if (::lgetxattr(path.c_str(), kMarker, value, sizeof value - 1) <= 0) return std::nullopt;
  const auto words = orva::Fields(value);
  if (words.size() != 3) return std::nullopt;
  return Subvolume{words[0], words[1] == "ro", words[2] == "snapshot"};
}

// The UUID must be a single word, or the value no longer splits into three and the subvolume
// vanishes for SubvolumeAt. Marking again replaces the old value.
void Mark(const std::string& path, const Subvolume& subvolume) {
  const std::string value =
      subvolume.uuid + (subvolume.readOnly ? " ro " : " rw ") + (subvolume.snapshot ? "snapshot" : "plain");
  if (::setxattr(path.c_str(), kMarker, value.data(), value.size(), 0) != 0) std::abort();
}

const orva::test::FakeVolume* VolumeHolding(const std::string& path) {
  for (const auto& volume : gBtrfs.volumes) {
    // The added slash keeps "/volume10/x" from matching "/volume1".
    if (path == volume.mountPath || path.starts_with(volume.mountPath + "/")) return &volume;
  }
  return nullptr;
}

VolumeInfo RecordOf(const orva::test::FakeVolume& volume) {
  VolumeInfo record{};
  record.location = VOLUME_LOCATION_INTERNAL;
  record.fsType = volume.fsType;
  orva::CopyText(record.szMountPath, volume.mountPath);
  record.blMounted = volume.mounted ? 1 : 0;
  return record;
}

// Walking backwards and putting each record in front keeps the order of gBtrfs.volumes: for a, b
// the list is first b, then a before b. The caller owns the records and frees them with
// ORVAMountVolInfoFree. A null result may also mean no volumes; only the failure sets an error
// code.
VolumeInfo* ListOf(bool mountedOnly) {
  if (gBtrfs.enumFails) {
    OLIBCErrSetEx(OLIBC_ERR_READ, __FILE_NAME__, __LINE__);
    return nullptr;
  }
  VolumeInfo* head = nullptr;
  for (auto it = gBtrfs.volumes.rbegin(); it != gBtrfs.volumes.rend(); ++it) {
    if (mountedOnly && !it->mounted) continue;
    auto* record = static_cast<VolumeInfo*>(std::malloc(sizeof(VolumeInfo)));
    *record = RecordOf(*it);
    record->pNext = head;
    head = record;
  }
  return head;
}

int Failed(int code) {
  OLIBCErrSetEx(code, __FILE_NAME__, __LINE__);
  return -1;
}

// A path that does not exist gives an empty string, which SubvolumeAt then reads as no subvolume.
std::string Real(const char* path) {
  std::error_code error;
  const auto real = fs::canonical(path, error);
  return error ? std::string() : real.string();
}

template <typename Function>
Function Next(const char* name) {
  // Finds the next definition of the name after this one in the search order. A plain call by name
  // would come back to the replacement and recurse.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace orva::test {

FakeBtrfs& Btrfs() { return gBtrfs; }

// Both halves of the state go: gBtrfs in memory, and the markers and stored count, which vanish
// with the directories that carry them.
void ResetBtrfs() {
  gBtrfs = FakeBtrfs{};
  gBtrfs.volumes = {{"/volume1"}};
  fs::remove_all("/volume1");
  fs::create_directories("/volume1");
}

void MakeSubvolume(const std::string& path, const std::string& uuid, bool readOnly, bool snapshot) {
  fs::create_directories(path);
  Mark(path, {uuid, readOnly, snapshot});
}

bool IsFakeSubvolume(const std::string& path) { return SubvolumeAt(path).has_value(); }
bool IsFakeReadOnly(const std::string& path) {
  const auto subvolume = SubvolumeAt(path);
  return subvolume && subvolume->readOnly;
}

std::string StoredCountValue(const std::string& volume) {
  std::string value(2048, '\0');
  const ssize_t size = ::getxattr(volume.c_str(), kCountAttribute, value.data(), value.size());
  // "(none)" tells a missing attribute from an empty one; a value over 2048 bytes reads as
  // "(none)" too.
  if (size < 0) return "(none)";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

void StoreCountValue(const std::string& volume, const std::string& value) {
  if (::setxattr(volume.c_str(), kCountAttribute, value.data(), value.size(), 0) != 0) std::abort();
}

}  // namespace orva::test

// The platform's volume records.
int ORVAMountVolInfoGet(const char* path, VolumeInfo* info) {
  if (!path || !info) return Failed(OLIBC_ERR_BAD_PARAMETER);
  const auto* volume = VolumeHolding(path);
  if (!volume) return Failed(OLIBC_ERR_NOT_FOUND);
  *info = RecordOf(*volume);
  return 0;
}
// Unmounted volumes are listed as well, and kind is recorded without narrowing the list.
VolumeInfo* ORVAMountVolInfoEnum(int, int kind) {
  gBtrfs.enumKinds.push_back(kind);
  return ListOf(false);
}
VolumeInfo* ORVAMountVolAllEnum(int locationMask, int mountedOnly, int flags) {
  gBtrfs.allEnums.push_back({locationMask, mountedOnly, flags});
  return ListOf(mountedOnly != 0);
}
void ORVAMountVolInfoFree(VolumeInfo* list) {
  while (list) {
    VolumeInfo* next = list->pNext;
    std::free(list);
    list = next;
  }
}

// The subvolume functions of the btrfs layer.
int ORVABtrfsIsSubVol(const char* szPath) {
  struct stat status{};
  // -1 means the path cannot be examined, 0 that it exists but is no subvolume. Both stat and Real
  // follow links, so a link to a subvolume answers 1.
  if (!szPath || ::stat(szPath, &status) != 0) return -1;
  return S_ISDIR(status.st_mode) && SubvolumeAt(Real(szPath)) ? 1 : 0;
}

int ORVABtrfsSubvolReadOnlyAttrGet(const char* szPath, int* pFlag) {
  const auto subvolume = SubvolumeAt(Real(szPath));
  if (!subvolume) return Failed(OLIBC_ERR_REGISTRY);
  *pFlag = subvolume->readOnly ? 1 : 0;
  return 0;
}

int ORVABtrfsSubvolUuidGet(const char* szPath, char* szBuffer, size_t cbBuffer) {
  const auto subvolume = SubvolumeAt(Real(szPath));
  if (!subvolume) return Failed(OLIBC_ERR_NOT_SUPPORTED);
  return orva::CopyText(szBuffer, cbBuffer, subvolume->uuid) ? 0 : Failed(OLIBC_ERR_NO_SPACE_LEFT);
}

int ORVABtrfsListSubvolEx(const char* szPath, const char* szFilter, int mask, OLIBCSzList* pslList) {
  // Counted ahead of the failure switch, so failed listings count too.
  ++gBtrfs.listings;
  if (gBtrfs.listFails) return Failed(OLIBC_ERR_REGISTRY);
  if (mask & BTRFS_LIST_SUBVOL_DELETED) {
    // The pending deletes are listed by UUID only: "btrfs subvolume list -d -u".
    if (mask != (BTRFS_LIST_SUBVOL_DELETED | BTRFS_LIST_SUBVOL_UUID)) return Failed(OLIBC_ERR_BAD_PARAMETER);
    for (const auto& uuid : gBtrfs.pendingDeleted) OLIBCSzListPush(&pslList, uuid.c_str());
    return 0;
  }
  const auto* volume = VolumeHolding(szPath);
  if (!volume) return Failed(OLIBC_ERR_NOT_VOLUME_ROOT);
  std::vector<std::string> found;
  // The iterator does not yield the mount path itself, so a marked volume root is not listed. Its
  // order is unspecified, hence the sort below, which puts "/volume1/a" ahead of "/volume1/a/b".
  for (const auto& entry : fs::recursive_directory_iterator(volume->mountPath)) {
    if (!entry.is_directory() || entry.is_symlink()) continue;
    const auto subvolume = SubvolumeAt(entry.path().string());
    if (!subvolume) continue;
    // The conditions add up: with both bits set, only read-only snapshots remain. The filter is a
    // substring of the full path, so a parent folder's name can match it too.
    if ((mask & BTRFS_LIST_SUBVOL_READ_ONLY) && !subvolume->readOnly) continue;
    if ((mask & BTRFS_LIST_SUBVOL_SNAPSHOT) && !subvolume->snapshot) continue;
    if (szFilter && entry.path().string().find(szFilter) == std::string::npos) continue;
    found.push_back(entry.path().string());
  }
  // btrfs lists by id, which is the order of creation: a parent ahead of what it holds.
  std::sort(found.begin(), found.end());
  for (const auto& path : found) OLIBCSzListPush(&pslList, path.c_str());
  return 0;
}

int ORVABtrfsDeleteSubVol(const char* szPath) {
  const std::string real = Real(szPath);
  const auto subvolume = SubvolumeAt(real);
  if (!subvolume) return Failed(OLIBC_ERR_NOT_SUPPORTED);
  if (gBtrfs.undeletable.contains(subvolume->uuid)) return Failed(OLIBC_ERR_REGISTRY);
  for (const auto& entry : fs::recursive_directory_iterator(real)) {
    if (entry.is_directory() && !entry.is_symlink() && SubvolumeAt(entry.path().string())) {
      return Failed(OLIBC_ERR_REGISTRY);  // a subvolume that holds another cannot go first
    }
  }
  fs::remove_all(real);
  gBtrfs.deleted.push_back(real);
  // The read-only state comes from the copy read before the directory was removed. VolumeHolding
  // compares text only, so it still works now, but the path must lie in a listed volume.
  if (subvolume->readOnly) ORVABtrfsVolSnapCountUpdate(VolumeHolding(real)->mountPath.c_str(), -1);
  return 0;
}

// "/sbin/btrfs subvolume delete <path>...": removes each path it may; fails when one stays.
int OLIBCExecv(const char* path, char* const argv[]) {
  std::vector<std::string> words;
  for (char* const* word = argv; *word; ++word) words.emplace_back(*word);
  if (std::string(path) != "/sbin/btrfs") return Next<decltype(&OLIBCExecv)>("OLIBCExecv")(path, argv);
  gBtrfs.deleteRuns.push_back(orva::Join(words, ' '));
  int status = 0;
  // Skips the program, "subvolume" and "delete". A refused path does not stop the rest: for a,
  // fixed, b both a and b go and the status is 1. Unlike ORVABtrfsDeleteSubVol, this neither looks
  // for nested subvolumes nor adds to gBtrfs.deleted.
  for (std::size_t i = 3; i < words.size(); ++i) {
    const auto subvolume = SubvolumeAt(words[i]);
    if (!subvolume || gBtrfs.undeletable.contains(subvolume->uuid)) {
      status = 1;
      continue;
    }
    fs::remove_all(words[i]);
  }
  return status;
}

// The flag word of the btrfs layer.
namespace orva::btrfs {
int SubvolFlagsGet(const char* path, uint64_t* flags) {
  const auto subvolume = SubvolumeAt(Real(path));
  if (!subvolume) return Failed(OLIBC_ERR_REGISTRY);
  *flags = subvolume->readOnly ? OLIBC_BTRFS_SUBVOL_READ_ONLY : 0;
  return 0;
}
int SubvolFlagsSet(const char* path, uint64_t flags) {
  auto subvolume = SubvolumeAt(Real(path));
  if (!subvolume) return Failed(OLIBC_ERR_REGISTRY);
  if (gBtrfs.flagsFixed.contains(subvolume->uuid)) {
    errno = EPERM;
    return Failed(OLIBC_ERR_REGISTRY);
  }
  // Only the read-only bit is kept; other bits passed in are dropped and do not come back from
  // SubvolFlagsGet.
  subvolume->readOnly = (flags & OLIBC_BTRFS_SUBVOL_READ_ONLY) != 0;
  Mark(Real(path), *subvolume);
  return 0;
}
}  // namespace orva::btrfs

// btrfs refuses to move a read-only subvolume into another folder.
extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  // A null source becomes an empty path, which is no subvolume, so it goes on to the real
  // function.
  if (const auto subvolume = SubvolumeAt(from ? from : "")) {
    if (gBtrfs.unmovable.contains(subvolume->uuid)) {
      errno = EBUSY;
      return -1;
    }
    // The parents are compared as text: "/volume1/a" to "/volume1/b" passes, while "/volume1/a" to
    // "/volume1/x/a" fails with EROFS until the subvolume is made writable.
    if (subvolume->readOnly && fs::path(from).parent_path() != fs::path(to).parent_path()) {
      errno = EROFS;
      return -1;
    }
  }
  return next(from, to);
}
