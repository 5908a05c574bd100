// Remounting a mounted volume: read-write or read-only under the "volume/remount" hook, and with a new access-time
// policy.
#include <cstring>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>
#include <orva/platform/volume.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_conf.h>
#include <orva/storage/volume_hooks.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "util/program.h"
#include "volume/mount_options.h"

namespace {

constexpr const char* kMount = "/bin/mount";
constexpr std::size_t kDeviceSize = 64;
constexpr const char* kRemountNoAtime = "remount,noatime";
// The running mount gets a period of its own: a day, or thirty for the monthly policy.
constexpr const char* kRemountMonthly = "remount,relatime,relatime_period=30";
constexpr const char* kRemountDaily = "remount,relatime,relatime_period=1";

const char* ModeWord(int mode) {
  switch (mode) {
    case VOLUME_REMOUNT_RW:
      return "rw";
    case VOLUME_REMOUNT_RO:
      return "ro";
    default:
      return nullptr;
  }
}

const char* AtimeRemountOption(const char* device, int enable) {
  if (enable == 0) return kRemountNoAtime;
  VolumeConf settings{};
  const bool monthly = ORVAVolumeConfGet(device, &settings) >= 0 &&
                       ::strncmp(settings.atime_opt, orva::volume::kMonthlyPolicy, sizeof settings.atime_opt) == 0;
  return monthly ? kRemountMonthly : kRemountDaily;
}

}  // namespace

int ORVARemount(const char* szMountPath, int mode) try {
  const char* word = ModeWord(mode);
  if (!szMountPath || !word) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return orva::RunCommand({kMount, "-o", std::string("remount,") + word, szMountPath});
}
CATCH_NO_MEMORY(-1)

int ORVAVolRemount(const char* szMountPath, int mode) try {
  if (!szMountPath || !ModeWord(mode)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  OLIBPluginHandle handle = 0;
  orva::Guard close([&] { OLIBPluginExit(handle); });
  if (OLIBVolumeRemountPluginInit(&handle) < 0) return FAIL("Failed to init volume remount plugin: [%s]", szMountPath);
  orva::Owned<VolumePluginArg> args;
  const int prepared = OLIBVolumePluginPrepareArgs(szMountPath, orva::Out(args));
  if (prepared < 0 || !args) {
    return FAIL("Failed to prepare volume remount plugin arguments: [%s]", szMountPath);
  }
  if (OLIBVolumeRemountPluginSetArgs(handle, args.get(), mode) < 0) {
    return FAIL("Failed to set volume remount plugin arguments: [%s]", szMountPath);
  }
  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, handle, 0) != 0) {
    LOG(LOG_ERR, "Faied to do volume remount plugin preaction");
  }
  const int code = ORVARemount(szMountPath, mode);
  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle, code) != 0) {
    LOG(LOG_ERR, "Faied to do volume remount plugin post action");
  }
  return code == 0 ? 0 : -1;
}
CATCH_NO_MEMORY(-1)

// The fstab line keeps the stored policy, which the next mount reads; the running mount is told the new one.
int ORVAVolumeAtimeOptApply(const char* szVolPath, int enable) try {
  if (!szVolPath) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szVolPath", 0);
  }
  char device[kDeviceSize] = {};
  if (ORVAVolPathToDevPath(szVolPath, device, sizeof device) < 0) return -1;
  const auto [options, type] = orva::volume::MountOptionsOrDefaults(device);
  if (type < 0) return FAIL("Cannot detect fs type");
  if (AddFstab(device, szVolPath, options.c_str(), type) < 0) {
    return FAIL("Failed to add fstab for '%s' on '%s'", device, szVolPath);
  }
  const char* option = AtimeRemountOption(device, enable);
  if (orva::RunCommand({kMount, "-o", option, szVolPath}) != 0) {
    return FAIL("Failed to exec [%s -o %s %s]", kMount, option, szVolPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
