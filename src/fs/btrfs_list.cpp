// The subvolumes of a volume, from the tool's listing.
#include "fs/btrfs_list.h"

#include <array>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "fs/btrfs_command.h"
#include "fs/btrfs_subvolume.h"
#include "util/program.h"

namespace orva::btrfs {
namespace {

// A volume's content is its top subvolume; the tool names paths from the file-system root, through it.
constexpr std::string_view kTopSubvolume = "@orva";
constexpr std::string_view kUuidWord = "uuid";
// Characters of a listing line that count.
constexpr std::size_t kLineMax = 4095;

struct MaskOption {
  int bit;
  const char* option;
};
// In the order in which they go onto the command line.
constexpr std::array<MaskOption, 4> kMaskOptions{{
    {BTRFS_LIST_SUBVOL_SNAPSHOT, "-s"},
    {BTRFS_LIST_SUBVOL_READ_ONLY, "-r"},
    {BTRFS_LIST_SUBVOL_DELETED, "-d"},
    {BTRFS_LIST_SUBVOL_UUID, "-u"},
}};

// An empty piece is found in any text, so an empty filter keeps every entry, just as NULL does.
bool Contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

// "... uuid <uuid> ...": the word after the first "uuid", or nothing.
std::optional<std::string> UuidOf(std::string_view line) {
  // The line must contain the word: find would otherwise give npos, and npos + 4 wraps round to 3.
  const std::vector<std::string> words = Fields(line.substr(line.find(kUuidWord) + kUuidWord.size()));
  if (words.empty()) return std::nullopt;
  return words.front();
}

// Turns one line into an entry, or nothing for a line to skip. Even with the deleted bit set, a
// line without the UUID word still goes through the path branch.
std::optional<std::string> EntryOf(std::string_view line, std::string_view volumeRoot, int mask) {
  if ((mask & BTRFS_LIST_SUBVOL_DELETED) && Contains(line, kUuidWord)) {
    auto uuid = UuidOf(line);
    // The view need not end in a NUL, hence the printed length. The line is dropped after the
    // warning and the listing goes on.
    if (!uuid) LOG(LOG_WARNING, "Failed to parse uuid of [%.*s]", static_cast<int>(line.size()), line.data());
    return uuid;
  }
  const auto top = line.find(kTopSubvolume);
  if (top == std::string_view::npos) return std::nullopt;
  // With the root "/volume1", a line ending in "@orva/photos/a" becomes "/volume1/photos/a": all
  // up to and including the first "@orva" gives way to the root.
  return std::string(volumeRoot) + std::string(line.substr(top + kTopSubvolume.size()));
}

// Bits add up: a mask of snapshot and read-only gives "subvolume list -a -s -r <path>", and a mask
// with none of the four bits gives the plain listing.
std::vector<std::string> ListCommand(const char* path, int mask) {
  std::vector<std::string> argv{kBtrfsTool, "subvolume", "list", "-a"};
  for (const MaskOption& option : kMaskOptions) {
    if (mask & option.bit) argv.emplace_back(option.option);
  }
  argv.emplace_back(path);
  return argv;
}

}  // namespace

std::vector<std::string> SubvolListEntries(std::string_view output, std::string_view volumeRoot, int mask,
                                           const char* filter) {
  std::vector<std::string> entries;
  for (const std::string& whole : Split(output, '\n')) {
    const std::string_view line = std::string_view(whole).substr(0, kLineMax);
    auto entry = EntryOf(line, volumeRoot, mask);
    // The filter meets the finished entry, root included, so a caller can pass a full folder such
    // as "/volume1/@sharesnap"; for a deleted subvolume it is compared with the UUID.
    if (!entry || (filter && !Contains(*entry, filter))) continue;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace orva::btrfs

int ORVABtrfsListSubvolEx(const char* szPath, const char* szFilter, int mask, OLIBCSzList* pslList) try {
  if (!szPath) return BTRFS_BAD_ARGUMENT("NULL != szPath");
  if (!pslList) return BTRFS_BAD_ARGUMENT("NULL != pslList");
  VolumePathInfo volume{};
  if (VolumePathParseEx(szPath, &volume) != 0) {
    return FAIL("Failed to parse volume path of [%s] " ERRSLOT_FMT, szPath, ERRSLOT);
  }
  // Anything but 1 ends here, a failed test (-1) as well as a plain no (0), and both are reported
  // under the same error code.
  if (ORVABtrfsIsSubVol(volume.szVolumePath) != 1) {
    return FAIL_WITH(OLIBC_ERR_NOT_VOLUME_ROOT, "[%s] is not a btrfs volume root", volume.szVolumePath);
  }
  if (!OLIBCFileExist(orva::btrfs::kBtrfsTool)) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "%s does not exist", orva::btrfs::kBtrfsTool);
  }
  const auto listing = orva::ReadProgram(orva::btrfs::ListCommand(szPath, mask));
  if (!listing) {
    if (OLIBCErrGet() == OLIBC_ERR_OPEN) LOG(LOG_WARNING, "Faild to open pipe, errno: %d " ERRSLOT_FMT, errno, ERRSLOT);
    return -1;
  }
  // A listing cut short would read as subvolumes gone, and callers store counts and prune records from it.
  if (!listing->Succeeded()) {
    return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to list subvolumes of [%s], status=%d", szPath, listing->status);
  }
  for (const std::string& entry : orva::btrfs::SubvolListEntries(listing->text, volume.szVolumePath, mask, szFilter)) {
    // Entries pushed before a failure stay in the caller's list, so the list is complete only
    // after an answer of 0.
    if (OLIBCSzListPush(&pslList, entry.c_str()) < 0) throw std::bad_alloc();
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsListSubvol(const char* szPath, const char* szFilter, OLIBCSzList* pslList) {
  return ORVABtrfsListSubvolEx(szPath, szFilter, BTRFS_LIST_SUBVOL_ALL, pslList);
}
