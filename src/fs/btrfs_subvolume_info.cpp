// What a subvolume tells of itself: its flag word (read-only, hidden) and its information record (UUIDs, the size
// of its quota group).
#include <fcntl.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>

#include <orva/platform/btrfs.h>
#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/btrfs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "fs/btrfs_subvolume.h"
#include "fs/btrfs_subvolume_flags.h"

namespace orva::btrfs {
namespace {

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC;
constexpr const char* kUuidKey = "uuid";
constexpr const char* kReceivedUuidKey = "ruuid";
constexpr const char* kHideKey = "hide";
constexpr const char* kSnapSizeKey = "snap_size";
// Lower-case hexadecimal digits of each dash-separated group of a UUID's text.
constexpr std::array<std::size_t, 5> kUuidGroups{8, 4, 4, 4, 12};
constexpr std::size_t kHexDigitsPerByte = 2;
constexpr int kHashSizeHint = 4;

bool Flagged(uint64_t flags, uint64_t bit) { return (flags & bit) != 0; }

bool AllZero(const uint8_t (&uuid)[OLIBC_BTRFS_UUID_SIZE]) {
  return std::all_of(std::begin(uuid), std::end(uuid), [](uint8_t byte) { return byte == 0; });
}

std::string UuidText(const uint8_t (&uuid)[OLIBC_BTRFS_UUID_SIZE]) {
  std::string text;
  std::size_t byte = 0;
  for (const std::size_t digits : kUuidGroups) {
    if (!text.empty()) text += '-';
    for (std::size_t i = 0; i < digits / kHexDigitsPerByte; ++i) text += Format("%02x", uuid[byte++]);
  }
  return text;
}

// The standard requests move the flag word through a pointer to it.
bool ReadFlags(int fd, uint64_t* flags) { return ::ioctl(fd, BTRFS_IOC_SUBVOL_GETFLAGS, flags) == 0; }
bool WriteFlags(int fd, uint64_t flags) { return ::ioctl(fd, BTRFS_IOC_SUBVOL_SETFLAGS, &flags) == 0; }

// How a failed read of the flag word is told: logged as an error, or left to the caller in the error slot and errno.
enum class Failures { kLogged, kQuiet };

Fd OpenSubvolume(const char* path, Failures failures = Failures::kLogged) {
  Fd subvolume(::open(path, kOpenFlags));
  if (!subvolume) {
    SET_ERROR(OLIBC_ERR_OPEN);
    if (failures == Failures::kLogged) LOG(LOG_ERR, "Failed to open subvolume, path: %s, errno: %m", path);
  }
  return subvolume;
}

int FlagsRead(const char* path, uint64_t* flags, Failures failures) {
  const Fd subvolume = OpenSubvolume(path, failures);
  if (!subvolume) return -1;
  if (!ReadFlags(subvolume.Get(), flags)) {
    SET_ERROR(OLIBC_ERR_REGISTRY);
    if (failures == Failures::kLogged) LOG(LOG_ERR, "Failed to get subvolume flags on %s, errno: %m.", path);
    return -1;
  }
  return 0;
}

// One flag bit into 0 or 1.
int FlagGet(const char* path, int* flag, uint64_t bit) {
  if (!path) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (!flag) return BTRFS_BAD_ARGUMENT("NULL != pFlag");
  uint64_t flags = 0;
  if (SubvolFlagsGet(path, &flags) != 0) {
    return FAIL("Failed to retrieve subvolume information, subvol: %s " ERRSLOT_FMT, path, ERRSLOT);
  }
  *flag = Flagged(flags, bit) ? 1 : 0;
  return 0;
}

void Store(OLIBCSzHash* hash, const char* key, const std::string& value, const char* path) {
  if (OLIBCSzHashSetValue(&hash, key, value.c_str()) != 0) {
    LOG(LOG_ERR, "Failed to set [%s] of subvol (%s) info " ERRSLOT_FMT, key, path, ERRSLOT);
  }
}

// Fills the hash with the keys of the subvolume information hash.
int SubvolInfoGet(const char* path, OLIBCSzHash* hash) {
  if (!path) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (!hash) return BTRFS_BAD_ARGUMENT("NULL != pHash");
  const Fd subvolume(::open(path, kOpenFlags));
  if (!subvolume) return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to open subvol (%s), errno=%m", path);
  OLIBCBtrfsSubvolInfo info{};
  if (OLIBCBtrfsSubvolInfoGet(subvolume.Get(), &info) != 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to get subvol (%s) info, errno=%m", path);
  }
  if (!AllZero(info.uuid)) Store(hash, kUuidKey, UuidText(info.uuid), path);
  if (!AllZero(info.receivedUuid)) Store(hash, kReceivedUuidKey, UuidText(info.receivedUuid), path);
  Store(hash, kHideKey, Flagged(info.flags, OLIBC_BTRFS_SUBVOL_HIDE) ? "true" : "false", path);
  uint64_t bytes = 0;
  if (OLIBCBtrfsSubvolQuotaSizeGet(subvolume.Get(), &bytes) != 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to query qgroup subvol (%s), errno=%m", path);
  }
  Store(hash, kSnapSizeKey, Format("%llu", static_cast<unsigned long long>(bytes)), path);
  return 0;
}

}  // namespace

int SubvolFlagsGet(const char* path, uint64_t* flags) {
  if (!path) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (!flags) return BTRFS_BAD_ARGUMENT("NULL != pFlags");
  return FlagsRead(path, flags, Failures::kLogged);
}

int ReadOnlyFlagQuietGet(const char* path, int* flag) {
  if (!path || !flag) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  uint64_t flags = 0;
  if (FlagsRead(path, &flags, Failures::kQuiet) != 0) return -1;
  *flag = Flagged(flags, OLIBC_BTRFS_SUBVOL_READ_ONLY) ? 1 : 0;
  return 0;
}

int SubvolFlagsSet(const char* path, uint64_t flags) {
  if (!path) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  const Fd subvolume = OpenSubvolume(path);
  if (!subvolume) return -1;
  if (!WriteFlags(subvolume.Get(), flags)) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to set subvolume flags on %s, errno: %m.", path);
  }
  return 0;
}

}  // namespace orva::btrfs

