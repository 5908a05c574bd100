// Metadata folders ("@eaDir"): open to every user, as the services that keep their records there run as many users.
#include <sys/stat.h>

#include <cerrno>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"

namespace {

constexpr mode_t kMetadataFolderMode = 0777;

}  // namespace

int ORVAEAMKDir(const char* path) try {
  if (!path || !*path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (orva::MakeDirectory(path, kMetadataFolderMode)) return 0;
  const int cause = errno;
  // A link counts as something else, even to a folder: a record written through it would land outside the volume.
  struct stat status;
  if (::lstat(path, &status) == 0 && !S_ISDIR(status.st_mode)) {
    return FAIL_WITH(OLIBC_ERR_NOT_DIRECTORY, "[%s] exists and is no folder", path);
  }
  errno = cause;
  return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to mkdir [%s]: %m", path);
}
CATCH_NO_MEMORY(-1)
