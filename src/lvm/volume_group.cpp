#include <string>
#include <vector>

#include <orva/platform/hooks.h>
#include <orva/storage/lvm.h>
#include <orva/storage/resource.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "lvm/tool.h"

using orva::lvm::CommandText;
using orva::lvm::Run;
using orva::lvm::RunLogged;

namespace {

constexpr int kVgCreateAttempts = 2;

constexpr const char* kHookCategory = "lvm_vg";
constexpr const char* kHookEvent = "lvm_vg/deactive";
constexpr int kHookFailed = -1;

int ResourceKindOf(const char* szVgPath) {
  return LVMIsSingleJVX(szVgPath) == 0 ? STG_RES_TYPE_POOL_VG : STG_RES_TYPE_SINGLE_JVX_VG;
}

// Runs an LVM tool on a group and a physical volume: 0, or -1 (logged with the command).
int RunOnGroupAndPv(const char* tool, const char* vg, const char* pv) {
  if (!vg || !pv) return FAIL("Bad parameters");
  if (Run({tool, vg, pv}) != 0) return FAIL("Failed to do '%s %s %s'", tool, vg, pv);
  return 0;
}

}  // namespace

int LVMVgCreate(const char* szVgPath, const OLIBCSzList* pPvList) try {
  if (!szVgPath || !pPvList) return FAIL("Bad parameters");
  std::vector<std::string> vgcreate{"/sbin/vgcreate", "--physicalextentsize", "4m", szVgPath};
  vgcreate.reserve(vgcreate.size() + pPvList->count);
  for (int i = 0; i < pPvList->count; ++i) vgcreate.push_back(OLIBCSzListGet(pPvList, i));
  int code = 0;
  for (int attempt = 0; attempt < kVgCreateAttempts; ++attempt) {
    code = RunLogged(vgcreate);
    if (code == 0) return 0;
  }
  return FAIL("Failed to '%s', errno=%d", CommandText(vgcreate).c_str(), code);
}
CATCH_NO_MEMORY(-1)

int LVMCreate(const OLIBCSzList* pPvList, const char* szVgPath, const char* szLvName, char* szUUID, size_t cbUUID) try {
  if (!pPvList || !szVgPath) return FAIL("Bad parameters");

  const int kind = ResourceKindOf(szVgPath);
  int key = 0;
  if (ORVAStgCoreResourcePreserve(kind, szVgPath, &key) < 0) return FAIL("Failed to preserve lvm path %s", szVgPath);
  orva::Guard releaseOnFailure([&] {
    if (ORVAStgCoreResourceRelease(kind, szVgPath, nullptr) < 0) {
      LOG(LOG_ERR, "Failed to release lvm path %s", szVgPath);
    }
  });

  for (int i = 0; i < pPvList->count; ++i) {
    if (LVMPvCreate(OLIBCSzListGet(pPvList, i)) < 0) return -1;
  }
  if (LVMVgCreate(szVgPath, pPvList) < 0) return -1;
  orva::Owned<LVMVgSB> group;
  if (const int found = LVMVgSBGet(szVgPath, orva::Out(group)); found < 1) {
    return FAIL("failed to get VG superblock: %s, ret = %d", szVgPath, found);
  }
  if (const int assigned = ORVAStgCoreResourceAssign(kind, szVgPath, group->szUUID, key); assigned < 0) {
    LOG(LOG_ERR, "Failed to assign lvm path %s, %d", szVgPath, assigned);
  }
  if (szUUID) orva::CopyText(szUUID, cbUUID, group->szUUID);
  if (szLvName && LVMLvCreate(szVgPath, szLvName, 0) < 0) return -1;
  releaseOnFailure.Dismiss();
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMVgRename(const char* szOldVgPath, const char* szOldVgName, const char* szNewName) try {
  const char* old = szOldVgPath ? szOldVgPath : szOldVgName;
  if (!old || !szNewName) return FAIL("BAD_PARAMETERS");
  if (Run({"/sbin/lvm", "vgrename", old, szNewName}) != 0) {
    return FAIL("Failed to do '%s'", orva::Format("/sbin/lvm vgrename %s %s", old, szNewName).c_str());
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMVgExpand(const char* szVgPath, const char* szPvPath) try {
  return RunOnGroupAndPv("/sbin/vgextend", szVgPath, szPvPath);
}
CATCH_NO_MEMORY(-1)

int LVMVgReduce(const char* szVgPath, const char* szPvPath) try {
  return RunOnGroupAndPv("/sbin/vgreduce", szVgPath, szPvPath);
}
CATCH_NO_MEMORY(-1)

int LVMVgActivate(const char* szVgPath) try {
  std::vector<std::string> vgchange{"/sbin/vgchange", "-ay"};
  if (szVgPath) vgchange.push_back(szVgPath);
  if (Run(vgchange) != 0) return FAIL("Failed to do '/sbin/vgchange -ay %s'", szVgPath ? szVgPath : "");
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBLVMVgDeActivatePluginInit(OLIBPluginHandle* pPlugin) {
  if (!pPlugin) return FAIL("ppPlugin is NULL.");
  return OLIBPluginSDKInit(kHookCategory, kHookEvent, pPlugin);
}

int OLIBLVMVgDeActivatePluginSetArgs(OLIBPluginHandle plugin, const char* szVgPath) {
  if (!OLIBPluginHasInit(plugin)) return FAIL("Plugin not init.");
  if (!szVgPath || OLIBPluginSetArg(plugin, "DEVICE", szVgPath) < 0) {
    OLIBPluginDisable(plugin);
    return -1;
  }
  return 0;
}

int OLIBLVMVgDeActivatePluginAction(int action, OLIBPluginHandle plugin, int result) {
  if (!OLIBPluginHasInit(plugin)) return FAIL("Plugin not init.");
  if (OLIBPluginSetArgByInt(plugin, "RESULT", result) < 0) return -1;
  return OLIBPluginActionEx(action, plugin);
}

int LVMVgDeActivate(const char* szVgPath) try {
  if (!szVgPath) return FAIL("Bad parameters");
  OLIBPluginHandle plugin = 0;
  if (OLIBLVMVgDeActivatePluginInit(&plugin) < 0) LOG(LOG_ERR, "Failed to init vg deactivate plugin");
  orva::Guard closeHook([&] { OLIBPluginExit(plugin); });
  if (plugin && OLIBLVMVgDeActivatePluginSetArgs(plugin, szVgPath) < 0) {
    LOG(LOG_ERR, "Failed to set vg deactivate plugin args");
  }
  if (plugin && OLIBLVMVgDeActivatePluginAction(OLIBPLUGIN_ACTION_PRE, plugin, 0) < 0) {
    LOG(LOG_ERR, "Faied to do vg deactivate plugin preaction");
  }

  const bool deactivated = Run({"/sbin/vgchange", "-an", szVgPath}) == 0;
  if (!deactivated) LOG(LOG_ERR, "Failed to do '/sbin/vgchange -an %s' " ERRSLOT_FMT, szVgPath, ERRSLOT);

  if (plugin && OLIBLVMVgDeActivatePluginAction(OLIBPLUGIN_ACTION_POST, plugin, deactivated ? 0 : kHookFailed) < 0) {
    LOG(LOG_ERR, "Faied to do vg deactivate plugin postaction");
  }
  return deactivated ? 0 : -1;
}
CATCH_NO_MEMORY(-1)
