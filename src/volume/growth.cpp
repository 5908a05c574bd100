// The growth of a volume: the largest size its file system may reach, whether it can grow now, and growing it
// between the "volume/expand" hook actions.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/hooks.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/fs.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_conf.h>
#include <orva/storage/volume_hooks.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_device.h"

namespace {

constexpr std::size_t kDevicePathRoom = 4096;
// The device of a volume path, or a device path itself, by the platform's rule.
std::optional<std::string> DeviceOfPath(const char* path) {
  std::array<char, kDevicePathRoom> device{};
  if (ORVAVolPathToDevPath(path, device.data(), device.size()) < 0) return std::nullopt;
  return device.data();
}

// The limit that the facts cache keeps for a device; its 0 means that the limit could not be worked out then.
std::optional<uint64_t> CachedLimit(std::string device) {
  VolFSCache filter{};
  filter.name = device.data();
  orva::Owned<VolFSCache> list;
  if (ORVAVolFSCacheEnum(&filter, Out(list)) < 1) return std::nullopt;
  VolFSCache* node = nullptr;
  if (ORVAVolFSCacheSearch(&filter, list.get(), &node) != 1 || node->expansible_size_limit == 0) return std::nullopt;
  return node->expansible_size_limit;
}

}  // namespace

int ORVAVolMaxSizeGet(const char* szVolPath, uint64_t* pullSize, int useCache) try {
  if (!szVolPath || !pullSize) return FAIL("Bad parameter");
  const auto device = DeviceOfPath(szVolPath);
  if (!device) return FAIL("Failed to get dev path: [%s]", szVolPath);
  std::optional<uint64_t> expansible = useCache ? CachedLimit(*device) : std::nullopt;
  if (!expansible) {
    uint64_t computed = 0;
    if (ORVAFSGetExpansibleSizeLimit(device->c_str(), &computed) < 0) {
      return FAIL("Failed to get fs expansible limit size: [%s]", device->c_str());
    }
    expansible = computed;
  }
  uint64_t policy = 0;
  if (ORVAFSGetFSSizeLimit(&policy) < 0) return FAIL("Failed to get policy limit size: [%s]", device->c_str());
  *pullSize = std::min(*expansible, policy);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVolExpansible(const char* szDevice) try {
  if (!szDevice) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const int type = ORVAFSTypeGetFromDisk(szDevice);
  switch (type) {
    case ORVA_FS_UNKNOWN:
      return -1;
    case ORVA_FS_EXT3:
    case ORVA_FS_EXT4:
      return FSExt4ExpansibleQuery(szDevice, FSGetDeviceExpansibleMaxSize(szDevice));
    case ORVA_FS_BTRFS:
      return ORVABtrfsResizeQuery(szDevice);
    default:
      return FAIL_WITH(OLIBC_ERR_FS_UNSUPPORTED, "device %s with fs %d not support resize." ERRSLOT_FMT, szDevice, type,
                       ERRSLOT);
  }
}
CATCH_NO_MEMORY(-1)

int ORVAVolumeExpand(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const char* volume = pSpace->szReference;
  OLIBPluginHandle hook = 0;
  const orva::Guard close([&] { OLIBPluginExit(hook); });
  if (OLIBVolumeExpandPluginInit(&hook) < 0) return FAIL("Failed to init volume expand plugin: [%s]", volume);
  orva::Owned<VolumePluginArg> args;
  if (OLIBVolumePluginPrepareArgs(volume, Out(args)) < 0) {
    return FAIL("Failed to prepare volume expand plugin arguments: [%s]", volume);
  }
  if (OLIBVolumePluginSetArgs(hook, args.get()) < 0) {
    return FAIL("Failed to set volume expand plugin arguments: [%s]", volume);
  }
  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, hook, 0) != 0) {
    LOG(LOG_ERR, "Failed to do volume expand plugin pre-action: [%s]", volume);
  }
  const char* device = orva::space::DeviceOf(*pSpace);
  const int result = ORVAFSExpand(device);
  if (result < 0) LOG(LOG_ERR, "Failed to expand volume: [%s]" ERRSLOT_FMT, device, ERRSLOT);
  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, hook, result) != 0) {
    LOG(LOG_ERR, "Failed to do volume expand plugin post-action: [%s]", volume);
  }
  return result;
}
CATCH_NO_MEMORY(-1)
