// The "raid" hook events: an added member, an assembled array, a stopped array.
#include <string>

#include <orva/platform/hooks.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_wait.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/raid_common.h"

namespace {

constexpr const char* kCategory = "raid";

int Open(const char* event, OLIBPluginHandle* pHandle) {
  if (!pHandle) return -1;
  return OLIBPluginSDKInit(kCategory, event, pHandle);
}

// A failed set switches the hook off, so that no program runs with half its arguments.
bool SetOrDisable(OLIBPluginHandle handle, const char* name, const char* value) {
  if (OLIBPluginSetArg(handle, name, value) == 0) return true;
  OLIBPluginDisable(handle);
  return false;
}

}  // namespace

int RAIDPluginAddInit(OLIBPluginHandle* pHandle) { return Open("raid/add", pHandle); }
int RAIDPluginAssembleInit(OLIBPluginHandle* pHandle) { return Open("raid/assemble", pHandle); }
int RAIDPluginStopInit(OLIBPluginHandle* pHandle) { return Open("raid/stop", pHandle); }

int RAIDPluginSetRaidInfoArgs(OLIBPluginHandle handle, const char* szMdPath) try {
  if (!OLIBPluginHasInit(handle) || !szMdPath) return -1;
  orva::Owned<RAIDInfo> info;
  if (RAIDInfoGet(szMdPath, orva::Out(info)) != 1) return FAIL("Failed to get raid info for [%s]", szMdPath);
  // An array whose members cannot be read has no UUID to give, and must still be stoppable.
  char uuid[orva::raid::kUUIDSize] = "";
  if (RAIDUUIDGet(szMdPath, uuid, sizeof uuid) != 1) {
    LOG(LOG_ERR, "'Failed to get raid uuid for [%s]", szMdPath);
    uuid[0] = '\0';
  }
  const std::string number = orva::Format("%d", info->mdNumber);
  if (!SetOrDisable(handle, "RAID_PATH", info->szPath) || !SetOrDisable(handle, "RAID_ID", number.c_str()) ||
      !SetOrDisable(handle, "RAID_UUID", uuid)) {
    return -1;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDPluginSetRaidAddDiskArgs(OLIBPluginHandle handle, const char* szMdPath, const char* szPartition) {
  if (!OLIBPluginHasInit(handle) || !szMdPath) return -1;
  if (RAIDPluginSetRaidInfoArgs(handle, szMdPath) != 0) return -1;
  if (!SetOrDisable(handle, "ADD_DEV", szPartition ? szPartition : "")) return -1;
  return 0;
}

int RAIDPluginAction(int action, OLIBPluginHandle handle, int result, int blocking) {
  if (!OLIBPluginHasInit(handle)) return -1;
  if (OLIBPluginSetArgByInt(handle, "RESULT", result) != 0) return -1;
  if (OLIBPluginSetBlocking(handle, blocking) != 0) return -1;
  return OLIBPluginActionEx(action, handle);
}
