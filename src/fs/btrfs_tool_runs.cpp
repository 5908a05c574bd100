// Runs of the tool on a mounted file system: scrub, its resume and cancel, defragmentation, and the exclusive usage
// of read-only subvolumes.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/btrfs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "fs/btrfs_command.h"
#include "fs/btrfs_subvolume.h"
#include "util/sz_list.h"

namespace orva::btrfs {
namespace {

constexpr const char* kBlackListOption = "-b";
// "exclusive <bytes> bytes": the first line of "subvolume size".
constexpr std::string_view kExclusiveWord = "exclusive";

std::optional<unsigned long> ExclusiveBytesOf(std::string_view line) {
  if (!StartsWith(line, kExclusiveWord)) return std::nullopt;
  const std::vector<std::string> words = Fields(line.substr(kExclusiveWord.size()));
  if (words.empty()) return std::nullopt;
  unsigned long bytes = 0;
  const std::string& number = words.front();
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), bytes);
  if (error != std::errc() || end == number.data()) return std::nullopt;
  return bytes;
}

}  // namespace
}  // namespace orva::btrfs

using namespace orva::btrfs;

int ORVABtrfsScrubbing(const char* szPath) try { return BtrfsCmdPathExec(BTRFS_CMD_SCRUB_START, szPath); }
CATCH_NO_MEMORY(-1)

int ORVABtrfsScrubbingResume(const char* szPath) try { return BtrfsCmdPathExec(BTRFS_CMD_SCRUB_RESUME, szPath); }
CATCH_NO_MEMORY(-1)

int ORVABtrfsScrubbingCancel(const char* szPath) try { return BtrfsCmdPathExec(BTRFS_CMD_SCRUB_CANCEL, szPath); }
CATCH_NO_MEMORY(-1)

int ORVABtrfsDefrag(const char* szPath) try { return BtrfsCmdPathExec(BTRFS_CMD_DEFRAG, szPath); }
CATCH_NO_MEMORY(-1)

int BtrfsDefragWithBlackList(const char* szPath, const char* const* pszBlackList) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  std::vector<std::string> paths;
  for (const char* const* name = pszBlackList; name && *name; ++name) {
    paths.insert(paths.end(), {kBlackListOption, orva::Format("%s/%s", szPath, *name)});
  }
  paths.emplace_back(szPath);
  return BtrfsCmdExec(BTRFS_CMD_DEFRAG, orva::ListOf(paths).get(), nullptr);
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsReadOnlySubvolUsageCal(const OLIBCSzList* pslPaths, unsigned long* pulExclusive) try {
  if (!pslPaths) return BTRFS_BAD_ARGUMENT("NULL != pslPaths");
  if (!pulExclusive) return BTRFS_BAD_ARGUMENT("NULL != pulExclusive");
  std::vector<std::string> readOnly;
  for (const std::string& path : orva::ItemsOf(pslPaths)) {
    int flag = 0;
    if (ORVABtrfsSubvolReadOnlyAttrGet(path.c_str(), &flag) != 0) {
      LOG(LOG_WARNING, "Failed to get read-only flag of subvol [%s], skipped " ERRSLOT_FMT, path.c_str(), ERRSLOT);
      continue;
    }
    if (flag) readOnly.push_back(path);
  }
  std::string first;
  if (!readOnly.empty() && BtrfsCmdExec(BTRFS_CMD_SUBVOL_SIZE, orva::ListOf(readOnly).get(), &first) != 0) {
    return FAIL("Failed to calcuate exclusive disk usage of given read-only subvols " ERRSLOT_FMT, ERRSLOT);
  }
  const auto bytes = ExclusiveBytesOf(first);
  if (!bytes) return FAIL("Failed to parse the output from BTRFS command, errno: %m");
  *pulExclusive = *bytes;
  return 0;
}
CATCH_NO_MEMORY(-1)
