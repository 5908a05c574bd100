// Feeding unused-block hints to a pool's rebuild: the free room of its volume group through a temporary logical
// volume, and each volume's free space through its file system. A detached child does it once every RAID Q4 array of
// the pool has finished its first repair stage, since hints given earlier would be lost.
//
// The hint requests, on a kernel that offers them:
//   BLKHINTUNUSED on a block device:   { u64 start, u64 length }
//   FIHINTUNUSED on a mount point:     { u64 start, u64 length, u32 minimum hint bytes, u32 0 }
// Elsewhere they answer ENOTTY or EOPNOTSUPP and feeding does nothing: a discard is never a stand-in, as it would
// free blocks rather than describe them.
#include "space/operations/fast_repair_feed.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/process.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_fast_repair.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

constexpr unsigned long kBlockHintUnused = 0x128C;
constexpr unsigned long kFileHintUnused = 0xC0047881;
constexpr uint64_t kWholeRange = ~uint64_t{0};
constexpr uint64_t kMiB = 1024 * 1024;

struct BlockHint {
  uint64_t start;
  uint64_t length;
};
struct FileHint {
  uint64_t start;
  uint64_t length;
  uint32_t minimumBytes;
  uint32_t reserved;
};

constexpr const char* kFreeRoomLv = "orva_vg_free";
constexpr unsigned kSecondsBetweenChecks = 30;
constexpr int kRetries = 5;
constexpr const char* kReplacementWord = "replacement";

bool IsUnsupported(int error) { return error == EOPNOTSUPP || error == ENOTTY; }

uint64_t MinimumHintBytes() { return static_cast<uint64_t>(ORVAFastRepairConfigMinHintSizeMBGet()) * kMiB; }

// The hint on the temporary logical volume over all free room; answers 0, or negative.
int HintFreeRoomOf(const std::string& lvPath) {
  const orva::Fd device(::open(lvPath.c_str(), O_WRONLY | O_CLOEXEC));
  if (!device) return FAIL("failed to open %s", lvPath.c_str());
  BlockHint hint{0, kWholeRange};
  if (::ioctl(device.Get(), kBlockHintUnused, &hint) == 0) return 0;
  const int error = errno;
  if (IsUnsupported(error)) {
    LOG(LOG_NOTICE, "%s doesn't support ioctl BLKHINTUNUSED", lvPath.c_str());
    return 0;
  }
  LOG(LOG_ERR, "ioctl BLKHINTUNUSED failed on %s: %d", lvPath.c_str(), -error);
  return -error;
}

// The free room is claimed by a logical volume for the length of the hint; one left behind would keep it from the
// pool for good, so a failure to remove it fails the feeding.
int HintFreeRoom(const SpaceInfo& pool) {
  if (!pool.pVgInfo || pool.pVgInfo->ullFree < MinimumHintBytes()) return 0;
  const char* vg = pool.pVgInfo->szPath;
  const int leftOver = LVMLvExist(vg, kFreeRoomLv);
  if (leftOver < 0) return -1;
  if (leftOver == 1 && LVMLvRemove(vg, kFreeRoomLv) != 0) return -1;
  if (LVMLvCreate(vg, kFreeRoomLv, 0) != 0) return -1;
  const int hinted = HintFreeRoomOf(orva::PathIn(vg, kFreeRoomLv));
  if (LVMLvRemove(vg, kFreeRoomLv) != 0) return FAIL("failed to remove tmp lv from %s", vg);
  return hinted;
}

// A volume that cannot be opened is passed over; only a failing hint stops the feeding.
int HintVolume(const SpaceInfo& volume) {
  const orva::Fd mount(::open(volume.szReference, O_RDONLY | O_CLOEXEC));
  if (!mount) {
    LOG(LOG_ERR, "failed to open %s", volume.szReference);
    return 0;
  }
  FileHint hint{0, kWholeRange, static_cast<uint32_t>(MinimumHintBytes()), 0};
  if (::ioctl(mount.Get(), kFileHintUnused, &hint) == 0) return 0;
  const int error = errno;
  if (IsUnsupported(error)) {
    LOG(LOG_NOTICE, "%s doesn't support ioctl FIHINTUNUSED", volume.szReference);
    return 0;
  }
  return FAIL("ioctl FIHINTUNUSED failed on %s: %d", volume.szReference, -error);
}

// Read-modify-write would read the stripes the hints declare unused; it stays off until the space is rebuilt.
int StopReadModifyWrite(const SpaceInfo& pool) {
  for (const RAIDList& node : orva::Each(pool.pRaidList)) {
    if (!node.pInfo || !(node.pInfo->level & RAID_LEVELS_PARITY)) continue;
    const char* md = node.pInfo->szPath;
    if (RAIDEnableRMW(md, 0) < 0) return FAIL("failed disable rmw on %s", md);
    if (RAIDAllowRMWRemove(md) < 0) return FAIL("failed remove rmw file of %s", md);
  }
  return 0;
}

