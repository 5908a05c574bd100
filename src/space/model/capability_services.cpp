// The checks beside the task capabilities: data scrubbing, the write cache, and the room left under high
// availability.
#include <cstring>
#include <memory>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/fs.h>
#include <orva/platform/ha.h>
#include <orva/platform/model.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_request.h>
#include <orva/storage/space_size.h>
#include <orva/storage/support.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr const char* kWriteCacheKey = "support_write_cache";
constexpr const char* kFlashCacheLibrary = "liborvaflashcache.so";
constexpr const char* kConfigGet = "ORVAFlashCacheConfigGet";
constexpr const char* kConfigFree = "ORVAFlashCacheConfigFree";
// The summary text is compared as a whole with kSummaryNormal, so this must have room for that
// word and its ending zero.
constexpr std::size_t kSummaryRoom = 64;
constexpr std::string_view kSummaryNormal = "normal";

using ConfigGet = int (*)(const FlashCacheConfigQuery*, FlashCacheConfig**);
using ConfigFree = void (*)(FlashCacheConfig*);

bool HoldsBtrfs(const char* mountPoint) {
  return ORVAGetFSType(mountPoint, ORVA_GET_FS_TYPE_MOUNT_POINT) == ORVA_FS_BTRFS;
}

// The flash-cache library as opened at run time, closed when the owner goes.
class FlashCacheLibrary {
 public:
  FlashCacheLibrary() = default;
  // A copy would share handle_, and the two destructors would then close one handle twice.
  FlashCacheLibrary(const FlashCacheLibrary&) = delete;
  FlashCacheLibrary& operator=(const FlashCacheLibrary&) = delete;
  ~FlashCacheLibrary() { ORVAStgCoreDlClose(handle_); }

  // Lookups on one object go through the same handle_, which the destructor closes. A returned
  // pointer must not be called once the object is gone.
  void* Symbol(const char* name) {
    void* symbol = ORVAStgCoreDlOpen(&handle_, kFlashCacheLibrary, name);
    if (!symbol) LOG(LOG_ERR, "Failed to dlopen [%s] of [%s]", name, kFlashCacheLibrary);
    return symbol;
  }

 private:
  void* handle_ = nullptr;
};

// Write-back caches (mode 1 or 4) whose SSD-cache space is gone hold the only copy of dirty blocks.
bool DirtyWithoutCache(const FlashCacheConfig& config) {
  return config.cacheMissing != 0 &&
         (config.mode == BLOCK_CACHE_MODE_BACK || config.mode == BLOCK_CACHE_MODE_BACK_BYPASS);
}

}  // namespace

// One hit is enough: an array with a parity level, the space itself as a Btrfs volume, or a Btrfs
// volume in its volume group. A null space answers 0, not -1, so callers cannot tell it from
// "unsupported".
int ORVASpaceSupportDataScrubbing(const SpaceInfo* pSpace) {
  if (!pSpace) {
    LOG(LOG_ERR, "Scrubbing:Bad Parameter");
    return 0;
  }
  for (const auto& node : orva::Each(pSpace->pRaidList)) {
    // RAID_LEVELS_PARITY is a mask, so one test covers each parity level in it.
    if (node.pInfo && (node.pInfo->level & RAID_LEVELS_PARITY)) return 1;
  }
  if (pSpace->type == SPACE_TYPE_VOLUME && HoldsBtrfs(pSpace->szReference)) return 1;
  // Without a volume group there are no further volumes to look at, and the arrays and the space
  // itself have already said no.
  if (!pSpace->pVgInfo) return 0;
  for (const auto& lv : orva::Each(pSpace->pVgInfo->pLvList)) {
    if (lv.type == SPACE_TYPE_VOLUME && HoldsBtrfs(lv.szReference)) return 1;
  }
  return 0;
}

// The return value tells only whether the question could be answered; the verdict is in pAnswer.
// After a -1 from the status query szPath is already written, but supported, canRun and szReason
// are not.
int ORVASpaceCanDoDataScrubbing(const SpaceInfo* pSpace, SpaceScrubbingAnswer* pAnswer) try {
  if (!pSpace || !pAnswer) return FAIL("Scrubbing:Bad Parameter");
  orva::CopyText(pAnswer->szPath, pSpace->szPath);
  char summary[kSummaryRoom] = "";
  if (ORVASpaceSummaryStatusGet(pSpace, summary, sizeof summary) < 0) {
    return FAIL("Scrubbing:Failed to get status of space %s", pSpace->szPath);
  }
  // A refusal is a successful answer, hence the 0 that the callers below pass on.
  const auto refuse = [&](uint8_t supported, const char* reason) {
    pAnswer->supported = supported;
    pAnswer->canRun = 0;
    orva::CopyText(pAnswer->szReason, reason);
    return 0;
  };
  if (ORVASpaceSupportDataScrubbing(pSpace) != 1) return refuse(0, "not_support");
  // An abnormal space is reported as unsupported too, while a busy one keeps supported at 1.
  if (summary != kSummaryNormal) return refuse(0, "abnormal");
  // A space whose current action is scrubbing itself is not busy here: it goes on to canRun 1.
  if (pSpace->status.activity != SPACE_ACTIVITY_IDLE && pSpace->status.action != SPACE_TASK_DATA_SCRUBBING) {
    return refuse(1, "busy");
  }
  // szReason stays as the caller passed it, so it has meaning only when canRun is 0.
  pAnswer->supported = 1;
  pAnswer->canRun = 1;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceCanEnable(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL("Bad parameters");
  // Where the write cache is not supported there can be nothing to check, and the library is not
  // opened at all.
  if (OLIBCSupportGet(kWriteCacheKey) != 1) return 1;
  FlashCacheLibrary library;
  const auto get = reinterpret_cast<ConfigGet>(library.Symbol(kConfigGet));
  // A library or symbol that cannot be loaded gives 0, the cautious answer, rather than -1.
  if (!get) return 0;
  const auto release = reinterpret_cast<ConfigFree>(library.Symbol(kConfigFree));
  if (!release) return 0;
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_TARGET_REFERENCE;
  query.szTargetReference = pSpace->szReference;
  FlashCacheConfig* found = nullptr;
  const int count = get(&query, &found);
  // Ownership is taken before count is checked, so a list handed out along with an error is still
  // released. This must stay declared after library: locals are destroyed in reverse order, and
  // release has to run while the library that holds its code is open.
  const std::unique_ptr<FlashCacheConfig, ConfigFree> configs(found, release);
  // A configuration that cannot be read may hide a dirty cache: nothing is enabled over it.
  if (count < 0) {
    LOG(LOG_ERR, "Fail to get SSD cache config");
    return 0;
  }
  // A single dirty cache without its SSD space blocks the enable; an empty list allows it.
  for (const auto& config : orva::Each(configs.get())) {
    if (DirtyWithoutCache(config)) return 0;
  }
  return 1;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceAllocatableSizeGet(uint64_t* pullBytes) {
  if (!pullBytes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (ORVAHAIsRunning() != 1) return 0;
  const uint64_t limit = ORVASpaceSizeLimitGet();
  // A limit of 0 means there is none to report, so the result is 0 and *pullBytes is left
  // untouched, as when high availability is not running.
  if (limit == 0) return 0;
  uint64_t total = 0;
  // The sizes are unsigned, so a total above the limit must give 0 instead of wrapping: with limit
  // 100, a total of 70 leaves 30 and a total of 130 leaves 0.
  if (ORVASpaceTotalVolLunSizeGet(&total) < 0) return FAIL("Failed to get total pool size");
  *pullBytes = total > limit ? 0 : limit - total;
  return 1;
}
