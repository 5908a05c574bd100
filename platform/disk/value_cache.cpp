// Values kept per disk under /run, so that what is costly to learn of a disk is learnt once per boot.
#include <string>
#include <string_view>

#include <orva/platform/disk.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr const char* kRunFolder = "/run/orvastorage";
constexpr const char* kDisksFolder = "/run/orvastorage/disks";
constexpr mode_t kFolderMode = 0755;

// A name that stays one component of a path.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The disk's folder, or nothing for names that would leave it.
std::optional<std::string> FolderOf(const char* disk, const char* key) {
  if (!disk || !key) return std::nullopt;
  const std::string_view name = ORVADiskDevPrefixSkip(disk);
  if (!IsPlainName(name) || !IsPlainName(key)) return std::nullopt;
  return std::string(kDisksFolder) + "/" + std::string(name);
}

}  // namespace

int ORVADiskUpdateStrValueCacheFile(const char* disk, const char* key, const char* value) try {
  const auto folder = FolderOf(disk, key);
  if (!folder || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (const std::string& path : {std::string(kRunFolder), std::string(kDisksFolder), *folder}) {
    if (!orva::MakeDirectory(path, kFolderMode))
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to mkdir [%s]: %m", path.c_str());
  }
  const std::string file = *folder + "/" + key;
  if (!orva::ReplaceFile(file, value)) return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write [%s]: %m", file.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVADiskGetStrValueCacheFile(const char* disk, const char* key, char* buffer, size_t size) try {
  const auto folder = FolderOf(disk, key);
  if (!folder || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string file = *folder + "/" + key;
  const auto value = orva::ReadFile(file);
  if (!value) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to read [%s]: %m", file.c_str());
  if (!orva::CopyText(buffer, size, *value)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "Value of [%s] does not fit in %zu bytes", file.c_str(), size);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
