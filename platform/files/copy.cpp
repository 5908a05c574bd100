#include <sys/stat.h>

#include <orva/platform/files.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"

namespace {

constexpr mode_t kPermissionBits = 07777;

}  // namespace

int ORVAFileCopy(const char* source, const char* destination) try {
  if (!source || !destination) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  struct stat status{};
  const auto content = stat(source, &status) == 0 && S_ISREG(status.st_mode) ? orva::ReadFile(source) : std::nullopt;
  if (!content) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to read '%s': %m", source);
  if (!orva::ReplaceFile(destination, *content, status.st_mode & kPermissionBits)) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to copy '%s' to '%s': %m", source, destination);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
