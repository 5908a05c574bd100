// Weak stand-ins for the hooks, HA bridge and full-device pass that space deletion calls, answering as a
// system without them, until the real ones land.
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>
#include <orva/storage/ha.h>
#include <orva/storage/space_hooks.h>

#include "base/log.h"

[[gnu::weak]] int SpacePluginDeleteInit(OLIBPluginHandle* pHandle) {
  return pHandle ? OLIBPluginSDKInit("space", "space/delete", pHandle) : -1;
}
[[gnu::weak]] int SpacePluginSetSpaceArgs(OLIBPluginHandle, const SpaceInfo* pSpace) { return pSpace ? 0 : -1; }
[[gnu::weak]] int SpacePluginAction(int action, OLIBPluginHandle handle, int result, int blocking) {
  if (OLIBPluginSetArgByInt(handle, "RESULT", result) < 0 || OLIBPluginSetBlocking(handle, blocking) < 0) return -1;
  return OLIBPluginActionEx(action, handle);
}
[[gnu::weak]] int ORVAHASpaceDeleteDL(const SpaceInfo*) { return -1; }
[[gnu::weak]] int ORVAHADrbdAdjustCMinRate(void) { return -1; }
[[gnu::weak]] int ORVAHADumpDiskConfDL(int) { return -1; }
[[gnu::weak]] int ORVAHACheckRemoteMemorySizeDL(int) { return -1; }
[[gnu::weak]] int DiskDDKill(const char* device) { return device ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }
