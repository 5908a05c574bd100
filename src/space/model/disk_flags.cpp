// The per-disk flag files: empty files under the disk's folder, which last until reboot.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include <orva/platform/files.h>
#include <orva/storage/space_disk.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "space/model/disk_rules.h"

namespace {

using orva::space::FlagPath;

constexpr const char* kFaulty = "faulty";
constexpr const char* kSysNotSupport = "sys_not_support";

// Accepts a bare name as well as a path: "sda" and "/dev/sda" both lead to the file "faulty" in
// the folder of "sda".
std::optional<std::string> FaultyFlag(const char* disk) {
  const auto name = disk ? orva::space::FaultyFlagDisk(disk) : std::nullopt;
  if (!name) {
    LOG(LOG_DEBUG, "Bad Parameters");
    return std::nullopt;
  }
  return FlagPath(*name, kFaulty);
}

// Stricter than FaultyFlag: the path must start with "/dev/", so a bare "sda" gives no flag.
std::optional<std::string> SysNotSupportFlag(const char* diskPath) {
  const auto name = diskPath ? orva::space::SysNotSupportFlagDisk(diskPath) : std::nullopt;
  if (!name) {
    LOG(LOG_DEBUG, "Bad Parameters");
    return std::nullopt;
  }
  return FlagPath(*name, kSysNotSupport);
}

}  // namespace

// Returns 1 when the flag is set and 0 for a bad name, a failed touch or lack of memory; there is
// no -1 here.
int ORVASpaceDiskFaultyFlagTouch(const char* szDisk) try {
  const auto flag = FaultyFlag(szDisk);
  if (!flag) return 0;
  if (OLIBCFileTouch(flag->c_str()) != 0) {
    LOG(LOG_ERR, "OLIBCFileTouch(%s) failed. errno=%m", flag->c_str());
    return 0;
  }
  return 1;
}
CATCH_NO_MEMORY(0)

void ORVASpaceDiskFaultyFlagClear(const char* szDisk) try {
  const auto flag = FaultyFlag(szDisk);
  // A flag that is already absent counts as cleared, so repeated calls log nothing.
  if (flag && ::unlink(flag->c_str()) != 0 && errno != ENOENT) {
    LOG(LOG_ERR, "Failed to remove [%s], errno=%m", flag->c_str());
  }
} catch (const std::bad_alloc&) {
  // The function returns nothing, so the handler is written out instead of using CATCH_NO_MEMORY,
  // which takes a return value.
  orva::NoMemory(__FILE_NAME__, __LINE__);
}

int ORVASpaceIsDiskFaultyFlagTouched(const char* szDisk) try {
  const auto flag = FaultyFlag(szDisk);
  // A name that gives no flag path reads the same as a flag that is not set.
  return flag && orva::Exists(*flag) ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int ORVASpaceDiskSysNotSupFlagTouch(const char* szDiskPath) try {
  const auto flag = SysNotSupportFlag(szDiskPath);
  if (!flag) return 0;
  if (OLIBCFileTouch(flag->c_str()) != 0) {
    LOG(LOG_ERR, "Failed to touch sys not support flag (path: %s)", flag->c_str());
    return 0;
  }
  return 1;
}
CATCH_NO_MEMORY(0)

int ORVASpaceIsDiskSysNotSupFlagTouched(const char* szDiskPath) try {
  // Goes through the same helper as the touch, so both agree on the file for a given path.
  const auto flag = SysNotSupportFlag(szDiskPath);
  return flag && orva::Exists(*flag) ? 1 : 0;
}
CATCH_NO_MEMORY(0)
