// The RAID settings file, read and written under storage lock 8.
#include <orva/platform/files.h>
#include <orva/storage/lock.h>
#include <orva/storage/raid_tuning.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/umask_scope.h"
#include "raid/tuning_steps.h"
#include "util/storage_lock.h"

namespace {

using orva::raid::kRaidSettingsFile;

// Both callers already hold the storage lock here, so no other holder of that lock can come
// between the existence check and the creation.
bool CreateWhenMissing() {
  if (orva::Exists(kRaidSettingsFile)) return true;
  LOG(LOG_INFO, "Create file %s", kRaidSettingsFile);
  // The mask is set here because the callers arrive with different ones: ORVARaidConfigSetSection
  // runs with 0 at this point, ORVARaidConfigGetSection sets none.
  const orva::UmaskScope mask(orva::kWriteMask);
  if (OLIBCFileTouch(kRaidSettingsFile) < 0) return LOG(LOG_ERR, "Faild to create file %s", kRaidSettingsFile), false;
  return true;
}

}  // namespace

// The caller supplies the hash, since a null *ppHash is refused. On success the result is the
// entry count of the whole hash after the read, not the reader's own return value.
int ORVARaidConfigGetSection(const char* szSection, OLIBCSzHash** ppHash) {
  if (!szSection || !ppHash || !*ppHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const orva::StorageLock lock(SPACE_LOCK_RAID_SETTING_CONF);
  if (!lock.Held()) return FAIL("Failed to get lock when try to get section from config file");
  if (!CreateWhenMissing()) return -1;
  if (OLIBCFileGetSection(kRaidSettingsFile, szSection, ppHash) < 0) {
    return FAIL("Failed to get section '%s' in file '%s'", szSection, kRaidSettingsFile);
  }
  return OLIBCSzHashCount(*ppHash);
}

// Keys in pHash override stored ones and the rest stay. With a=1, b=2 stored and b=3, c=4 given,
// the section becomes a=1, b=3, c=4. A key therefore can't be dropped through this call;
// RAIDConfigRemoveKeyFromSection does that.
int ORVARaidConfigSetSection(const char* szSection, const OLIBCSzHash* pHash) try {
  if (!szSection || !pHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  orva::Owned<OLIBCSzHash> merged(OLIBCSzHashAlloc(0));
  if (!merged) return FAIL("Failed to allocate hash");
  const orva::UmaskScope mask(0);
  // Held from the read to the write back: a change saved by another holder in between would be
  // overwritten by the merged copy.
  const orva::StorageLock lock(SPACE_LOCK_RAID_SETTING_CONF);
  if (!lock.Held()) return FAIL("Failed to get lock when setting section to file %s", kRaidSettingsFile);
  if (!CreateWhenMissing()) return -1;

  OLIBCSzHash* raw = merged.get();
  const int exists = OLIBCFileGetSection(kRaidSettingsFile, szSection, &raw);
  if (exists < 0) return FAIL("Failed to get section '%s'", szSection);
  const orva::UmaskScope writing(orva::kWriteMask);
  // Zero means that the section isn't there yet, so pHash is written as it is with nothing to
  // merge.
  if (exists == 0) {
    if (OLIBCFileAddSection(kRaidSettingsFile, szSection, pHash, nullptr) < 1) {
      return FAIL("Failed to add section '%s' to file '%s'", szSection, kRaidSettingsFile);
    }
    return 0;
  }
  // The platform's writer replaces a section whole: the keys that stay are merged in here.
  orva::Owned<OLIBCSzList> keys(OLIBCSzListAlloc(0));
  // The enumeration takes the list by address and may replace it. Ownership is given up before the
  // call and taken back from the resulting pointer, ahead of the error check, so that the failure
  // path frees it too.
  OLIBCSzList* keyList = keys.release();
  const int count = OLIBCSzHashEnumKey(pHash, &keyList);
  keys.reset(keyList);
  if (count < 0) return FAIL("Failed to modify section '%s' to file '%s'", szSection, kRaidSettingsFile);
  for (int i = 0; i < keyList->count; ++i) {
    const char* key = keyList->items[i];
    const char* value = OLIBCSzHashGetValue(pHash, key);
    if (OLIBCSzHashSetValue(&raw, key, value) < 0) {
      LOG(LOG_ERR, "Failed to set hash value of %s to '%s'", key, value);
      return FAIL("Failed to modify section '%s' to file '%s'", szSection, kRaidSettingsFile);
    }
  }
  if (OLIBCFileSetSection(kRaidSettingsFile, szSection, raw, nullptr) < 1) {
    return FAIL("Failed to set section '%s' of file '%s'", szSection, kRaidSettingsFile);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

void RAIDConfigRemoveKeyFromSection(const char* szSection, const char* szKey) try {
  if (!szSection || !szKey) {
    LOG(LOG_ERR, "Bad parameter");
    return;
  }
  // With no file there is no key to remove, so this returns before taking the lock and doesn't
  // create the file.
  if (!orva::Exists(kRaidSettingsFile)) return;
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  if (!hash) {
    LOG(LOG_ERR, "Failed to alllocate hash");
    return;
  }
  const orva::UmaskScope mask(orva::kWriteMask);
  const orva::StorageLock lock(SPACE_LOCK_RAID_SETTING_CONF);
  if (!lock.Held()) {
    LOG(LOG_ERR, "Failed to get lock when setting section to file %s", kRaidSettingsFile);
    return;
  }
  OLIBCSzHash* raw = hash.get();
  if (OLIBCFileGetSection(kRaidSettingsFile, szSection, &raw) < 0) {
    LOG(LOG_ERR, "Failed to get section '%s' in file '%s'", szSection, kRaidSettingsFile);
    return;
  }
  OLIBCSzHashRemove(raw, szKey);
  // A section that loses its last key goes away whole. Removing a from a=1, b=2 writes back b=2;
  // removing a from a=1 alone leaves a count of 0 and removes the section.
  if (OLIBCSzHashCount(raw) > 0) {
    if (OLIBCFileSetSection(kRaidSettingsFile, szSection, raw, nullptr) < 1) {
      LOG(LOG_ERR, "Failed to set section '%s' of file '%s'", szSection, kRaidSettingsFile);
    }
  } else if (OLIBCFileRemoveSection(kRaidSettingsFile, szSection) < 0) {
    LOG(LOG_ERR, "Failed to remove section '%s' of file '%s'", szSection, kRaidSettingsFile);
  }
}
CATCH_NO_MEMORY()
