// Facts of ext volumes: whether an ext3 volume's bad-file archive is still to be dealt with, the kernel's lazy-init
// progress of an ext4 volume, and the inode verdict of a mounted file system.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

// Its presence at the top of an ext3 volume says that the volume's bad-file archive has been dealt with.
constexpr const char* kArchiveToken = "/.@Ext3BadFileArchive";
// Older kernels keep no bad-file archive to deal with.
constexpr int kArchiveKernelMajor = 3;
constexpr int kArchiveKernelMinor = 10;
constexpr int kArchiveKernelPatch = 0;

enum class Archive {
  kNotApplicable,  // not an ext3 volume, or a kernel without the archive
  kPending,
  kDealtWith,
};

// Where a volume's archive stands, with the token's path when it is an ext3 volume.
struct ArchiveState {
  Archive archive;
  std::string token;
};

// Nothing when the archive cannot be judged; the cause is logged.
std::optional<ArchiveState> ArchiveOf(const char* volumePath) {
  if (ORVAKernelVersionCheck(kArchiveKernelMajor, kArchiveKernelMinor, kArchiveKernelPatch) == 0) {
    return ArchiveState{Archive::kNotApplicable, {}};
  }
  VolumePathInfo parsed{};
  if (VolumePathParseEx(volumePath, &parsed) < 0) {
    REPORT_WITH(OLIBC_ERR_INVALID_PATH, "Failed to parse volume path (%s)", volumePath);
    return std::nullopt;
  }
  if (parsed.kind != VOLUME_PATH_INTERNAL && parsed.kind != VOLUME_PATH_EXTERNAL) {
    return ArchiveState{Archive::kNotApplicable, {}};
  }
  // A mounted type without an id answers -1 too, with the error slot left clear.
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  const int type = ORVAGetFSType(parsed.szVolumePath, ORVA_GET_FS_TYPE_MOUNT_POINT);
  if (type == ORVA_FS_UNKNOWN && OLIBCErrGet() != OLIBC_ERR_NONE) {
    LOG(LOG_ERR, "Failed to fs type from path (%s)" ERRSLOT_FMT, parsed.szVolumePath, ERRSLOT);
    return std::nullopt;
  }
  if (type != ORVA_FS_EXT3) return ArchiveState{Archive::kNotApplicable, {}};
  std::string token = std::string(parsed.szVolumePath) + kArchiveToken;
  const Archive archive = orva::Exists(token) ? Archive::kDealtWith : Archive::kPending;
  return ArchiveState{archive, std::move(token)};
}

constexpr const char* kLazyinitFolder = "/sys/fs/ext4/";
constexpr const char* kLazyinitFile = "/lazyinit_info";
constexpr int kLazyinitNumbers = 2;
// The kernel's name of a block device is short ("md2", "dm-13").
constexpr std::size_t kDiskNameRoom = 64;

enum InodeVerdict {
  kInodesFine = 0,
  kInodesShort = 1,
  kInodesExhausted = 2,
  kInodesNoRecord = 3,
};

// The inodes the ratio allows, truncated, kept inside the range of the counter whatever the ratio.
uint64_t AllowedInodes(uint64_t total, float ratio) {
  const float allowed = static_cast<float>(total) * ratio;
  if (std::isnan(allowed) || allowed <= 0) return 0;
  if (allowed >= static_cast<float>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(allowed);
}

}  // namespace

int ORVAFSExt3CheckBadFileArchive(const char* szVolPath, int* blHasBadArchive) try {
  if (!szVolPath) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szVolPath", 0);
  }
  if (!blHasBadArchive) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", "NULL != blHasBadArchive", 0);
  }
  const auto state = ArchiveOf(szVolPath);
  if (!state) return -1;
  *blHasBadArchive = state->archive == Archive::kPending ? 1 : 0;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFSExt3ClearBadFileArchive(const char* szVolPath) try {
  if (!szVolPath) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szVolPath", 0);
  }
  const auto state = ArchiveOf(szVolPath);
  if (!state) return -1;
  if (state->archive != Archive::kPending) return 0;
  if (OLIBCFileTouch(state->token.c_str()) < 0) return FAIL("Failed to create ext3 bad archive token[%s]", szVolPath);
  LOG(LOG_WARNING, "Bad file archive has been corrected in volume [%s]", szVolPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int FSExt4LazyinitInfo(const char* szVolPath, int* pFirst, int* pSecond) try {
  if (!szVolPath || !pFirst || !pSecond) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return FAIL("bad parameters" ERRSLOT_FMT, ERRSLOT);
  }
  char name[kDiskNameRoom] = {};
  if (ORVAFSGetDiskNameByDevice(szVolPath, name, sizeof name) < 0) return -1;
  const std::string path = std::string(kLazyinitFolder) + name + kLazyinitFile;
  const orva::Stream info(std::fopen(path.c_str(), "r"));
  if (!info) return FAIL_SILENT(OLIBC_ERR_OPEN);
  int first = 0, second = 0;
  if (std::fscanf(info.get(), "%d %d", &first, &second) != kLazyinitNumbers) {
    SET_ERROR(OLIBC_ERR_READ);
    return FAIL("fail to get lazyinit info" ERRSLOT_FMT, ERRSLOT);
  }
  *pFirst = first;
  *pSecond = second;
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBFSCheckInodeStatus(const FSInfo* pInfo, uint64_t ullThreshold, float ratio) {
  if (!pInfo) return kInodesNoRecord;
  const uint64_t free = pInfo->ullFreeInodes;
  const uint64_t allowed = AllowedInodes(pInfo->ullTotalInodes, ratio);
  if (allowed > ullThreshold) {
    if (free < ullThreshold) return kInodesExhausted;
    return free < allowed ? kInodesShort : kInodesFine;
  }
  return free < allowed ? kInodesExhausted : kInodesFine;
}
