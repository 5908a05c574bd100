// Flags of files: btrfs no-copy-on-write and compression, and space reserved with fallocate.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/model.h>
#include <orva/storage/fs.h>

#include "base/log.h"
#include "base/owned.h"

namespace {

constexpr const char* kCompressionAttribute = "btrfs.compression";
constexpr const char* kDefaults = ORVA_MODEL_DEFAULTS_FILE;
constexpr const char* kDefaultCompressionKey = "btrfs_default_compression";
// Every accepted value fits, with room to spare that lets a longer word be told from them.
constexpr std::size_t kCompressionRoom = 8;
constexpr const char* kCompressions[] = {"zlib", "lzo", "zstd"};
constexpr const char* kFallbackCompression = "lzo";
constexpr int kNoFlags = 0;
constexpr int kHalfBits = 32;

uint64_t Joined(uint32_t low, uint32_t high) { return static_cast<uint64_t>(high) << kHalfBits | low; }

}  // namespace

int ORVAFSSetNodatacow(const char* szPath) {
  if (!szPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const orva::Fd file(::open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open [%s] (%m)", szPath);
  // The kernel moves an int through these requests, whatever their declared type says.
  int flags = 0;
  if (::ioctl(file.Get(), FS_IOC_GETFLAGS, &flags) != 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to get flags of [%s] (%m)", szPath);
  }
  flags |= FS_NOCOW_FL;
  if (::ioctl(file.Get(), FS_IOC_SETFLAGS, &flags) != 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to set nodatacow on [%s] (%m)", szPath);
  }
  return 0;
}

int ORVAFSSetCompressionType(const char* szPath, const char* szValue, size_t length) {
  if (!szPath || !szValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (ORVAEAXattrSet(szPath, kCompressionAttribute, szValue, length) < 0) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to set %s of [%s] to [%.*s]", kCompressionAttribute, szPath,
                     static_cast<int>(length), szValue);
  }
  return 0;
}

int ORVAFSSetCompression(const char* szPath) {
  char configured[kCompressionRoom] = {};
  const char* value = kFallbackCompression;
  if (OLIBCFileGetKeyValue(kDefaults, kDefaultCompressionKey, configured, sizeof configured, kNoFlags) == 1) {
    for (const char* known : kCompressions) {
      if (std::strcmp(configured, known) == 0) value = known;
    }
  }
  return ORVAFSSetCompressionType(szPath, value, std::strlen(value));
}

int ORVAFSFallocate(int fd, int mode, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
                    uint32_t lengthHigh) {
  const auto offset = static_cast<off_t>(Joined(offsetLow, offsetHigh));
  const auto length = static_cast<off_t>(Joined(lengthLow, lengthHigh));
  const int answer = ::fallocate(fd, mode, offset, length);
  if (answer == 0) return 0;
  if (errno == ENOSPC) {
    SET_ERROR(OLIBC_ERR_NO_SPACE_LEFT);
  } else {
    LOG(LOG_ERR, "fallocate failed, errno=%m");
  }
  return answer;
}
