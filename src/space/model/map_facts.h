// The facts that the map's document holds besides the records: space ids, array layouts, file-system names and, for
// the history copy, the member disks. Pure over what a FactSource reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <orva/storage/space.h>
#include <orva/storage/space_meta.h>

#include "space/model/map_document.h"

namespace orva::space {

// A member partition's disk, as the platform's disk information knows it.
struct MemberDisk {
  std::string disk;
  int partition = 0;
  std::string model;
};

// Where the facts are read: the platform for the dump, a stand-in in tests.
class FactSource {
 public:
  FactSource() = default;
  FactSource(const FactSource&) = delete;
  FactSource& operator=(const FactSource&) = delete;
  virtual ~FactSource() = default;

  // An SSD cache's id text; nothing when it has none.
  virtual std::optional<std::string> CacheId(const SpaceInfo& cache) = 0;
  // The md "layout" attribute of an array: what could be read of it.
  virtual std::string Layout(const char* mdPath) = 0;
  // The name of the file system on a device; nothing when it is unknown or has no name.
  virtual std::optional<std::string> FsName(const char* device) = 0;
  // The disk of a member partition; nothing when its disk information cannot be read.
  virtual std::optional<MemberDisk> DiskOf(const char* member) = 0;
  // A disk's serial number from the platform's disk cache, or read from the drive itself.
  virtual std::optional<std::string> CachedSerial(const char* disk) = 0;
  virtual std::optional<std::string> DriveSerial(const char* disk) = 0;
  // A disk's partition-layout version, 0 when it has none of the system's.
  virtual int LayoutVersion(const char* disk) = 0;
  // The start and size of a partition in sectors.
  virtual std::optional<std::pair<uint64_t, uint64_t>> Partition(const char* disk, int number) = 0;
};

// The space_id of a record: an SSD cache's id or "ssd"; else the reuse id of its entry among the metas, which may be
// empty, or "reuse" when it has no entry.
std::string SpaceIdOf(const SpaceInfo& space, const SpaceMeta* metas, FactSource& source);

// The facts of every record of the list: a member whose disk cannot be read has no disk element; a serial that the
// disk cache lacks is read from the drive.
MapFacts FactsOf(const SpaceInfo* spaces, const SpaceMeta* metas, FactSource& source);

}  // namespace orva::space
