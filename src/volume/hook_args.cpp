// The hook arguments of volumes: the record of one volume and of every volume, and the words of volume locations.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/volume.h>
#include <orva/storage/space.h>
#include <orva/storage/volume_hooks.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_device.h"
#include "volume/hook_fields.h"

namespace {

constexpr const char* kUnknownType = "unknown";
constexpr const char* kReadWrite = "RW";
constexpr const char* kReadOnly = "RO";
constexpr uint32_t kVolumeSpaces = SPACE_TYPE_VOLUME;

struct LocationWord {
  int location;
  const char* word;
};
constexpr LocationWord kLocationWords[] = {
    {VOLUME_LOCATION_INTERNAL, "INTERNAL"}, {VOLUME_LOCATION_EUNIT, "EUNIT"}, {VOLUME_LOCATION_USB, "USB"},
    {VOLUME_LOCATION_ESATA, "ESATA"},       {VOLUME_LOCATION_TMPFS, "TMPFS"}, {VOLUME_LOCATION_SSDCACHE, "SSDCACHE"},
};

const char* WordOf(int location) {
  for (const auto& [code, word] : kLocationWords) {
    if (code == location) return word;
  }
  return nullptr;
}

bool TypeUndetected(int type) { return type == ORVA_FS_UNKNOWN || type == VOLUME_INFO_FS_UNDETECTED; }

using orva::volume::FieldOf;

// The hook sees the volume under its space's device, not under the device the volume table names. The volume
// information holds a device name of 32 bytes at most, so a longer one is cut there.
void SetDevice(VolumeInfo& info, std::string_view device) {
  if (orva::CopyText(info.szDevName, device)) return;
  LOG(LOG_WARNING, "device name [%.*s] cut to fit %zu bytes", static_cast<int>(device.size()), device.data(),
      sizeof info.szDevName);
  orva::CopyText(info.szDevName, device.substr(0, sizeof info.szDevName - 1));
}

orva::Owned<VolumePluginArg> RecordOf(VolumeInfo& info, const SpaceInfo& space) {
  SetDevice(info, orva::space::DeviceOf(space));
  orva::Owned<VolumePluginArg> arg(static_cast<VolumePluginArg*>(std::calloc(1, sizeof(VolumePluginArg))));
  if (!arg) throw std::bad_alloc();
  if (VolumePluginArgFill(&info, arg.get()) != 0) {
    LOG(LOG_ERR, "Fail to get volume plugin basic arguments: [%s]", FieldOf(info.szMountPath).c_str());
    return nullptr;
  }
  return arg;
}

}  // namespace

int OLIBVolumeDevLocationToStr(int location, char* szBuffer, size_t size) try {
  const char* word = WordOf(location);
  if (!word || !szBuffer) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  return orva::CopyOut(szBuffer, size, word);
}
CATCH_NO_MEMORY(-1)

int VolumePluginArgFill(VolumeInfo* pInfo, VolumePluginArg* pArg) try {
  if (!pInfo || !pArg) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const std::string device = FieldOf(pInfo->szDevName);
  if (TypeUndetected(pInfo->fsType)) pInfo->fsType = ORVAFSTypeGetFromDisk(device.c_str());

  char type[sizeof pArg->type] = "";
  if (ORVAFSGetFSNameById(pInfo->fsType, type, sizeof type) != 0) {
    LOG(LOG_ERR, "Unsupported filesystem type: %d, device path: %s " ERRSLOT_FMT, pInfo->fsType, device.c_str(),
        ERRSLOT);
    orva::CopyText(type, kUnknownType);
  }
  char location[sizeof pArg->location] = "";
  if (OLIBVolumeDevLocationToStr(pInfo->location, location, sizeof location) != 0) {
    return FAIL("Failed to get location string %d", pInfo->location);
  }
  char uuid[sizeof pArg->uuid] = "";
  if (ORVAFSUuidGetFromDisk(device.c_str(), uuid, sizeof uuid) != 0) {
    LOG(LOG_WARNING, "Failed to get UUID of device %s", device.c_str());
    uuid[0] = '\0';
  }

  // Each field is as wide as the text it takes, or wider.
  orva::CopyText(pArg->device, device);
  orva::CopyText(pArg->mountpoint, FieldOf(pInfo->szMountPath));
  orva::CopyText(pArg->type, type);
  orva::CopyText(pArg->location, location);
  orva::CopyText(pArg->access_mode, pInfo->blReadWrite ? kReadWrite : kReadOnly);
  orva::CopyText(pArg->uuid, uuid);
  pArg->fs_type = pInfo->fsType;
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBVolumePluginPrepareArgs(const char* szMountPath, VolumePluginArg** ppArg) try {
  if (!szMountPath || !ppArg) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  VolumeInfo info{};
  if (ORVAMountVolInfoGet(szMountPath, &info) != 0) {
    return FAIL("Failed to get volume info %s" ERRSLOT_FMT, szMountPath, ERRSLOT);
  }
  SpaceFilter filter{};
  filter.szReference = szMountPath;
  orva::Owned<SpaceInfo> spaces;
  const int found = ORVASpaceInfoFilter(&filter, orva::Out(spaces));
  if (found < 1 || !spaces) {
    return FAIL("Failed to get space info %s" ERRSLOT_FMT, szMountPath, ERRSLOT);
  }
  orva::Owned<VolumePluginArg> arg = RecordOf(info, *spaces);
  if (!arg) return -1;
  *ppArg = arg.release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBVolumePluginPrepareAllArgs(VolumePluginArg** ppList) try {
  if (!ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  *ppList = nullptr;
  // An empty table leaves the slot as it was: only a cleared slot tells it from a table that cannot be read.
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  orva::Owned<VolumeInfo> volumes(ORVAMountVolInfoEnum(0, VOLUME_INFO_ENUM_ALL));
  if (!volumes && OLIBCErrGet() != OLIBC_ERR_NONE) return FAIL("Failed to enum volume info" ERRSLOT_FMT, ERRSLOT);
  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(kVolumeSpaces, orva::Out(spaces)) < 0) return FAIL("Failed to enum volume");

  orva::Owned<VolumePluginArg> head;
  VolumePluginArg* tail = nullptr;
  int count = 0;
  for (VolumeInfo& volume : orva::Each(volumes.get())) {
    const std::string mountPath = FieldOf(volume.szMountPath);
    SpaceFilter filter{};
    filter.szReference = mountPath.c_str();
    SpaceInfo* space = nullptr;
    if (ORVASpaceInfoSearch(spaces.get(), &filter, &space) != 1 || !space) {
      LOG(LOG_WARNING, "Fail to find volume: [%s]", mountPath.c_str());
      continue;
    }
    orva::Owned<VolumePluginArg> arg = RecordOf(volume, *space);
    if (!arg) return -1;
    VolumePluginArg* added = arg.get();
    if (tail) {
      tail->next = arg.release();
    } else {
      head = std::move(arg);
    }
    tail = added;
    ++count;
  }
  *ppList = head.release();
  return count;
}
CATCH_NO_MEMORY(-1)

void OLIBVolumePluginArgsFree(VolumePluginArg* pList) {
  while (pList) {
    VolumePluginArg* next = pList->next;
    std::free(pList);
    pList = next;
  }
}