int FeedHints(const SpaceInfo* pool, bool volumesOnly) try {
  if (!pool) return FAIL("NULL argument");
  orva::Owned<SpaceInfo> volumes;
  if (GetVolumesOnPool(pool, orva::Out(volumes)) < 0) return FAIL("Failed to get volumes on storage pool");
  if (volumesOnly) {
    LOG(LOG_WARNING, "[Info] Scanning volume unused blocks");
  } else {
    LOG(LOG_WARNING, "[Info] Fast repair started");
    if (StopReadModifyWrite(*pool) < 0) return -1;
    if (HintFreeRoom(*pool) < 0) return -1;
  }
  for (const SpaceInfo& volume : orva::Each(volumes.get())) {
    if (HintVolume(volume) < 0) return -1;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

enum class Look { kDone, kAgain, kRetry, kStateRetry };

// Whether a member's state still names the first repair stage; nothing when it cannot be read.
std::optional<bool> InReplacement(const std::string& memberDir) {
  const std::string path = memberDir + "/state";
  const auto text = orva::ReadFile(path);
  if (!text) {
    LOG(LOG_ERR, "Failed to open file %s", path.c_str());
    return std::nullopt;
  }
  const std::string_view line = std::string_view(*text).substr(0, text->find('\n'));
  for (const std::string& word : orva::Split(line, ',')) {
    if (orva::Trim(word) == kReplacementWord) return true;
  }
  return false;
}

Look LookAtMembers(int mdNumber) {
  const std::string pattern = orva::Format("/sys/block/md%d/md/dev-*", mdNumber);
  glob_t found{};
  const orva::Guard release([&] { ::globfree(&found); });
  const int globbed = ::glob(pattern.c_str(), 0, nullptr, &found);
  if (globbed == GLOB_NOMATCH) return Look::kDone;
  if (globbed != 0) {
    LOG(LOG_ERR, "Failed to glob '%s', errno=%m", pattern.c_str());
    return Look::kRetry;
  }
  for (std::size_t index = 0; index < found.gl_pathc; ++index) {
    const auto replacing = InReplacement(found.gl_pathv[index]);
    if (!replacing) return Look::kStateRetry;
    if (*replacing) return Look::kAgain;
  }
  return Look::kDone;
}

bool IsRebuilding(const RAIDInfo& info) {
  return info.rebuild.state == RAID_REBUILD_RUNNING || info.rebuild.state == RAID_REBUILD_STARTED;
}

// The child's whole life: wait for the RAID Q4 arrays, then feed.
int FeedWhenReady(const SpaceInfo& pool) {
  std::vector<orva::Owned<RAIDInfo>> secondStage;
  for (const RAIDList& node : orva::Each(pool.pRaidList)) {
    if (!node.pInfo) continue;
    orva::Owned<RAIDInfo> info;
    if (RAIDInfoGet(node.pInfo->szPath, orva::Out(info)) != 1) {
      LOG(LOG_ERR, "Failed to get RAID info: [%s]", node.pInfo->szPath);
      return FAIL("Failed to wait all RAIDQ4 finish stage 1 repair, skip fast repair");
    }
    if (info->level == RAID_LEVEL_RAIDQ4) secondStage.push_back(std::move(info));
  }
  if (!secondStage.empty()) {
    LOG(LOG_ERR, "Check and wait all RAID Q4 finish stage 1 repair");
    const auto sleep = [] { ::sleep(kSecondsBetweenChecks); };
    for (const auto& array : secondStage) {
      if (orva::space::fast_repair::WaitFirstRepairStage(*array, sleep) < 0) {
        return FAIL("Failed to wait all RAIDQ4 finish stage 1 repair, skip fast repair");
      }
    }
    LOG(LOG_ERR, "All RAID Q4 finish stage 1 repair");
  }
  const int fed = ORVAFastRepairTryFeedHints(&pool);
  if (fed < 0) LOG(LOG_ERR, "Fast repair finished with error");
  return fed;
}

// The child shares the caller's frames: nothing may unwind into them, or it would run the rest of the caller's
// operation a second time.
[[noreturn]] void RunChild(const SpaceInfo& pool) noexcept {
  int result = -1;
  try {
    result = FeedWhenReady(pool);
  } catch (...) {
    LOG(LOG_ERR, "Fast repair child stopped by an exception");
  }
  ::_exit(result);
}

}  // namespace

namespace orva::space::fast_repair {

int WaitFirstRepairStage(const RAIDInfo& array, const Pause& pause) try {
  int retries = 0;
  int stateRetries = 0;
  for (;; pause()) {
    orva::Owned<RAIDInfo> info;
    if (RAIDInfoGet(array.szPath, orva::Out(info)) != 1) {
      if (++retries > kRetries) return FAIL("Failed to get RAID info: [%s], retry = %d", array.szPath, retries);
      continue;
    }
    if (!IsRebuilding(*info)) {
      if (++retries > kRetries) {
        return FAIL("Detect md%d is not doing rebuild, retry = %d", info->mdNumber, retries);
      }
      continue;
    }
    switch (LookAtMembers(info->mdNumber)) {
      case Look::kDone:
        return 0;
      case Look::kAgain:
        break;
      case Look::kRetry:
        if (++retries > kRetries) return FAIL("Failed to glob members of md%d, retry = %d", info->mdNumber, retries);
        break;
      case Look::kStateRetry:
        if (++stateRetries >= kRetries) return FAIL("Failed to get disk state info, retry = %d", stateRetries);
        break;
    }
  }
}
CATCH_NO_MEMORY(-1)

}  // namespace orva::space::fast_repair

int SpaceFastRepairFeedHintsStart(const char* szSpacePath) try {
  if (!szSpacePath) return FAIL("NULL argument");
  orva::Owned<SpaceInfo> space;
  if (ORVASpaceInfoGet(szSpacePath, orva::Out(space)) < 1) return FAIL("Failed to clone space info");
  FastRepairCheckResult gate{};
  if (ORVAFastRepairCheck(space.get(), &gate) != 0) return FAIL("Failed to check space info");
  const pid_t child = OLIBCProcForkChildNoWait();
  if (child < 0) return FAIL("Failed to fork fast repair thread");
  if (child == 0) RunChild(*space);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFastRepairTryFeedHints(const SpaceInfo* pSpace) { return FeedHints(pSpace, false); }

int ORVAFastRepairTryFeedHintsOnlyVolume(const SpaceInfo* pSpace) { return FeedHints(pSpace, true); }
