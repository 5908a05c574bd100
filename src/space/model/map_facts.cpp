/*
 * Asks a FactSource for what the records lack and collects it in a MapFacts keyed by paths.
 * FactsOf walks the spaces once, taking an id for each, the layout and member disks of their
 * arrays, and the file-system names of volumes. A read that fails leaves out or blanks its own
 * entry, and the walk goes on.
 */
#include "space/model/map_facts.h"

#include <string_view>
#include <vector>

#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>

#include "base/list.h"
#include "base/log.h"

namespace orva::space {

namespace {

constexpr const char* kNoCacheId = "ssd";
constexpr const char* kNoReuseId = "reuse";

void AddFsName(MapFacts& facts, const char* device, FactSource& source) {
  if (auto name = source.FsName(device)) facts.fsNames[device] = std::move(*name);
}

std::vector<MapDisk> DisksOf(const RAIDInfo& array, FactSource& source) {
  std::vector<MapDisk> disks;
  for (const RAIDDisk& member : Each(array.pDisks)) {
    const auto disk = source.DiskOf(member.szPath);
    // A member whose disk is unknown is left out, so the list can be shorter than the array.
    if (!disk) {
      LOG(LOG_ERR, "failed to get disk info: [%s]", member.szPath);
      continue;
    }
    MapDisk entry;
    entry.state = member.state;
    entry.devPath = member.szPath;
    entry.model = disk->model;
    entry.slot = member.slot;
    const char* name = disk->disk.c_str();
    auto serial = source.CachedSerial(name);
    // The drive itself is asked just when the cache has no serial; if both fail, the serial is
    // empty.
    if (!serial) serial = source.DriveSerial(name);
    if (!serial) LOG(LOG_ERR, "SmartFirmAndSerialRead failed");
    entry.serial = serial.value_or("");
    entry.partitionVersion = source.LayoutVersion(name);
    if (const auto partition = source.Partition(name, disk->partition)) {
      entry.partitionStart = partition->first;
      entry.partitionSize = partition->second;
    } else {
      LOG(LOG_ERR, "Failed to get partition info of disk [%s] partition [%d]", name, disk->partition);
    }
    disks.push_back(std::move(entry));
  }
  return disks;
}

}  // namespace

std::string SpaceIdOf(const SpaceInfo& space, const SpaceMeta* metas, FactSource& source) {
  if (space.type == SPACE_TYPE_SSD_CACHE) return source.CacheId(space).value_or(kNoCacheId);
  for (const SpaceMeta& meta : Each(metas)) {
    // The first meta with the space's path wins.
    if (std::string_view(meta.szPath) == space.szPath) return meta.szReuseId;
  }
  return kNoReuseId;
}

MapFacts FactsOf(const SpaceInfo* spaces, const SpaceMeta* metas, FactSource& source) {
  MapFacts facts;
  for (const SpaceInfo& space : Each(spaces)) {
    facts.spaceIds[space.szPath] = SpaceIdOf(space, metas, source);
    for (const RAIDList& node : Each(space.pRaidList)) {
      // The layout entry marks an array as done, so one that appears in several spaces is read
      // once.
      if (!node.pInfo || facts.layouts.contains(node.pInfo->szPath)) continue;
      facts.layouts[node.pInfo->szPath] = source.Layout(node.pInfo->szPath);
      facts.disks[node.pInfo->szPath] = DisksOf(*node.pInfo, source);
    }
    if (space.type == SPACE_TYPE_VOLUME && !space.pVgInfo) AddFsName(facts, space.szPath, source);
    // The groups of other types are skipped because their volumes' file-system names would not be
    // written.
    if (space.type != SPACE_TYPE_VOLUME && space.type != SPACE_TYPE_POOL) continue;
    for (const LVMLv& lv : Each(space.pVgInfo ? space.pVgInfo->pLvList : nullptr)) {
      if (lv.type == SPACE_TYPE_VOLUME) AddFsName(facts, lv.szPath, source);
    }
  }
  return facts;
}

}  // namespace orva::space
