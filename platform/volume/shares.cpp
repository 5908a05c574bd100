// Shares of a volume: the folders directly below its mount path, less the system's own. A link is no share even when
// it leads to a folder, as what it leads to may lie outside the volume.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/share.h>
#include <orva/platform/volume.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

constexpr std::string_view kSystemPrefix = "@";
constexpr std::string_view kHiddenPrefix = ".";
constexpr std::string_view kLostAndFound = "lost+found";

bool IsShareName(std::string_view name) {
  return !name.empty() && !orva::StartsWith(name, kSystemPrefix) && !orva::StartsWith(name, kHiddenPrefix) &&
         name != kLostAndFound;
}

bool IsFolder(DIR* directory, const char* name) {
  const int fd = ::dirfd(directory);
  if (fd < 0) return false;
  struct stat status;
  return ::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

int ORVAShareEnumByMntPathAndEnumType(const char* mountPath, int /*enumType*/, OLIBCSzList* shares) try {
  if (!mountPath || !shares) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const int mounted = ORVAFSHasMountPoint(mountPath);
  if (mounted < 0) return FAIL("Failed to read the mounts at [%s] " ERRSLOT_FMT, mountPath, ERRSLOT);
  if (mounted == 0) return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "Nothing is mounted at [%s]", mountPath);

  const orva::Directory directory(::opendir(mountPath));
  if (!directory) return FAIL_WITH(OLIBC_ERR_READ, "Failed to open [%s]: %m", mountPath);
  std::vector<std::string> names;
  // readdir answers NULL at the end and on a failure alike; only a failure sets errno.
  errno = 0;
  while (const dirent* entry = ::readdir(directory.get())) {
    if (IsShareName(entry->d_name) && IsFolder(directory.get(), entry->d_name)) names.emplace_back(entry->d_name);
    errno = 0;
  }
  if (errno != 0) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]: %m", mountPath);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (OLIBCSzListPush(&shares, name.c_str()) < 0) return FAIL("Failed to list the share [%s]", name.c_str());
  }
  return static_cast<int>(names.size());
}
CATCH_NO_MEMORY(-1)
