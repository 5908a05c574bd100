/*
 * Derives the facts of a space map from paths, array lists and tables: device numbers, device and
 * drive types, identifiers, growth limits and the paths of a group. What must be asked of the
 * running system comes in through the probe and the callbacks, so the rules themselves work on
 * values. DriveTypeOfSpace and SpaceUuidOf read the space's device type, which must therefore be
 * set before they are called. AddArrayPvs is the one function here that changes what it is given.
 */
#include "space/model/map_classify.h"

#include <cstdint>
#include <iterator>

#include <orva/platform/disk.h>
#include <orva/storage/space_block.h>

#include "base/list.h"
#include "base/log.h"
#include "base/text.h"
#include "space/model/space_filter.h"

namespace orva::space {

namespace {

constexpr const char* kLvOfGroup = "%s/lv";

// The data start of layout versions 1 to 9, in sectors; other versions start where most do.
constexpr uint64_t kLayoutDataStarts[] = {2634660, 6281415, 9437184, 9437184, 9437184,
                                          9430155, 9437184, 9437184, 21241856};
constexpr uint64_t kUsualDataStart = 9437184;

struct GroupLimit {
  const char* tag;
  int32_t limit;
};
constexpr GroupLimit kGroupLimits[] = {{SPACE_BLOCK_TAG_06, 6}, {SPACE_BLOCK_TAG_12, 12}, {SPACE_BLOCK_TAG_24, 24}};
constexpr int32_t kNoGroupLimit = -1;

// Reads the number between the prefix and the next slash, or the end of the path. After the
// prefix, "3/lv" gives 3, while a negative or too large number gives nothing.
std::optional<int> NumberAfter(std::string_view path, std::string_view prefix) {
  if (!StartsWith(path, prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  const auto slash = path.find('/');
  const auto number = ParseInt(path.substr(0, slash));
  if (!number || *number < 0 || *number > INT32_MAX) return std::nullopt;
  return static_cast<int>(*number);
}

}  // namespace

std::optional<int> MdNumberOf(std::string_view path) {
  // An array path has nothing below it, so a further slash rules it out. Group paths may go on, as
  // in a volume below its group.
  if (path.find('/', kMdPrefix.size()) != std::string_view::npos) return std::nullopt;
  return NumberAfter(path, kMdPrefix);
}

std::optional<int> VgNumberOf(std::string_view path) { return NumberAfter(path, kVgPrefix); }

uint64_t LayoutDataStart(int layoutVersion) {
  // Version 2 reads the second entry, 6281415; versions 0 and 10 lie outside the table and get the
  // usual start.
  if (layoutVersion < 1 || layoutVersion > static_cast<int>(std::size(kLayoutDataStarts))) return kUsualDataStart;
  return kLayoutDataStarts[layoutVersion - 1];
}

bool IsJvxStart(int partition, int layoutVersion, uint64_t startSector) {
  const uint64_t dataStart = LayoutDataStart(layoutVersion);
  // The logical partition counts at any start except the data start itself, where a plain data
  // partition would begin. Other partitions must match the offset exactly.
  return startSector == dataStart + kJvxStartOffset || (partition == kJvxLogicalPartition && startSector != dataStart);
}

// The order of the tests matters: the arrays' numbers decide first, then the path, and the disk's
// port last. Nothing is returned when none of them fits.
std::optional<uint32_t> DeviceTypeOf(const SpaceInfo& space, const DeviceProbe& probe) {
  bool eunit = false;
  bool unit = false;
  int arrays = 0;
  for (const RAIDList& node : Each(space.pRaidList)) {
    if (!node.pInfo) continue;
    ++arrays;
    // The condition picks which of the two flags is set. An array whose number cannot be read
    // counts as one of the main unit.
    const auto number = MdNumberOf(node.pInfo->szPath);
    (number && *number >= kEunitMdNumberMin ? eunit : unit) = true;
  }
  if (eunit) return unit ? SPACE_DEVICE_EUNIT_OLD_2 : SPACE_DEVICE_EUNIT_OLD;
  const std::string_view path = space.szPath;
  if (StartsWith(path, kMdPrefix)) return SPACE_DEVICE_RAID_GROUP;
  if (StartsWith(path, kVgPrefix)) {
    if (probe.jvxLayout()) return SPACE_DEVICE_JVX;
    // The cheap tests stand first, so partitions are probed only for a group with at least two
    // arrays.
    if (space.pVgInfo && arrays > 1 && probe.memberOnPartition3()) return SPACE_DEVICE_RAID_GROUPS;
    return SPACE_DEVICE_RAID_GROUP;
  }
  const int port = probe.portType();
  if (port != ORVA_DISK_PORT_NONE && port != ORVA_DISK_PORT_VIRTUAL) return SPACE_DEVICE_SINGLE;
  return std::nullopt;
}

// 2 is a mix, 1 SSDs alone, 0 other drives alone, and -1 means that no drive could be judged.
int32_t DriveTypeOf(int ssds, int others) {
  if (ssds > 0 && others > 0) return 2;
  if (ssds > 0) return 1;
  if (others > 0) return 0;
  return -1;
}

int32_t DriveTypeOfSpace(const SpaceInfo& space, const std::function<std::optional<bool>(const char*)>& isSsd) {
  int ssds = 0;
  int others = 0;
  const auto ask = [&](const char* device) {
    // A device without an answer is counted on neither side, so it cannot turn a uniform space
    // into a mix.
    if (const auto ssd = isSsd(device)) ++(*ssd ? ssds : others);
  };
  if (space.deviceType == SPACE_DEVICE_SINGLE) {
    ask(space.szPath);
  } else {
    EachMember(space, ask);
  }
  return DriveTypeOf(ssds, others);
}

std::optional<std::string> SpaceUuidOf(const SpaceInfo& space, const std::function<const char*(const char*)>& lvUuid) {
  switch (space.type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED: {
      // A single disk has neither array nor group, so its path serves as the identifier.
      if (space.deviceType == SPACE_DEVICE_SINGLE) return std::string(space.szPath);
      if (space.deviceType != SPACE_DEVICE_JVX && IsTopLevel(space)) {
        // Only the head of the list is looked at; if it has no array data, the identifier is
        // empty.
        const RAIDInfo* first = space.pRaidList ? space.pRaidList->pInfo : nullptr;
        return std::string(first ? first->szUUID : "");
      }
      const char* uuid = lvUuid(space.szPath);
      // The space's own identifier steps in when the lookup finds none.
      return std::string(uuid ? uuid : space.szUUID);
    }
    case SPACE_TYPE_POOL:
      return std::string(space.pVgInfo ? space.pVgInfo->szUUID : "");
    default:
      LOG(LOG_ERR, "Unknown space type: [%s]/[%d]", space.szPath, static_cast<int>(space.type));
      return std::nullopt;
  }
}

// One volume flagged "1" makes the whole group expansible, while the maximum sizes are summed. A
// missing entry is logged and left out: sizes 100 and 200 with a third unknown give 300.
Growth GrowthOf(const OLIBCSzList* pvs, const OLIBCSzHash* expansible, const OLIBCSzHash* maxSizes) {
  Growth growth;
  if (!pvs) {
    LOG(LOG_ERR, "Bad parameters");
    return growth;
  }
  for (int i = 0; i < pvs->count; ++i) {
    const char* pv = OLIBCSzListGet(pvs, i);
    if (const char* flag = OLIBCSzHashGetValue(expansible, pv)) {
      if (std::string_view(flag) == "1") growth.expansible = true;
    } else {
      LOG(LOG_ERR, "Fail to get pv expansible: [%s]", pv);
    }
    const char* size = OLIBCSzHashGetValue(maxSizes, pv);
    const auto kiB = size ? ParseUnsigned(size) : std::nullopt;
    if (kiB) {
      growth.maxKiB += *kiB;
    } else {
      LOG(LOG_ERR, "Fail to get pv max size: [%s]", pv);
    }
  }
  return growth;
}

// The tag must match in full; any other gives -1 for no limit.
int32_t RaidGroupLimitOf(std::string_view tag) {
  for (const GroupLimit& limit : kGroupLimits) {
    if (tag == limit.tag) return limit.limit;
  }
  return kNoGroupLimit;
}

std::optional<GroupPaths> GroupPathsOf(uint32_t spaceType, std::string_view groupPath) {
  GroupPaths paths;
  switch (spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
      paths.path = Format(kLvOfGroup, std::string(groupPath).c_str());
      break;
    case SPACE_TYPE_POOL:
      paths.path = groupPath;
      break;
    default:
      LOG(LOG_ERR, "unknown space type: %d", static_cast<int>(spaceType));
      return std::nullopt;
  }
  // The records on a pool's group hang below the group.
  const auto number = VgNumberOf(groupPath);
  // A volume in a pool's group gets the path "<group>/lv" and the group as its parent. If the
  // number is above the pool range or unreadable, the parent is the path itself.
  paths.parent = number && *number <= LVM_VG_POOL_NUMBER_MAX ? std::string(groupPath) : paths.path;
  return paths;
}

bool HoldsArray(const RAIDList* arrays, std::string_view mdPath) {
  for (const RAIDList& node : Each(arrays)) {
    if (node.pInfo && mdPath == node.pInfo->szPath) return true;
  }
  return false;
}

void AddArrayPvs(LVMVgInfo& group, const RAIDList* arrays) {
  for (const RAIDList& node : Each(arrays)) {
    // The search before the push keeps the list free of duplicates, so calling this again with the
    // same arrays adds nothing.
    if (!node.pInfo || OLIBCSzListFind(group.pPvList, node.pInfo->szPath) >= 0) continue;
    // Arrays pushed before the failure stay in the group's list.
    if (OLIBCSzListPush(&group.pPvList, node.pInfo->szPath) < 0) throw std::bad_alloc();
  }
}

}  // namespace orva::space
