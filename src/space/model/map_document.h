// The text of the space map and of its history copy, from the records and the facts read for them: pure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space.h>

namespace orva::space {

// One member disk as the history copy lists it.
struct MapDisk {
  uint32_t state = 0;  // one RAIDDiskState bit
  std::string devPath;
  std::string model;
  std::string serial;
  int partitionVersion = 0;
  uint64_t partitionStart = 0;  // sectors
  uint64_t partitionSize = 0;   // sectors
  int slot = 0;
};

// What the document holds besides the records, read from the devices; keyed by paths.
struct MapFacts {
  std::map<std::string, std::string, std::less<>> spaceIds;  // space path -> space_id
  std::map<std::string, std::string, std::less<>> layouts;   // md path -> the md "layout" attribute
  std::map<std::string, std::string, std::less<>> fsNames;   // device -> file-system name; none: no type attribute
  std::map<std::string, std::vector<MapDisk>, std::less<>> disks;  // md path -> its disks, for the history copy
};

enum class MapKind { kMap, kHistory };

// The whole document: the map lists no member disks, the history copy lists the disks of the facts.
std::string MapDocument(const SpaceInfo* spaces, const MapFacts& facts, MapKind kind);

// An attribute value as the document carries it: & < > " as entities, tab and line ends as character references,
// and "?" for each byte that is not valid UTF-8 and each character that XML does not allow.
std::string EscapeAttribute(std::string_view value);

// "raid5", "raid5+spare" with a hot-spare member; empty for a level outside the seven.
std::string RaidLevelText(const RAIDInfo& raid);

// The reference a space is written with: fixed words for pools and unused spaces, "@ssd_cache:" and the served
// space's UUID for an SSD cache, the record's own reference otherwise.
std::string MapReference(const SpaceInfo& space);

}  // namespace orva::space
