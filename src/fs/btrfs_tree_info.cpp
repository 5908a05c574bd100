// Tree information of a btrfs tree: its root id, the bytes its nodes take and the level of its root node.
#include "fs/btrfs_tree_info.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/btrfs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "fs/btrfs_command.h"
#include "fs/btrfs_subvolume.h"
#include "util/program.h"

namespace orva::btrfs {
namespace {

// Only the beginning of the output holds the keys.
constexpr std::size_t kOutputRead = 1024;
constexpr uint64_t kNoTree = 0;

struct TreeInfoRequest {
  uint64_t treeId;  // kNoTree: the tree of the subvolume path
  const char* mountPoint;
  const char* subvolumePath;
};

// The number after the ':' that begins the text, and any blanks; nothing when no number follows.
std::optional<uint64_t> NumberAfterColon(std::string_view text) {
  if (text.empty() || text.front() != ':') return std::nullopt;
  text.remove_prefix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

template <class Field>
bool ParseKey(std::string_view text, std::string_view key, Field& field) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return true;
  const auto value = NumberAfterColon(text.substr(at + key.size()));
  if (!value || *value > std::numeric_limits<Field>::max()) {
    LOG(LOG_ERR, "Failed to parse %.*s, err: %s", static_cast<int>(key.size()), key.data(), "no number");
    return false;
  }
  field = static_cast<Field>(*value);
  return true;
}

int TreeInfoGet(const TreeInfoRequest& request, BtrfsTreeInfo* info) {
  if (!info) return BTRFS_BAD_ARGUMENT("NULL != pInfo");
  const char* const root = request.treeId != kNoTree ? request.mountPoint : request.subvolumePath;
  if (ORVABtrfsIsSubVol(root) != 1) return FAIL("Failed to get btrfs tree info due to invalid arg");
  std::vector<std::string> argv{kBtrfsTool, "inspect-internal", "tree-info"};
  if (request.treeId != kNoTree) argv.insert(argv.end(), {"-t", std::to_string(request.treeId)});
  argv.emplace_back(root);

  const auto output = ReadProgram(argv);
  if (!output) return FAIL("Failed to read result of getting btrfs tree info, err %s", "no pipe");
  // A tool that cannot answer must not leave figures of its own making; one that refuses the command may say so on
  // its error stream only, which leaves no output to read.
  if (!output->Succeeded()) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to get btrfs tree info of [%s], status=%d", root, output->status);
  }
  if (output->text.empty()) return FAIL("Failed to read result of getting btrfs tree info, err %s", "no output");
  BtrfsTreeInfo read = *info;
  if (!ParseTreeInfo(std::string_view(output->text).substr(0, kOutputRead), read)) {
    return FAIL("Failed to parse result of btrfs tree info of [%s]", root);
  }
  *info = read;
  return 0;
}

}  // namespace

bool ParseTreeInfo(std::string_view text, BtrfsTreeInfo& info) {
  return ParseKey(text, "root_id", info.root_id) && ParseKey(text, "bytes_used", info.bytes_used) &&
         ParseKey(text, "level", info.level);
}

}  // namespace orva::btrfs

BtrfsTreeInfo* ORVABtrfsTreeInfoAlloc(void) { return new (std::nothrow) BtrfsTreeInfo{}; }

void ORVABtrfsTreeInfoFree(BtrfsTreeInfo* pInfo) { delete pInfo; }

int ORVABtrfsFillTreeInfoWithTreeId(uint64_t treeId, const char* szMountPoint, BtrfsTreeInfo* pInfo) try {
  if (treeId == orva::btrfs::kNoTree) return BTRFS_BAD_ARGUMENT("0 != treeId");
  if (!szMountPoint) return BTRFS_BAD_ARGUMENT("NULL != szMountPoint");
  if (orva::btrfs::TreeInfoGet({treeId, szMountPoint, nullptr}, pInfo) != 0) {
    return FAIL("Failed to fill btrfs tree info with wrong id or path");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsFillTreeInfoWithSubvolPath(const char* szSubvolPath, BtrfsTreeInfo* pInfo) try {
  if (!szSubvolPath) return BTRFS_BAD_ARGUMENT("NULL != szSubvolPath");
  if (orva::btrfs::TreeInfoGet({orva::btrfs::kNoTree, nullptr, szSubvolPath}, pInfo) != 0) {
    return FAIL("Failed to fill btrfs tree info with wrong id or path");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
