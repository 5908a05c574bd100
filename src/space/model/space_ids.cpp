// The ids that the user interface shows: of volumes and LUNs, of pools (their reuse id) and of SSD caches.
#include "space/model/space_ids.h"

#include <cstring>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/fs.h>
#include <orva/storage/lvm.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_request.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_filter.h"

namespace {

using orva::space::kSsdCacheIdPrefix;
constexpr std::size_t kReuseIdRoom = SPACE_META_REUSE_ID_SIZE;

// The id of the cache that a flash-cache query finds ("ssd_<N>") into the buffer: N, or -1.
int CacheIdOf(const FlashCacheConfigQuery& query, char* buffer, size_t size, const char* noIdMessage) {
  orva::Owned<FlashCacheConfig> configs;
  FlashCacheConfig* raw = nullptr;
  const int found = ORVAFlashCacheConfigGet(&query, &raw);
  configs.reset(raw);
  if (found < 0) return FAIL("Fail to get SSD cache config");
  if (found == 0 || !configs) return FAIL("No SSD cache config found");
  const char* id = configs->szCacheId;
  if (!id || !*id) return FAIL("%s", noIdMessage);
  const std::string_view text = id;
  const auto number =
      text.starts_with(kSsdCacheIdPrefix) ? orva::ParseInt(text.substr(kSsdCacheIdPrefix.size())) : std::nullopt;
  if (!number || *number < 0 || *number > INT32_MAX) return FAIL("Failed to parse ssd cache id from %s", id);
  if (orva::CopyOut(buffer, size, text) < 0) return -1;
  return static_cast<int>(*number);
}

int CacheIdOfTarget(const SpaceInfo* space, char* buffer, size_t size) {
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_TARGET_UUID;
  query.szTargetUUID = space->szUUID;
  return CacheIdOf(query, buffer, size, "This ssd cache does not have id");
}

}  // namespace

int ORVASpaceSsdCacheIdGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) try {
  if (!pSpace || !szBuffer || cbBuffer == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (pSpace->type != SPACE_TYPE_SSD_CACHE) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Not an SSD cache space");
  FlashCacheConfigQuery query{};
  query.kind = FLASHCACHE_QUERY_CACHE_UUID;
  query.szCacheUUID = pSpace->szUUID;
  return CacheIdOf(query, szBuffer, cbBuffer, "This ssd cache does not have id");
}
CATCH_NO_MEMORY(-1)

int ORVASpaceSsdCacheIdOnReferenceGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) try {
  if (!pSpace || !szBuffer || cbBuffer == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return CacheIdOfTarget(pSpace, szBuffer, cbBuffer);
}
CATCH_NO_MEMORY(-1)

int ORVASpaceSsdCacheIdOnVolumeGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) try {
  if (!pSpace || !szBuffer || cbBuffer == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (pSpace->type != SPACE_TYPE_VOLUME) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Not a volume space");
  return CacheIdOfTarget(pSpace, szBuffer, cbBuffer);
}
CATCH_NO_MEMORY(-1)

int ORVASpaceUIVolumeIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) try {
  if (!pSpace || !szBuffer || cbBuffer == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  std::string id;
  if (pSpace->type == SPACE_TYPE_VOLUME) {
    const int number = ORVAVolIDParse(pSpace->szReference);
    if (number < 1) return FAIL("Failed to parse volume id from [%s]", pSpace->szReference);
    id = std::to_string(number);
  } else if (pSpace->type == SPACE_TYPE_LUN) {
    id = pSpace->szReference;
  } else {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Bad parameters: (%u,%s)", pSpace->type, pSpace->szPath);
  }
  if (orva::CopyOut(szBuffer, cbBuffer, id) < 0) return -1;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceStoagePoolReuseIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) try {
  if (!pSpace || !szBuffer || cbBuffer == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (pSpace->deviceType == SPACE_DEVICE_SINGLE) {
    LOG(LOG_DEBUG, "Single disk space has no reuse id");
    return 0;
  }
  switch (pSpace->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
      break;
    case SPACE_TYPE_SSD_CACHE:
      return 0;
    default:
      LOG(LOG_ERR, "Bad parameters: (%u,%s)", pSpace->type, pSpace->szPath);
      return 0;
  }
  orva::Owned<SpaceInfo> pool;
  const SpaceInfo* owner = pSpace;
  if (!orva::space::IsTopLevel(*pSpace)) {
    // The owner holds the record only once the call's statement has ended.
    const int found = ORVASpaceInfoGet(pSpace->szParent, orva::Out(pool));
    if (found < 1 || !pool) return FAIL("Failed to get space info for [%s]", pSpace->szParent);
    owner = pool.get();
  }
  orva::Owned<SpaceMeta> entry;
  if (ORVASpaceMetaGet(owner->szPath, orva::Out(entry)) < 0) {
    if (OLIBCErrGet() == OLIBC_ERR_NO_SECTION)
      return FAIL("Failed to parse storage pool reuse ID: [%s]", owner->szPath);
    return FAIL("Failed to get storage pool reuse ID: [%s]", owner->szPath);
  }
  int number = 0;
  if (!entry || ORVASpaceReuseIDParse(entry->szReuseId, &number) < 0) {
    return FAIL("Failed to parse storage pool reuse ID: [%s]", owner->szPath);
  }
  if (orva::CopyOut(szBuffer, cbBuffer, entry->szReuseId) < 0) return -1;
  return number;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceUIPoolIDGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer) try {
  if (!pSpace || !szBuffer || cbBuffer == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  char reuseId[kReuseIdRoom] = "";
  const int number = ORVASpaceStoagePoolReuseIDGet(pSpace, reuseId, sizeof(reuseId));
  if (number < 1) return FAIL("Failed to get pool id of [%s]", pSpace->szPath);
  const std::string id = std::to_string(number);
  if (orva::CopyOut(szBuffer, cbBuffer, id) < 0) return -1;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolPathParse(const char* szPath, LVMPathInfo* pInfo) { return LVMPathParse(szPath, pInfo); }
