// Services on one space record: the word that sums up its state, stopping it, and the record of the
// virtual-machine edition.
#include <optional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/storage/lvm.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

// These words reach the caller letter for letter; the degraded one is spelled "degrade".
constexpr const char* kSummaryCrashed = "crashed";
constexpr const char* kSummaryDegraded = "degrade";
constexpr const char* kSummaryAttention = "attention";
constexpr const char* kSummaryNormal = "normal";
// The partition of the virtual-machine edition's device that carries the volume.
constexpr const char* kVkovPartition = "1";

// A volume needs attention when no file system is found at its path, or the one found reports errors.
bool NeedsAttention(const char* volumePath) {
  FSInfo* raw = nullptr;
  const int found = FSInfoGet(volumePath, &raw);
  // Ownership is taken before the result is judged, so the record is freed on every path.
  const orva::Owned<FSInfo> info(raw);
  return found < 1 || !info || info->state == ORVA_FS_STATE_ERROR;
}

bool IsIdle(const SpaceInfo& space) { return space.status.activity == SPACE_ACTIVITY_IDLE; }

// Whether an idle volume of the space's volume group needs attention; nothing when one cannot be looked up.
std::optional<bool> HasVolumeNeedingAttention(const SpaceInfo& space) {
  // A space without a volume group has no volumes to ask about, which is an answer of false and
  // not a failed lookup.
  if (!space.pVgInfo) return false;
  for (const auto& lv : orva::Each(space.pVgInfo->pLvList)) {
    if (lv.type != SPACE_TYPE_VOLUME) continue;
    orva::Owned<SpaceInfo> child;
    const int found = ORVASpaceInfoGet(lv.szPath, orva::Out(child));
    if (found < 0) {
      LOG(LOG_ERR, "Failed to get space info of %s", lv.szPath);
      return std::nullopt;
    }
    // A volume that is not found, or that is busy, is passed over without a log line and the walk
    // goes on; the first idle one in trouble ends it.
    if (found == 1 && child && IsIdle(*child) && NeedsAttention(child->szReference)) return true;
  }
  return false;
}

// A crashed write-back cache in front of the space asks for the user's attention.
bool IsCacheInAttention(const SpaceInfo& space) {
  // The lookup goes by the UUID of the cache's target, so the space's own UUID is the only name
  // filled in.
  const FlashCacheConfigQuery query{FLASHCACHE_QUERY_TARGET_UUID, nullptr, nullptr, space.szUUID, nullptr, nullptr};
  orva::Owned<FlashCacheConfig> config;
  const int found = ORVAFlashCacheConfigTmpGet(&query, orva::Out(config));
  if (found < 0) {
    LOG(LOG_ERR, "Failed to get SSD cache config");
    // A failed lookup counts as no cache trouble, so the summary still gets a word. A failed
    // volume lookup, in contrast, leaves the summary without one.
    return false;
  }
  return found > 0 && config && config->mode == BLOCK_CACHE_MODE_BACK_CRASH;
}

// The tests run from worst to mildest and the first match wins, so their order is the ranking of
// the words. Crashed is reported whatever the space is doing.
std::optional<const char*> SummaryOf(const SpaceInfo& space) {
  if (ORVASpaceIsCrashed(&space) == 1) return kSummaryCrashed;
  // Degraded is reported only while the space is idle. A degraded volume under repair falls
  // through to the later tests and reads "normal" if its file system and cache raise nothing.
  if (ORVASpaceIsDegrade(&space) == 1 && IsIdle(space)) return kSummaryDegraded;
  if (space.deviceType == SPACE_DEVICE_JVX && ORVAStgCoreSpaceIsJVXFakeNoraml(&space, nullptr) == 1 && IsIdle(space)) {
    return kSummaryDegraded;
  }
  // A volume is judged by its own file system; any other type of space is judged by the volumes in
  // its volume group.
  if (space.type == SPACE_TYPE_VOLUME) {
    if (NeedsAttention(space.szReference)) return kSummaryAttention;
  } else {
    const auto attention = HasVolumeNeedingAttention(space);
    if (!attention) return std::nullopt;
    if (*attention) return kSummaryAttention;
  }
  if (IsCacheInAttention(space)) return kSummaryAttention;
  return kSummaryNormal;
}

}  // namespace

// The buffer is written only once a word has been chosen, so a failed lookup returns -1 without
// touching it. Ten bytes hold any of the words, since the longest, "attention", has nine letters
// and a closing zero.
int ORVASpaceSummaryStatusGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) try {
  if (!pSpace || !szBuffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto summary = SummaryOf(*pSpace);
  if (!summary) return -1;
  if (!orva::CopyText(szBuffer, cbBuffer, *summary)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "buffer too small for status '%s'", *summary);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceStop(SpaceInfo* pSpace) {
  if (!pSpace)
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", "(((void *)0) != pSpaceInfo)", 0);
  // A volume that was not mounted counts as unmounted, so stopping a space twice does not fail
  // here. The error slot is read right after the failed call, before another call can change it.
  if ((pSpace->type & SPACE_TYPE_VOLUME) && VolumeUnmountNoPlugin(pSpace->szReference) < 0 &&
      OLIBCErrGet() != OLIBC_ERR_NOT_MOUNTED) {
    return FAIL("Fail to unmount [%s]", pSpace->szReference);
  }
  // The virtual layers come down only after the unmount has succeeded, because a mounted file
  // system still uses the device they provide.
  if (ORVAVSpaceUnloadAll(pSpace, nullptr, 0) < 0) return FAIL("Fail to unload virtual space of [%s]", pSpace->szPath);
  return 0;
}

// Returns nullptr without setting an error when an argument is null, the model supports RAID or
// the system is not this edition. On success the caller owns the record.
SpaceInfo* ORVASpaceVKOVVolAlloc(const char* szDevicePrefix, const char* szReference) try {
  if (!szDevicePrefix || !szReference || OLIBCSupportRAID() || !OLIBCIsVKOV()) return nullptr;
  orva::Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  if (!space) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc space file obj");
  // The number is appended directly: the prefix "/dev/sdb" gives "/dev/sdb1". The same path serves
  // as the space's path and its parent.
  const std::string path = std::string(szDevicePrefix) + kVkovPartition;
  // A text that does not fit its field fails the whole call, and the owner frees the half-filled
  // record.
  if (!orva::CopyText(space->szPath, path) || !orva::CopyText(space->szParent, path) ||
      !orva::CopyText(space->szReference, szReference)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  space->deviceType = SPACE_DEVICE_SINGLE;
  space->type = SPACE_TYPE_VOLUME;
  space->containerType = SPACE_CONTAINER_INTERNAL;
  return space.release();
}
CATCH_NO_MEMORY(nullptr)
