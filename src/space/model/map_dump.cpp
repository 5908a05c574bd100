// Writing the space map: the facts read for the gathered records, the map and its history copy under the space-map
// lock, the pruning of the history, the meta registry, then the tables that follow the map.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/locks.h>
#include <orva/platform/model.h>
#include <orva/storage/lvm.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_request.h>
#include <orva/storage/volume_table.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "base/umask_scope.h"
#include "space/model/map_document.h"
#include "space/model/map_facts.h"
#include "space/model/map_gather.h"

namespace {

using orva::space::MapFacts;

constexpr unsigned kLockTake = unsigned{OLIBC_LOCK_SPACE_MAP} | OLIBC_LOCK_EXCLUSIVE | OLIBC_LOCK_WAIT;
constexpr int kLockWaitSeconds = 50;
constexpr mode_t kMapMode = 0644;
constexpr mode_t kHistoryDirMode = 0700;
constexpr const char* kHistoryPrefix = "space_history";
// PruneHistory finds the copies by kHistoryPrefix, so the file name here must go on beginning with
// it.
constexpr const char* kHistoryFormat = SPACE_MAP_HISTORY_DIR "/space_history_%s.xml";
// Year first and fixed widths make the order of names the order of time, on which pruning by name
// rests. The stamp is 15 characters, so kStampRoom leaves ample space.
constexpr const char* kStampFormat = "%Y%m%d_%H%M%S";
constexpr std::size_t kHistoryNameMin = 14;
constexpr std::size_t kStampRoom = 32;
// md reports the layout of an array in a few digits.
constexpr std::size_t kLayoutRoom = 8;
constexpr std::size_t kFsNameRoom = 32;
constexpr std::size_t kSerialRoom = 128;
constexpr std::size_t kDiskRoom = 64;
constexpr std::size_t kIdRoom = 128;

// The facts of the map as the platform gives them.
class PlatformFacts final : public orva::space::FactSource {
 public:
  std::optional<std::string> CacheId(const SpaceInfo& cache) override {
    char id[kIdRoom] = "";
    if (ORVASpaceSsdCacheIdGet(&cache, id, sizeof(id)) < 0) return std::nullopt;
    return id;
  }

  std::string Layout(const char* mdPath) override {
    char layout[kLayoutRoom] = "";
    // A failed read is logged but still gives a string, so the array keeps its entry in the facts
    // and its layout attribute may be empty.
    if (RAIDSysfsGet(mdPath, "layout", layout, sizeof(layout)) < 0) {
      LOG(LOG_ERR, "Failed to get raid layout of [%s]", mdPath);
    }
    return layout;
  }

  std::optional<std::string> FsName(const char* device) override {
    const int type = ORVAFSTypeGetFromDisk(device);
    char name[kFsNameRoom] = "";
    // The order matters: a negative type is never looked up. The name call reports success as 0,
    // and an empty name counts as none, so the volume is written without a type.
    if (type < 0 || ORVAFSGetFSNameById(type, name, sizeof(name)) != 0 || name[0] == '\0') return std::nullopt;
    return name;
  }

  std::optional<orva::space::MemberDisk> DiskOf(const char* member) override {
    char disk[kDiskRoom] = "";
    const int partition = ORVADiskPartitionNumGet(member, disk, sizeof(disk));
    ORVADiskInfo info{};
    // The partition call also fills in the disk name that DiskInfoGet needs, so its result is
    // tested first.
    if (partition < 0 || DiskInfoGet(disk, &info) < 0) return std::nullopt;
    return orva::space::MemberDisk{disk, partition, info.model};
  }

  std::optional<std::string> CachedSerial(const char* disk) override {
    char serial[kSerialRoom] = "";
    if (ORVADiskCacheGet(disk, "serial", serial, sizeof(serial)) < 0) return std::nullopt;
    return serial;
  }

  std::optional<std::string> DriveSerial(const char* disk) override {
    char serial[kSerialRoom] = "";
    if (SmartFirmAndSerialRead(disk, nullptr, 0, serial, sizeof(serial)) < 0) return std::nullopt;
    return serial;
  }

  int LayoutVersion(const char* disk) override {
    int version = 0;
    BlORVACheckPartitionLayout(disk, raidFlag_, &version);
    return version;
  }

  std::optional<std::pair<uint64_t, uint64_t>> Partition(const char* disk, int number) override {
    uint64_t start = 0;
    uint64_t size = 0;
    if (ORVAStgCorePartitionStartSizeGet(disk, number, &start, &size) < 1) return std::nullopt;
    return std::pair{start, size};
  }

 private:
  const int raidFlag_ = OLIBCSupportRAID();
};

// The name of a history copy written now; nothing when the local time cannot be read.
std::optional<std::string> HistoryPath() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[kStampRoom] = "";
  if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof(stamp), kStampFormat, &local) == 0) {
    return std::nullopt;
  }
  return orva::Format(kHistoryFormat, stamp);
}

