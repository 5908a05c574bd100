// Making the volume of a volume space: its volume id, its file system between the "volume/create" hook actions, its
// mount, and for btrfs its scrubbing section.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <new>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/hooks.h>
#include <orva/platform/volume.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/fs.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_map.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_hooks.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_device.h"

namespace {

using orva::Owned;
using orva::space::DeviceOf;

constexpr int kHighestVolumeFsType = ORVA_FS_BTRFS;
// Old file-system signatures that mkfs may leave readable beside the new one lie here.
constexpr uint64_t kWipeOffset = 64 * 1024;
constexpr std::size_t kWipeSize = 32 * 1024;

constexpr int kScrubbingKeys = 512;
constexpr std::size_t kBtrfsUuidSize = 64;
constexpr const char* kScrubbingUuidKey = "uuid";
constexpr const char* kScrubbingTimestampKey = "scrubbingtimestamp";
constexpr const char* kScrubbingStatusKey = "scrubbingstatus";
constexpr const char* kScrubbingNever = "0";

// The hook record of the new volume; false when a part of it cannot be named (logged).
bool CreateHookArg(const char* device, const char* volumePath, int type, VolumePluginArg& arg) {
  if (!orva::CopyText(arg.device, device) || !orva::CopyText(arg.mountpoint, volumePath)) {
    LOG(LOG_ERR, "Bad parameter");
    return false;
  }
  if (ORVAFSGetFSNameById(type, arg.type, sizeof(arg.type)) < 0) {
    LOG(LOG_ERR, "Failed to get file system name of type:[%d]. " ERRSLOT_FMT, type, ERRSLOT);
    return false;
  }
  arg.fs_type = type;
  VolumePathInfo where{};
  if (VolumePathParse(volumePath, &where) < 1) {
    LOG(LOG_ERR, "Bad parameter");
    return false;
  }
  if (OLIBVolumeDevLocationToStr(where.location, arg.location, sizeof(arg.location)) < 0) {
    LOG(LOG_ERR, "Failed to get location string %d", where.location);
    return false;
  }
  return true;
}

// The scrubbing section of a new btrfs volume, named by the last component of its path; never fails the creation.
// The keys stay the caller's: a hash that exists is filled in place, never replaced.
void ScrubbingSectionAdd(const std::string& volumePath, OLIBCSzHash* keys) try {
  const std::string section = volumePath.substr(volumePath.rfind('/') + 1);
  char uuid[kBtrfsUuidSize] = "";
  if (ORVAFSGetBTRFSUuid(volumePath.c_str(), uuid, sizeof(uuid)) < 0)
    LOG(LOG_ERR, "Scrubbing:Fail to get uuid of %s", volumePath.c_str());
  if (OLIBCSzHashSetValue(&keys, kScrubbingUuidKey, uuid) < 0)
    LOG(LOG_ERR, "Scrubbing:Failed to set hash value of uuid to '%s'", uuid);
  if (OLIBCSzHashSetValue(&keys, kScrubbingTimestampKey, kScrubbingNever) < 0)
    LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '0'", kScrubbingTimestampKey);
  if (OLIBCSzHashSetValue(&keys, kScrubbingStatusKey, kScrubbingNever) < 0)
    LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '%s'", kScrubbingStatusKey, kScrubbingNever);
  if (ORVASpaceDataScrubbingSetSection(section.c_str(), keys) < 0)
    LOG(LOG_ERR, "Scrubbing:Fail to add section '%s'", section.c_str());
} catch (const std::bad_alloc&) {
  LOG(LOG_ERR, "Scrubbing:Fail to add section of %s", volumePath.c_str());
}

}  // namespace

int ORVAVolumeCreate(const SpaceInfo* pSpace, int type) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string volumePath = pSpace->szReference;
  const char* device = DeviceOf(*pSpace);

  int key = 0;
  if (ORVAStgCoreResourcePreserve(STG_RES_TYPE_VOLUME, volumePath.c_str(), &key) < 0)
    return FAIL("Failed to preserve volume id %s", volumePath.c_str());
  // From here on the id is this call's: every failure gives it back, whatever holds it by then.
  orva::Guard release([&] {
    if (ORVAStgCoreResourceRelease(STG_RES_TYPE_VOLUME, volumePath.c_str(), nullptr) < 0)
      LOG(LOG_ERR, "Failed to release volume path %s", volumePath.c_str());
  });

  Owned<OLIBCSzHash> scrubbingKeys(OLIBCSzHashAlloc(kScrubbingKeys));
  if (!scrubbingKeys) return FAIL("Failed to allocate hash" ERRSLOT_FMT, ERRSLOT);
  if (type == VOLUME_FS_DEFAULT) type = ORVAFSDefaultTypeGet();

  OLIBPluginHandle hook = 0;
  orva::Guard close([&] { OLIBPluginExit(hook); });
  if (OLIBVolumeCreatePluginInit(&hook) < 0) return FAIL("Fail to init volume create plugin: [%s]", volumePath.c_str());
  VolumePluginArg arg{};
  if (!CreateHookArg(device, volumePath.c_str(), type, arg))
    return FAIL("Fail to prepare volume create plugin arguments: [%s]", volumePath.c_str());
  if (OLIBVolumePluginSetArgs(hook, &arg) < 0)
    return FAIL("Fail to set volume create plugin arguments: [%s]", volumePath.c_str());

  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, hook, 0) != 0)
    LOG(LOG_ERR, "Fail to do volume create plugin pre-action: [%s]", volumePath.c_str());
  const auto after = [&](int result) {
    if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, hook, result) != 0)
      LOG(LOG_ERR, "Fail to do volume create plugin post-action: [%s]", volumePath.c_str());
  };
  orva::Guard failed([&] { after(-1); });

  if (ORVAVolumeCreateFS(pSpace, type) < 0) return -1;
  if (ORVAStgCoreResourceAssignVolume(volumePath.c_str(), device, key) < 0)
    LOG(LOG_ERR, "Failed to assign volume id %s %d", volumePath.c_str(), key);
  if (pSpace->deviceType == SPACE_DEVICE_SINGLE && ORVASpaceMapFileDump() < 0)
    return FAIL("failed to dump space to file");
  if (VolumeMount(device, volumePath.c_str()) < 0) return -1;

  failed.Dismiss();
  release.Dismiss();
  if (type == ORVA_FS_BTRFS) ScrubbingSectionAdd(volumePath, scrubbingKeys.get());
  after(0);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVolumeCreateFS(const SpaceInfo* pSpace, int type) try {
  if (!pSpace || type < ORVA_FS_VFAT || type > kHighestVolumeFsType)
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const char* device = DeviceOf(*pSpace);

  // O_EXCL on a block device fails with EBUSY while it is mounted or held, before a byte is written.
  orva::Fd file(open(device, O_WRONLY | O_EXCL | O_CLOEXEC));
  if (!file) return FAIL("Fail to open device [%s]. err=%m", device);
  const std::array<char, kWipeSize> zeroes{};
  if (orva::WriteAt(file.Get(), zeroes.data(), zeroes.size(), kWipeOffset) != zeroes.size())
    return FAIL("Fail to write 0 to device [%s]", device);
  // The device is let go before mkfs, which opens it exclusively too.
  if (!file.Close()) return FAIL("Fail to write 0 to device [%s]", device);
  return FSCreate(device, type) < 0 ? -1 : 0;
}
CATCH_NO_MEMORY(-1)
