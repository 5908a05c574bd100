// Extended attributes of paths.
#include <sys/xattr.h>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>

#include "base/log.h"

int ORVAEAXattrSet(const char* path, const char* name, const void* value, size_t size) {
  if (!path || !name || !*name || (!value && size > 0)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (::setxattr(path, name, value, size, 0) != 0) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to set %s of [%s]: %m", name, path);
  }
  return 0;
}