using namespace orva::btrfs;

// Stock kernels refuse every flag but read-only, so hiding fails there with 0x2A00 and the flag never reads 1.
int ORVABtrfsSubvolHideAttrSet(const char* szPath, int flag) {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  const orva::Fd subvolume = OpenSubvolume(szPath);
  if (!subvolume) return -1;
  uint64_t flags = 0;
  if (!ReadFlags(subvolume.Get(), &flags)) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to get subvolume flags.");
  }
  flags = flag ? flags | OLIBC_BTRFS_SUBVOL_HIDE : flags & ~OLIBC_BTRFS_SUBVOL_HIDE;
  if (!WriteFlags(subvolume.Get(), flags)) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to set subvolume flags.");
  }
  return 0;
}

int ORVABtrfsSubvolHideAttrGet(const char* szPath, int* pFlag) {
  return FlagGet(szPath, pFlag, OLIBC_BTRFS_SUBVOL_HIDE);
}

int ORVABtrfsSubvolReadOnlyAttrGet(const char* szPath, int* pFlag) {
  return FlagGet(szPath, pFlag, OLIBC_BTRFS_SUBVOL_READ_ONLY);
}

int ORVABtrfsSubvolCmprRatioAttrGet(void) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "The compression ratio of a subvolume is not supported");
}

int ORVASnapFillSubvolInfoWithPath(const char* szPath, OLIBCSzHash* pHash) try {
  if (SubvolInfoGet(szPath, pHash) != 0) return -1;
  if (!OLIBCSzHashGetValue(pHash, kReceivedUuidKey)) {
    return FAIL("Failed to get ruuid from subvol (%s) info " ERRSLOT_FMT, szPath, ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsSubvolUuidGet(const char* szPath, char* szBuffer, size_t cbBuffer) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (!szBuffer || cbBuffer == 0) return BTRFS_BAD_ARGUMENT("NULL != szBuffer && 0 < cbBuffer");
  if (ORVABtrfsIsSubVol(szPath) != 1) {
    return FAIL("Failed to get UUID due to invalid subvol path [%s] " ERRSLOT_FMT, szPath, ERRSLOT);
  }
  const orva::Owned<OLIBCSzHash> info(OLIBCSzHashAlloc(kHashSizeHint));
  if (!info) throw std::bad_alloc();
  if (SubvolInfoGet(szPath, info.get()) != 0) return -1;
  const char* uuid = OLIBCSzHashGetValue(info.get(), kUuidKey);
  if (!uuid) return FAIL("Subvol [%s] has no UUID", szPath);
  return orva::CopyOut(szBuffer, cbBuffer, uuid);
}
CATCH_NO_MEMORY(-1)
