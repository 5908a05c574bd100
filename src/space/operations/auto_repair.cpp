// The auto-repair switch: the key "enable" of the section "AutoRepair" in raid_setting.conf, "yes" or "no". Only
// stored here; the caller that reads it picks the disk and repairs.
#include <orva/storage/space_repair.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "space/operations/raid_setting_value.h"

namespace {

constexpr const char* kSection = "AutoRepair";
constexpr const char* kKey = "enable";

}  // namespace

int ORVAStgCoreAutoRepairConfigGet(int* pblEnabled) try {
  if (!pblEnabled) return FAIL("Bad parameters");
  const auto setting = orva::space::RaidSettingGet(kSection, kKey);
  if (!setting.read) return -1;
  *pblEnabled = setting.value == orva::space::kSettingYes ? 1 : 0;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreAutoRepairIsEnabled(void) {
  int enabled = 0;
  return ORVAStgCoreAutoRepairConfigGet(&enabled) == 0 && enabled == 1 ? 1 : 0;
}

int ORVAStgCoreAutoRepairConfigSet(int blEnabled) try {
  return orva::space::RaidSettingSet(kSection, kKey, blEnabled ? orva::space::kSettingYes : orva::space::kSettingNo);
}
CATCH_NO_MEMORY(-1)