// Keeps the newest history copies, by name.
void PruneHistory() {
  const orva::Fd folder(::open(SPACE_MAP_HISTORY_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return (void)LOG(LOG_ERR, "Failed to opendir '%s', errno=%m", SPACE_MAP_HISTORY_DIR);
  std::vector<std::string> names = orva::EntriesOf(SPACE_MAP_HISTORY_DIR);
  // What stays in the list may be deleted, so it must be a regular file with a history name.
  // AT_SYMLINK_NOFOLLOW makes a link show as a link, which drops it from the count and from
  // deletion.
  std::erase_if(names, [&](const std::string& name) {
    struct stat status;
    return name.size() < kHistoryNameMin || !orva::StartsWith(name, kHistoryPrefix) ||
           ::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode);
  });
  // Without this return the unsigned subtraction below would wrap for a folder with fewer copies
  // than the limit.
  if (names.size() <= SPACE_MAP_HISTORY_KEPT) return;
  // Leaves the front of the list as the names to delete: with two copies over the limit, the first
  // two. They are the oldest when EntriesOf gives ascending names.
  names.resize(names.size() - SPACE_MAP_HISTORY_KEPT);
  for (const std::string& name : names) {
    if (::unlinkat(folder.Get(), name.c_str(), 0) != 0) {
      LOG(LOG_ERR, "Failed to remove '%s/%s', errno=%m", SPACE_MAP_HISTORY_DIR, name.c_str());
    }
  }
}

// The writing steps under the space-map lock: 0, or -1 when the map or its history copy is not written whole.
int WriteUnderLock(const orva::space::GatheredSpaces& gathered, const MapFacts& facts) {
  {
    // Mask 0 lets the folder get its full mode; the block ends before the mask for writing the
    // files is set.
    const orva::UmaskScope open(0);
    if (ORVASpaceTmpFolderCreate() < 0) return FAIL("Failed to create '/run/space'");
  }
  const orva::UmaskScope write(orva::kWriteMask);
  const std::string map = orva::space::MapDocument(gathered.spaces.Head(), facts, orva::space::MapKind::kMap);
  // The text goes to a .tmp file that is then renamed over the map, so readers find the old map or
  // the new one, not half of one. The returned step tells where it stopped.
  switch (orva::ReplaceFileAt(SPACE_MAP_FILE, map, kMapMode)) {
    case orva::ReplaceStep::kOpen:
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to fopen '" SPACE_MAP_FILE ".tmp', errno=%m");
    case orva::ReplaceStep::kWrite:
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write '" SPACE_MAP_FILE ".tmp', errno=%m");
    case orva::ReplaceStep::kRename:
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to rename " SPACE_MAP_FILE ".tmp to " SPACE_MAP_FILE ", errno=%m");
    case orva::ReplaceStep::kDone:
      break;
  }

  // From here on a failure returns -1 although the new map is already in place.
  if (!orva::MakeDirectory(SPACE_MAP_HISTORY_DIR, kHistoryDirMode)) {
    return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to mkdir : %s , errno=%m", SPACE_MAP_HISTORY_DIR);
  }
  const auto history = HistoryPath();
  if (!history) return FAIL("Failed to get local time, errno=%m");
  const std::string text = orva::space::MapDocument(gathered.spaces.Head(), facts, orva::space::MapKind::kHistory);
  const std::string temporary = *history + ".tmp";
  switch (orva::ReplaceFileAt(*history, text, kMapMode, temporary)) {
    case orva::ReplaceStep::kOpen:
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to fopen %s, errno=%m", temporary.c_str());
    case orva::ReplaceStep::kWrite:
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write %s, errno=%m", temporary.c_str());
    case orva::ReplaceStep::kRename:
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to rename '%s' to '%s', errno=%m", temporary.c_str(), history->c_str());
    case orva::ReplaceStep::kDone:
      break;
  }
  // Comes after the rename so that the new copy counts among those kept.
  PruneHistory();

  // Not fatal: the map and its history copy are already written.
  if (ORVASpaceMetaDump2File(gathered.metas.Head()) < 0) LOG(LOG_ERR, "Failed to dump space meta data");
  return 0;
}

}  // namespace

// Gathering and reading facts come before the lock, since they question devices and drives and
// others would wait for the lock meanwhile. Returns the gathered count, or -1.
int ORVASpaceMapFileDump(void) try {
  orva::space::GatheredSpaces gathered;
  if (!orva::space::GatherSpaces(gathered)) return -1;
  PlatformFacts source;
  const MapFacts facts = orva::space::FactsOf(gathered.spaces.Head(), gathered.metas.Head(), source);

  if (OLIBCFileLock(kLockTake, kLockWaitSeconds) < 0) {
    const int cause = errno;
    return FAIL_WITH(OLIBC_ERR_LOCK, "Cannot lock for volume/iSCSI description file. errno=[%X]", cause);
  }
  {
    // Runs on each way out of the block, the early return and an exception included, and before
    // the table updates.
    const orva::Guard unlock([] {
      if (OLIBCFileUnlock(OLIBC_LOCK_SPACE_MAP) < 0) {
        LOG(LOG_ERR, "Failed to unlock for volume/iSCSI description file. errno=[%X]", errno);
      }
    });
    if (WriteUnderLock(gathered, facts) < 0) return -1;
  }

  // Reached just after a complete write; a failed table update is logged and leaves the returned
  // count as it is.
  if (ORVASpaceVolumeTableUpdate() < 0) LOG(LOG_ERR, "Fail to update volume table");
  if (RAIDTableUpdate() < 0) LOG(LOG_ERR, "Fail to update raid table");
  return gathered.count;
}
// Handles the try block around the whole body; gathered and the lock guard are destroyed before it
// runs, so the lock is already released.
CATCH_NO_MEMORY(-1)
