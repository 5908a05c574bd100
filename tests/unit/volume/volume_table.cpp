#include "unit/volume/volume_table.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include <orva/platform/errors.h>

namespace orva::test {

std::vector<VolumeInfo> gVolumes;
bool gVolumeTableUnreadable = false;

}  // namespace orva::test

using orva::test::gVolumes;

int ORVAMountVolInfoGet(const char* path, VolumeInfo* info) {
  for (const auto& volume : gVolumes) {
    if (std::strcmp(volume.szMountPath, path) == 0) {
      *info = volume;
      info->pNext = nullptr;
      return 0;
    }
  }
  OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, "volume", 1);
  return -1;
}
// Only the whole table is listed: any other listing fails as an unreadable table does.
VolumeInfo* ORVAMountVolInfoEnum(int locationMask, int kind) {
  if (locationMask != 0 || kind != VOLUME_INFO_ENUM_ALL || orva::test::gVolumeTableUnreadable) {
    OLIBCErrSetEx(OLIBC_ERR_READ, "volume", 1);
    return nullptr;
  }
  VolumeInfo* head = nullptr;
  for (auto it = gVolumes.rbegin(); it != gVolumes.rend(); ++it) {
    auto* copy = static_cast<VolumeInfo*>(std::malloc(sizeof(VolumeInfo)));
    *copy = *it;
    copy->pNext = head;
    head = copy;
  }
  return head;
}
void ORVAMountVolInfoFree(VolumeInfo* list) {
  while (list) std::free(std::exchange(list, list->pNext));
}
