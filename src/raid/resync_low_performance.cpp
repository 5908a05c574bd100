// The low-performance status of a disk, computed from the platform's performance record and cached per disk.
#include "raid/resync_low_performance.h"

#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_resync.h>
#include <orva/storage/raid_superblock.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

constexpr std::string_view kDev = "/dev/";
constexpr const char* kStatusKey = "low_perf_in_raid";
constexpr const char* kListKey = "low_perf_in_raid_disk_list";
// A value's file is this folder, the device name and the key, as in
// "/run/orvastorage/disks/sda/low_perf_in_raid".
constexpr const char* kValueFolder = "/run/orvastorage/disks/";
constexpr size_t kSerialSize = 1024;
constexpr size_t kListedSerialSize = 32;
constexpr size_t kUuidSize = 64;
// md0 and md1 are the system arrays, never judged.
constexpr int kLastSystemArray = 1;

// The device name after "/dev/", or nothing (logged).
std::optional<std::string> DeviceName(const std::string& path) {
  // The size test refuses a bare "/dev/", which would otherwise give an empty name and so a wrong
  // cache path. "/dev/sda" gives "sda".
  if (!orva::StartsWith(path, kDev) || path.size() == kDev.size()) {
    LOG(LOG_ERR, "Fail to get device name from %s", path.c_str());
    return std::nullopt;
  }
  return path.substr(kDev.size());
}

// The order of rgSerials must be kept: JudgeLowPerformance reads a hit in list 0 as "now" and a
// hit in a later one as "past".
std::vector<orva::raid::LowPerformanceRecord> RecordsOf(const ORVADiskPerformanceRecord* head) {
  std::vector<orva::raid::LowPerformanceRecord> records;
  for (const ORVADiskPerformanceRecord& entry : orva::Each(head)) {
    orva::raid::LowPerformanceRecord record{.uuid = entry.szRaidUUID, .serialLists = {}};
    for (const char* list : entry.rgSerials) record.serialLists.emplace_back(list);
    records.push_back(std::move(record));
  }
  return records;
}

// Arrays without the disk stay in the result with holdsDisk false, and the judgement skips them.
// The order of the list is kept because the first array whose record holds the serial decides.
std::vector<orva::raid::LowPerformanceArray> ArraysOf(RAIDList* head, const std::string& devPath) {
  std::vector<orva::raid::LowPerformanceArray> arrays;
  for (RAIDList& node : orva::Each(head)) {
    RAIDInfo* info = node.pInfo;
    if (!info || info->mdNumber <= kLastSystemArray) continue;
    char uuid[kUuidSize] = "";
    // An array whose UUID cannot be read is left out. Records are matched by the beginning of
    // their UUID, so an empty one would fit the first record at hand.
    if (RAIDUUIDGet(info->szPath, uuid, sizeof uuid) != 1) continue;
    arrays.push_back({.uuid = uuid, .holdsDisk = RAIDDiskListSearch(info->pDisks, devPath.c_str(), nullptr) == 1});
  }
  return arrays;
}

// The disks of the unit with the serials they report; disks whose serial cannot be read are passed over.
std::vector<orva::raid::SerialDisk> SerialDisks() {
  std::vector<orva::raid::SerialDisk> disks;
  orva::Owned<ORVADiskInfo> list;
  // A failed enumeration is not an error for the caller: a disk can still be judged "now", just
  // with an empty list of names.
  if (DiskInfoEnum(ORVA_DISK_CONTAINER_ALL_DATA, Out(list)) < 0) return disks;
  for (const ORVADiskInfo& disk : orva::Each(list.get())) {
    char serial[kListedSerialSize] = "";
    if (SmartFirmAndSerialRead(disk.path, nullptr, 0, serial, sizeof serial) < 0) continue;
    if (const auto name = DeviceName(disk.path)) disks.push_back({.name = *name, .serial = serial});
  }
  return disks;
}

}  // namespace

// Everything is read and judged before the first write, so a failure on the way returns with both
// cached values as they were.
int RAIDLowPerformanceDiskCacheUpdate(const char* szDisk) try {
  if (!szDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  // Both "sda" and "/dev/sda" are taken; the first is completed, since the serial and member
  // lookups below are given the full path.
  const std::string devPath =
      std::string_view(szDisk).find(kDev) != std::string_view::npos ? szDisk : std::string(kDev) + szDisk;

  char serial[kSerialSize] = "";
  if (DiskSerialGet(devPath.c_str(), serial, sizeof serial) < 0) {
    return FAIL("Can't get the serial number from %s", devPath.c_str());
  }
  orva::Owned<ORVADiskPerformanceRecord> record;
  if (ORVADiskPerformanceRecordGet(Out(record)) < 0) return FAIL("Fail to get disk performance record");
  orva::Owned<RAIDList> arrays;
  if (RAIDInfoEnum(Out(arrays)) < 0) return FAIL("Fail to enum RAID info");

  const auto judged =
      orva::raid::JudgeLowPerformance(serial, ArraysOf(arrays.get(), devPath), RecordsOf(record.get()), SerialDisks());
  const auto name = DeviceName(devPath);
  if (!name) return -1;
  // The two values are written independently: a failed write is logged, the other is still tried,
  // and the result stays 0. So 0 means the disk was judged, not that both values were stored.
  for (const auto& [key, value] : {std::pair{kStatusKey, &judged.status}, std::pair{kListKey, &judged.disks}}) {
    if (ORVADiskUpdateStrValueCacheFile(name->c_str(), key, value->c_str()) < 0) LOG(LOG_ERR, "Fail to update %s", key);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVADiskLowPerformanceInRaidStatusCacheGet(const char* szDiskPath, char* szStatus, size_t cbStatus, char* szList,
                                               size_t cbList) try {
  if (!szDiskPath || !szStatus || !szList || !cbStatus || !cbList) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  }
  // A value that cannot be read reads as empty, never as what the buffers held before.
  szStatus[0] = '\0';
  szList[0] = '\0';
  const auto name = DeviceName(szDiskPath);
  // Here the path must begin with "/dev/"; a bare "sda", which the update accepts, is refused.
  if (!name) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  for (const auto& [key, buffer, size] :
       {std::tuple{kStatusKey, szStatus, cbStatus}, std::tuple{kListKey, szList, cbList}}) {
    // A value already cached is served as it is, without judging the disk again. One update writes
    // both values, so when both are missing the first round normally provides the second as well.
    // Its result is not checked, and the read is tried either way.
    if (!orva::Exists(kValueFolder + *name + "/" + key)) RAIDLowPerformanceDiskCacheUpdate(szDiskPath);
    ORVADiskGetStrValueCacheFile(name->c_str(), key, buffer, size);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
