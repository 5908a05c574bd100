/*
 * Both directions go through a temporary string hash: a read fills it with the whole section and
 * picks one key, a store passes it on holding a single pair.
 */
#include "space/operations/raid_setting_value.h"

#include <orva/platform/containers.h>
#include <orva/storage/raid_tuning.h>

#include "base/log.h"
#include "base/owned.h"

namespace orva::space {
namespace {

constexpr int kHashBuckets = 512;

}  // namespace

RaidSettingText RaidSettingGet(const char* section, const char* key) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashBuckets));
  if (!hash) return LOG(LOG_ERR, "Failed to alllocate hash"), RaidSettingText{};
  OLIBCSzHash* raw = hash.release();
  const int keys = ORVARaidConfigGetSection(section, &raw);
  // The call could change raw through its address, so ownership is taken back before the first
  // return, on failure too.
  hash.reset(raw);
  if (keys < 0) return LOG(LOG_ERR, "Failed to get section [%s]", section), RaidSettingText{};
  const char* value = OLIBCSzHashGetValue(hash.get(), key);
  // An absent key still counts as read, unlike a failed section read.
  if (!value) return {.read = true};
  // The text is copied here, before the hash is freed.
  return {.read = true, .value = value};
}

int RaidSettingSet(const char* section, const char* key, const std::string& value) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashBuckets));
  if (!hash) return FAIL("Failed to alllocate hash");
  OLIBCSzHash* raw = hash.release();
  const int set = OLIBCSzHashSetValue(&raw, key, value.c_str());
  hash.reset(raw);
  if (set < 0) return FAIL("Failed to set hash value");
  if (ORVARaidConfigSetSection(section, hash.get()) < 0) return FAIL("Failed to set hash section");
  return 0;
}

}  // namespace orva::space
