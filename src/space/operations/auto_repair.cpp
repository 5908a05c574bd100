// The auto-repair switch: the key "enable" of the section "AutoRepair" in raid_setting.conf, "yes" or "no". Only
// stored here; the caller that reads it picks the disk and repairs.
#include <cstring>

#include <orva/platform/containers.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/space_repair.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"

namespace {

constexpr const char* kSection = "AutoRepair";
constexpr const char* kKey = "enable";
constexpr const char* kOn = "yes";
constexpr const char* kOff = "no";
constexpr int kHashSize = 512;

}  // namespace

int ORVAStgCoreAutoRepairConfigGet(int* pblEnabled) try {
  if (!pblEnabled) return FAIL("Bad parameters");
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) return FAIL("Failed to alllocate hash");
  OLIBCSzHash* raw = hash.release();
  const int keys = ORVARaidConfigGetSection(kSection, &raw);
  hash.reset(raw);
  if (keys < 0) return FAIL("Failed to get section [%s]", kSection);
  const char* value = OLIBCSzHashGetValue(hash.get(), kKey);
  *pblEnabled = value && std::strcmp(value, kOn) == 0 ? 1 : 0;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreAutoRepairIsEnabled(void) {
  int enabled = 0;
  return ORVAStgCoreAutoRepairConfigGet(&enabled) == 0 && enabled == 1 ? 1 : 0;
}

int ORVAStgCoreAutoRepairConfigSet(int blEnabled) try {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) return FAIL("Failed to alllocate hash");
  OLIBCSzHash* raw = hash.release();
  const int set = OLIBCSzHashSetValue(&raw, kKey, blEnabled ? kOn : kOff);
  hash.reset(raw);
  if (set < 0) return FAIL("Failed to set hash value");
  if (ORVARaidConfigSetSection(kSection, hash.get()) < 0) return FAIL("Failed to set hash section");
  return 0;
}
CATCH_NO_MEMORY(-1)
