// Looking arrays up through their members' superblocks: the UUID of an array, and which partitions carry which UUID.
#include <set>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>
#include <orva/storage/partition.h>

#include "base/list.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/umask_scope.h"
#include "raid/superblock_store.h"

namespace orva::raid {

namespace {

// Partition 2 of the system's layouts is the swap member: it never belongs to a data array.
constexpr int kSwapPartition = 2;

// Owns a list of the platform's while a C function may grow it through its address.
struct SzList {
  OLIBCSzList* raw = OLIBCSzListAlloc(kPartitionListHint);
  ~SzList() { OLIBCSzListFree(raw); }
};

// Sets a section of the RAID table to the hash: added when missing, replaced (the hash holds every key) otherwise.
bool WriteSection(const char* section, const OLIBCSzHash* hash) {
  const int added = OLIBCFileAddSection(kRaidTable, section, hash, nullptr);
  if (added < 0) return LOG(LOG_ERR, "Failed to add section %s in %s", section, kRaidTable), false;
  if (added == 0 && OLIBCFileSetSection(kRaidTable, section, hash, nullptr) < 1) {
    return LOG(LOG_ERR, "Failed to set section %s in %s", section, kRaidTable), false;
  }
  return true;
}

}  // namespace

bool RecordArray(const RAIDInfo& info, const std::string& uuid) {
  std::vector<std::string> disks;
  for (const RAIDDisk& member : Each(info.pDisks)) {
    char disk[sizeof member.szPath];
    if (DiskPartitionNumRemove(member.szPath, disk, sizeof disk) < 0) {
      return LOG(LOG_ERR, "Failed to remove partition number for %s" ERRSLOT_FMT, member.szPath, ERRSLOT), false;
    }
    disks.emplace_back(disk);
  }
  std::string diskList;
  for (const std::string& disk : disks) diskList += (diskList.empty() ? "" : ",") + disk;

  const UmaskScope mask(kWriteMask);
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  if (!hash) return LOG(LOG_ERR, "Failed to allocate hash" ERRSLOT_FMT, ERRSLOT), false;
  OLIBCSzHash* raw = hash.get();
  if (OLIBCSzHashSetValue(&raw, "disk_list", diskList.c_str()) < 0) {
    return LOG(LOG_ERR, "Failed to set hash value %s:%s", "disk_list", diskList.c_str()), false;
  }
  if (OLIBCSzHashSetValue(&raw, "dev_path", info.szPath) < 0) {
    return LOG(LOG_ERR, "Failed to set hash value %s:%s", "dev_path", info.szPath), false;
  }
  if (!WriteSection(uuid.c_str(), raw)) return false;

  Owned<OLIBCSzHash> mapping(OLIBCSzHashAlloc(0));
  if (!mapping) return LOG(LOG_ERR, "Failed to allocate hash" ERRSLOT_FMT, ERRSLOT), false;
  raw = mapping.get();
  if (OLIBCFileGetSection(kRaidTable, kMappingSection, &raw) < 0) {
    return LOG(LOG_ERR, "Failed to get section %s in %s", kMappingSection, kRaidTable), false;
  }
  if (OLIBCSzHashSetValue(&raw, info.szPath, uuid.c_str()) < 0) {
    return LOG(LOG_ERR, "Failed to set hash value %s:%s", info.szPath, uuid.c_str()), false;
  }
  const int added = OLIBCFileAddSection(kRaidTable, kMappingSection, raw, nullptr);
  if (added < 0) return LOG(LOG_ERR, "Failed to add section %s in %s", kMappingSection, kRaidTable), false;
  if (added == 0 && OLIBCFileSetSection(kRaidTable, kMappingSection, raw, nullptr) < 1) {
    return LOG(LOG_ERR, "Failed to set section %s key %s value %s in %s", kMappingSection, info.szPath, uuid.c_str(),
               kRaidTable),
           false;
  }
  return true;
}

std::optional<std::vector<std::string>> ListPartitions() {
  SzList list;
  if (!list.raw) throw std::bad_alloc();
  PartitionPathFilter filter{};
  filter.iContainerMask = kPartitionContainerMask;
  if (PartitionPathEnum(&filter, &list.raw) < 0) return std::nullopt;
  std::vector<std::string> partitions;
  partitions.reserve(static_cast<std::size_t>(list.raw->count));
  for (int i = 0; i < list.raw->count; ++i) partitions.emplace_back(list.raw->items[i]);
  return partitions;
}

int RefreshInParallel(const std::vector<std::string>& partitions) {
  SzList list;
  if (!list.raw) throw std::bad_alloc();
  for (const std::string& partition : partitions) {
    if (OLIBCSzListPush(&list.raw, partition.c_str()) < 0) throw std::bad_alloc();
  }
  return RAIDSBCacheUpdateParallel(list.raw);
}

int UUIDOfMembers(const RAIDInfo& info, const SuperblockReader& read, std::string& uuid) {
  RAIDSB sb{};
  for (const RAIDDisk& member : Each(info.pDisks)) {
    const int found = read(member.szPath, &sb);
    if (found == 1 && sb.szUUID[0]) {
      uuid = sb.szUUID;
      return 1;
    }
    LOG(LOG_ERR, "Disk [%s] in RAID [%s] has no RAID superblock, ret=%d", member.szPath, info.szPath, found);
  }
  // An empty UUID would name a section, own an id and match every flag file: it is no answer.
  char recorded[kUUIDRoom] = "";
  if (RAIDTableUUIDGetByPath(info.szPath, recorded, sizeof recorded) < 0 || !recorded[0]) {
    return FAIL("Failed to get RAID [%s] UUID from raid table", info.szPath);
  }
  uuid = recorded;
  return 1;
}

void HashOfPartitions(const std::vector<std::string>& partitions, OLIBCSzHash* hash) {
  std::vector<std::pair<std::string, int>> numbered;
  for (const std::string& partition : partitions) {
    const int number = ORVADiskPartitionNumGet(partition.c_str(), nullptr, 0);
    if (number >= 1) numbered.emplace_back(partition, number);
  }
  // Every cache is refreshed, the swap partition's too; one partition whose superblock cannot be read fails the
  // parallel refresh, and must not cost the others theirs.
  std::vector<std::string> refreshed;
  refreshed.reserve(numbered.size());
  for (const auto& entry : numbered) refreshed.push_back(entry.first);
  std::set<std::string> stale;
  if (RefreshInParallel(refreshed) < 0) {
    LOG(LOG_WARNING, "Refresh every partition alone after a failed refresh of all");
    for (const std::string& partition : refreshed) {
      if (RAIDSBCacheUpdate(partition.c_str()) < 0) stale.insert(partition);
    }
  }
  for (const auto& [partition, number] : numbered) {
    if (number == kSwapPartition || stale.contains(partition)) continue;
    RAIDSB sb{};
    if (RAIDSBCacheGet(partition.c_str(), &sb) != 1) continue;
    if (OLIBCSzHashSetValue(&hash, partition.c_str(), sb.szUUID) < 0) {
      LOG(LOG_ERR, "Unable to set hash value of '%s' to '%s'", partition.c_str(), sb.szUUID);
    }
  }
}

}  // namespace orva::raid
