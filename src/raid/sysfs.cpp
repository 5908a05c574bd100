// Reading and writing md sysfs attributes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace {

// "/sys/block/<md>/md/", or nothing when the path has no md name.
std::string MdDirectory(const char* mdPath) {
  const char* name = ORVADiskDevPrefixSkip(mdPath);
  if (!name || !*name) return {};
  return std::string("/sys/block/") + name + "/md/";
}

// Writes the whole value in one write to a file opened with these flags; 1 when there is no such file.
int WriteAttribute(const char* path, const char* value, int flags) {
  const orva::Fd file(orva::RetryOnInterrupt([&] { return ::open(path, flags | O_WRONLY | O_CLOEXEC); }));
  if (!file) {
    if (errno == ENOENT) return 1;
    return FAIL("Failed to open [%s] for writing. error=%m", path);
  }
  const std::size_t length = std::strlen(value);
  const ssize_t written = orva::RetryOnInterrupt([&] { return ::write(file.Get(), value, length); });
  if (written < 0 || static_cast<std::size_t>(written) != length) {
    return FAIL("Failed to write [%s] to [%s]. error=%m", value, path);
  }
  return 0;
}

}  // namespace

int ORVAGetSysfs(const char* szPath, char* szBuffer, size_t cbBuffer) try {
  if (!szPath || !szBuffer || cbBuffer == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto content = orva::ReadFile(szPath);
  if (!content) {
    if (errno == ENOENT) return 1;
    return FAIL("Failed to open [%s] for reading. error=%m", szPath);
  }
  const std::string line = content->substr(0, std::min(content->find('\n'), cbBuffer - 1));
  if (!orva::CopyText(szBuffer, cbBuffer, orva::Trim(line))) return FAIL("Failed to trim string '%s'", line.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDSysfsGet(const char* szMdPath, const char* szAttr, char* szBuffer, size_t cbBuffer) try {
  if (!szMdPath || !szAttr || !szBuffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string directory = MdDirectory(szMdPath);
  if (directory.empty()) return FAIL("Failed to get md name from %s", szMdPath);
  return ORVAGetSysfs((directory + szAttr).c_str(), szBuffer, cbBuffer);
}
CATCH_NO_MEMORY(-1)

int SysFileUpdate(const char* szPath, const char* szValue) {
  if (!szPath || !szValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return WriteAttribute(szPath, szValue, 0);
}

int ORVASetSysfs(const char* szPath, const char* szValue) {
  if (!szPath || !szValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return WriteAttribute(szPath, szValue, O_TRUNC);
}

int RAIDSysfsSet(const char* szMdPath, const char* szAttr, const char* szValue) try {
  if (!szMdPath || !szAttr || !szValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string directory = MdDirectory(szMdPath);
  if (directory.empty()) return FAIL("Failed to get md name from %s", szMdPath);
  return SysFileUpdate((directory + szAttr).c_str(), szValue);
}
CATCH_NO_MEMORY(-1)

int RAIDDevSysfsSet(const char* szMdPath, const char* szMember, const char* szAttr, const char* szValue) try {
  if (!szMdPath || !szMember || !szAttr || !szValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string directory = MdDirectory(szMdPath);
  const char* member = ORVADiskDevPrefixSkip(szMember);
  if (directory.empty()) return FAIL("Failed to get md name from %s", szMdPath);
  return SysFileUpdate((directory + "dev-" + member + "/" + szAttr).c_str(), szValue);
}
CATCH_NO_MEMORY(-1)

void RAIDScanFree(char** ppHolder) {
  if (!ppHolder) return;
  std::free(*ppHolder);
  std::free(static_cast<void*>(ppHolder));
}
