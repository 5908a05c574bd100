// Services on the arrays of a space: partitions added with the space block kept in step, a pool's stripe-cache size
// in the RAID settings file, the model's RAID-group split unit and a manual md repair pass.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/model.h>
#include <orva/storage/lock.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_raid.h>
#include <orva/storage/space_request.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/raid_common.h"
#include "util/storage_lock.h"
#include "util/sz_list.h"

namespace {

// raid_setting.conf: one key per pool, its reuse id, with the size in pages; an empty value is no setting.
constexpr const char* kStripeCacheSection = "StripeCacheSize";
constexpr int kStripeCacheHashSize = 512;
constexpr std::size_t kReuseIdSize = 128;
constexpr int kNoSetting = 0;

constexpr const char* kSplitUnitKey = "raidgroup_split_units";
constexpr int kDefaultSplitUnit = 12;
constexpr std::size_t kModelValueSize = 64;

constexpr const char* kForceRaid6RcwKey = "force_raid6_rcw";
constexpr std::string_view kYes = "yes";
constexpr std::string_view kRepair = "repair";
constexpr int kRMWOn = 1;

std::optional<std::string> ModelValue(const char* key) {
  char value[kModelValueSize] = "";
  if (OLIBCFileGetKeyValue(ORVA_MODEL_DEFAULTS_FILE, key, value, sizeof value, 0) != 1) return std::nullopt;
  return std::string(value);
}

bool HasArray(const SpaceInfo& space, const char* mdPath) {
  RAIDListFilter filter{};
  filter.szKey = mdPath;
  filter.mode = RAID_FILTER_BY_MD_PATH;
  return RAIDListSearch(space.pRaidList, &filter, nullptr) == 1;
}

// The disks of the partitions, each once, in the order first met; a partition whose disk cannot be told is left out.
std::vector<std::string> DisksOf(const OLIBCSzList& parts) {
  std::vector<std::string> disks;
  for (const std::string& part : orva::ItemsOf(&parts)) {
    auto disk = orva::raid::WholeDiskOf(part.c_str());
    if (!disk) {
      LOG(LOG_ERR, "Failed to get disk path: [%s]", part.c_str());
      continue;
    }
    if (std::ranges::find(disks, *disk) == disks.end()) disks.push_back(std::move(*disk));
  }
  return disks;
}

std::optional<std::string> ReuseIdOf(const SpaceInfo& space) {
  char reuseId[kReuseIdSize] = "";
  if (ORVASpaceStoagePoolReuseIDGet(&space, reuseId, sizeof reuseId) < 1 || !reuseId[0]) return std::nullopt;
  return std::string(reuseId);
}

// A stored size as the arrays may take it: 0 for none or for text that is no size, else within the bounds.
int StoredSize(const char* value) {
  if (!value || !value[0]) return kNoSetting;
  const auto number = orva::ParseInt(orva::Trim(value)).value_or(kNoSetting);
  if (number == kNoSetting) {
    LOG(LOG_ERR, "Bad config %s, return default mode", value);
    return kNoSetting;
  }
  const int bounded = static_cast<int>(std::clamp<int64_t>(number, SPACE_STRIPE_CACHE_MIN, SPACE_STRIPE_CACHE_MAX));
  if (bounded != number) LOG(LOG_WARNING, "config %s out of range, return %d", value, bounded);
  return bounded;
}

bool HasParityArray(const SpaceInfo& space) {
  for (const RAIDList& node : orva::Each(space.pRaidList)) {
    if (node.pInfo && (node.pInfo->level & RAID_LEVELS_PARITY)) return true;
  }
  return false;
}

// The sync_action of md<N>, written as one word.
void StartRepair(const RAIDInfo& array) {
  const std::string attribute = orva::Format("/sys/block/md%d/md/sync_action", array.mdNumber);
  const orva::Fd file(::open(attribute.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file) {
    LOG(LOG_ERR, "Fail to open [%s] for write. error=%m", attribute.c_str());
    return;
  }
  if (::write(file.Get(), kRepair.data(), kRepair.size()) != static_cast<ssize_t>(kRepair.size())) {
    LOG(LOG_ERR, "Fail to trigger RAID rebuild of [%s]. error=%m", array.szPath);
  }
}

}  // namespace

int ORVASpaceRAIDAddDisk(const SpaceInfo* pSpace, const char* szMdPath, const OLIBCSzList* pslParts) try {
  if (!pSpace || !szMdPath || !pslParts) return FAIL("bad parameters");
  if (!HasArray(*pSpace, szMdPath)) return FAIL("invalid raid path [%s] not in space [%s]", szMdPath, pSpace->szPath);
  for (const std::string& part : orva::ItemsOf(pslParts)) {
    if (RAIDAdd(szMdPath, part.c_str()) < 0) return FAIL("Failed to add %s into %s", part.c_str(), szMdPath);
  }
  // The partitions are members now: a block that could not follow them is rewritten by the next change.
  if (UpdateSpaceBlock(pSpace, orva::ListOf(DisksOf(*pslParts)).get()) < 0) LOG(LOG_ERR, "Failed to update orvablock");
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceRAIDStripeCacheSizeGetFromConfig(const SpaceInfo* pSpace) try {
  if (!pSpace) {
    LOG(LOG_ERR, "Bad Parameters");
    return kNoSetting;
  }
  orva::Owned<OLIBCSzHash> settings(OLIBCSzHashAlloc(kStripeCacheHashSize));
  if (!settings) {
    LOG(LOG_ERR, "Failed to alllocate hash");
    return kNoSetting;
  }
  OLIBCSzHash* raw = settings.get();
  if (ORVARaidConfigGetSection(kStripeCacheSection, &raw) < 0) {
    LOG(LOG_ERR, "Failed to read config file");
    return kNoSetting;
  }
  const auto reuseId = ReuseIdOf(*pSpace);
  if (!reuseId) {
    LOG(LOG_ERR, "Can not resolve pool reuse ID [%s]", pSpace->szPath);
    return kNoSetting;
  }
  return StoredSize(OLIBCSzHashGetValue(settings.get(), reuseId->c_str()));
}
CATCH_NO_MEMORY(kNoSetting)

int ORVASpaceRAIDStripeCacheSizeSetToConfig(const SpaceInfo* pSpace, int size) try {
  if (!pSpace || !pSpace->pRaidList) return FAIL("Bad Parameters");
  orva::Owned<OLIBCSzHash> setting(OLIBCSzHashAlloc(kStripeCacheHashSize));
  if (!setting) return FAIL("Can not allocate hash");
  if (size != kNoSetting && (size < SPACE_STRIPE_CACHE_MIN || size > SPACE_STRIPE_CACHE_MAX)) {
    return FAIL("Invalid size %d, size must greater than %d and less than %d", size, SPACE_STRIPE_CACHE_MIN,
                SPACE_STRIPE_CACHE_MAX);
  }
  const std::string value = size == kNoSetting ? std::string() : std::to_string(size);
  if (!HasParityArray(*pSpace)) return FAIL("This pool do not support stripe cache");
  const auto reuseId = ReuseIdOf(*pSpace);
  if (!reuseId) return FAIL("Can not resolve pool reuse ID [%s]", pSpace->szPath);
  OLIBCSzHash* raw = setting.get();
  if (OLIBCSzHashSetValue(&raw, reuseId->c_str(), value.c_str()) < 0) {
    return FAIL("Failed to set value %s to key %s", value.c_str(), reuseId->c_str());
  }
  if (ORVARaidConfigSetSection(kStripeCacheSection, setting.get()) < 0) return FAIL("Failed to update section");
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceRAIDStripeCacheSizeRemoveFromConfig(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL("Bad Parameters");
  const orva::StorageLock lock(SPACE_LOCK_RAID_STRIPE_CACHE_RESIZE, SPACE_LOCK_WAIT_DEFAULT);
  if (!lock.Held()) return FAIL("Failed to get lock when resizing raid stripe cache size");
  const auto reuseId = ReuseIdOf(*pSpace);
  if (!reuseId) return FAIL("Can not resolve pool reuse ID for space [%s]", pSpace->szPath);
  RAIDConfigRemoveKeyFromSection(kStripeCacheSection, reuseId->c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

// A unit that is missing or no positive number would split no group: the model's usual unit stands.
int ORVASpaceRAIDGroupSplitUnit(void) try {
  const auto value = ModelValue(kSplitUnitKey);
  const auto unit = value ? orva::ParseInt(orva::Trim(*value)) : std::nullopt;
  if (!unit || *unit < 1 || *unit > INT32_MAX) return kDefaultSplitUnit;
  return static_cast<int>(*unit);
}
CATCH_NO_MEMORY(kDefaultSplitUnit)

// Every array goes on to the next step whatever befell the one before: the pass is a request, not an operation.
int ORVASpaceRebuildTrigger(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const bool forceRaid6Rcw = ModelValue(kForceRaid6RcwKey) == kYes;
  for (const RAIDList& node : orva::Each(pSpace->pRaidList)) {
    if (!node.pInfo) continue;
    const RAIDInfo& array = *node.pInfo;
    StartRepair(array);
    if (array.level == RAID_LEVEL_RAID6 && forceRaid6Rcw) continue;
    if (RAIDEnableRMW(array.szPath, kRMWOn) < 0) LOG(LOG_ERR, "failed to enable RMW");
  }
  return 0;
}
CATCH_NO_MEMORY(0)
