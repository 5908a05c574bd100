// Which space records a filter keeps.
#include "space/model/space_filter.h"

#include <string>
#include <string_view>

#include <orva/platform/disk.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "raid/raid_common.h"

namespace {

using orva::space::IsSpaceType;
using orva::space::IsTopLevel;

// The disk of a partition without "/dev/", so that "sda3" and "/dev/sda5" name one disk.
std::string DiskOf(const char* path) {
  const auto disk = orva::raid::WholeDiskOf(path);
  return disk ? ORVADiskDevPrefixSkip(disk->c_str()) : std::string();
}

bool HasMemberOn(const SpaceInfo& space, const char* disk) {
  switch (space.deviceType) {
    case SPACE_DEVICE_JVX:
    case SPACE_DEVICE_RAID_GROUP:
    case SPACE_DEVICE_EUNIT_OLD:
    case SPACE_DEVICE_EUNIT_OLD_2:
    case SPACE_DEVICE_RAID_GROUPS: {
      const RAIDListFilter members{disk, nullptr, nullptr, RAID_FILTER_BY_PARTITION};
      return RAIDListSearch(space.pRaidList, &members, nullptr) == 1;
    }
    case SPACE_DEVICE_SINGLE: {
      const std::string own = DiskOf(space.szPath);
      return !own.empty() && own == DiskOf(disk);
    }
    default:
      return false;
  }
}

bool Matches(const SpaceFilter& filter, const SpaceInfo& space) {
  if (filter.pTypeMask && !(space.type & *filter.pTypeMask)) return false;
  if (filter.szMdPath) {
    const RAIDListFilter array{filter.szMdPath, nullptr, nullptr, RAID_FILTER_BY_MD_PATH};
    if (RAIDListSearch(space.pRaidList, &array, nullptr) != 1) return false;
  }
  if (filter.szReference) {
    if (!IsSpaceType(space.type)) {
      LOG(LOG_ERR, "bad space type: %d", space.type);
      return false;
    }
    if (std::string_view(space.szReference) != filter.szReference) return false;
  }
  if (filter.szPath && std::string_view(space.szPath) != filter.szPath) return false;
  if (filter.szUUID && std::string_view(space.szUUID) != filter.szUUID) return false;
  if (filter.szParent && (IsTopLevel(space) || std::string_view(space.szParent) != filter.szParent)) {
    return false;
  }
  if (filter.szVgUUID && (!space.pVgInfo || std::string_view(space.pVgInfo->szUUID) != filter.szVgUUID)) return false;
  if (filter.szDisk && !HasMemberOn(space, filter.szDisk)) return false;
  if (filter.pActivity && space.status.activity != *filter.pActivity) return false;
  if (filter.szVgPath && (!space.pVgInfo || std::string_view(space.pVgInfo->szPath) != filter.szVgPath)) return false;
  if (filter.blTopLevel && !IsTopLevel(space)) return false;
  return true;
}

}  // namespace

int ORVASpaceFilterMatch(const SpaceFilter* pFilter, const SpaceInfo* pSpace) try {
  if (!pFilter || !pSpace) return 0;
  return Matches(*pFilter, *pSpace) ? 1 : 0;
}
CATCH_NO_MEMORY(0)
