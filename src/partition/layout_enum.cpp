// Block devices of /proc/partitions, and those of them that lie on disks with an own layout.
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/platform/process.h>
#include <orva/platform/text.h>
#include <orva/storage/partition.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "partition/layout_parse.h"
#include "partition/layout_sfdisk.h"
#include "util/run_folders.h"

namespace {

namespace partition = orva::partition;

using orva::partition::kProcPartitions;
constexpr int kListHint = 512;
constexpr int kPresetContainer = ORVA_DISK_CONTAINER_INTERNAL;
using orva::kStorageRunFolder;
constexpr mode_t kResultFolderMode = 0755;
// One file per worker: check_orva_part.<parent pid>.<worker pid>, lines "/dev/<disk>=<verdict>".
constexpr const char* kResultPrefix = "check_orva_part.";
constexpr char kVerdictSeparator = '=';
constexpr int kOwnLayout = 1;
constexpr int kForeign = 0;

struct FilterContext {
  pid_t parent;
  const std::vector<std::string>* disks;
  int raid;
};

std::string ResultPrefix(pid_t parent) { return orva::Format("%s%d.", kResultPrefix, static_cast<int>(parent)); }

// Own layout, or a readable table without partitions: a blank disk may still be given one.
int Verdict(const std::string& disk, int raid) {
  if (BlORVACheckPartitionLayout(disk.c_str(), raid, nullptr) == 1) return kOwnLayout;
  const auto listing = partition::RunSfdisk({"-l", orva::DevPath(disk)});
  return listing && listing->succeeded && partition::ListsNoPartition(listing->output) ? kOwnLayout : kForeign;
}

int CheckDisk(int index, void* raw) {
  const auto& context = *static_cast<const FilterContext*>(raw);
  const std::string& disk = (*context.disks)[index];
  const std::string path =
      orva::Format("%s/%s%d", kStorageRunFolder, ResultPrefix(context.parent).c_str(), static_cast<int>(::getpid()));
  const std::string line = orva::Format("%s=%d\n", orva::DevPath(disk).c_str(), Verdict(disk, context.raid));
  orva::Stream file(std::fopen(path.c_str(), "ae"));
  if (!file) return FAIL("Fail to fopen [%s], errno=%m", path.c_str());
  const bool written = std::fputs(line.c_str(), file.get()) >= 0;
  if (std::fclose(file.release()) != 0 || !written) return FAIL("Fail to write [%s], errno=%m", path.c_str());
  return 0;
}

// The whole disks of the list, without "/dev/".
std::optional<std::vector<std::string>> DisksOf(const OLIBCSzList& list) {
  std::vector<std::string> disks;
  for (int i = 0; i < list.count; ++i) {
    const char* name = ORVADiskDevPrefixSkip(list.items[i]);
    const int number = ORVADiskPartitionNumGet(name, nullptr, 0);
    if (number < 0) {
      LOG(LOG_ERR, "Failed to get disk name for ptr.");
      return std::nullopt;
    }
    if (number == 0) disks.emplace_back(name);
  }
  return disks;
}

// Reads and deletes the workers' result files: the disks that may stay. Nothing when a file could not be read.
std::optional<std::set<std::string>> CollectVerdicts(bool* anyFile) {
  const std::string prefix = ResultPrefix(::getpid());
  std::set<std::string> kept;
  bool readAll = true;
  for (const auto& entry : orva::EntriesOf(kStorageRunFolder)) {
    if (!orva::StartsWith(entry, prefix)) continue;
    *anyFile = true;
    const std::string path = orva::Format("%s/%s", kStorageRunFolder, entry.c_str());
    const auto content = orva::ReadFile(path);
    if (!content) {
      LOG(LOG_ERR, "Fail to fopen [%s], errno=%m", path.c_str());
      readAll = false;
    }
    for (const auto& line : orva::Split(content.value_or(""), '\n')) {
      const auto separator = line.find(kVerdictSeparator);
      if (separator == std::string::npos) continue;
      const auto verdict = orva::ParseInt(orva::TrimLine(std::string_view(line).substr(separator + 1)));
      if (verdict && *verdict != kForeign) kept.insert(line.substr(0, separator));
    }
    ::unlink(path.c_str());
  }
  if (!readAll) return std::nullopt;
  return kept;
}

}  // namespace

int PartitionPathEnum(const PartitionPathFilter* pFilter, OLIBCSzList** ppList) try {
  if (!ppList) return FAIL("bad parameters");
  if (*ppList) OLIBCSzListSort(*ppList);
  const auto table = orva::ReadFile(kProcPartitions);
  if (!table) return FAIL("Failed to read line of /proc/partitions, errno=0x%X", static_cast<unsigned>(errno));
  if (table->empty()) return FAIL("There's no line in /proc/partitions");
  const std::string_view prefix = pFilter && pFilter->szPrefix ? pFilter->szPrefix : "";
  const int mask = pFilter ? pFilter->iContainerMask : 0;
  for (const auto& device : partition::ParseProcPartitions(*table)) {
    if (!orva::StartsWith(device.name, prefix)) continue;
    if (mask != 0) {
      int container = kPresetContainer;
      if (DiskContainerGet(device.name.c_str(), &container) < 0) {
        LOG(LOG_DEBUG, "Failed to parsing device: %s", device.name.c_str());
        continue;
      }
      if (!(container & mask)) continue;
    }
    if (OLIBCSzListPush(ppList, orva::DevPath(device.name).c_str()) < 0) {
      return FAIL("Failed to allocate for partition list, errno=0x%X", static_cast<unsigned>(errno));
    }
  }
  return *ppList ? (*ppList)->count : 0;
}
CATCH_NO_MEMORY(-1)

int PartitionOrvaLayoutEnum(const PartitionPathFilter* pFilter, OLIBCSzList** ppList) try {
  if (!ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<OLIBCSzList> list(OLIBCSzListAlloc(kListHint));
  if (!list) return FAIL("Fail to allocate list");
  OLIBCSzList* raw = list.get();
  if (PartitionPathEnum(pFilter, &raw) < 0) return FAIL("Failed to enum partitions from /proc/partitions.");
  if (PartitionOrvaLayoutFilter(list.get()) < 0) return FAIL("Failed to filter out non-orva partitions");
  const int count = list->count;
  *ppList = list.release();
  return count;
}
CATCH_NO_MEMORY(-1)

int PartitionOrvaLayoutFilter(OLIBCSzList* pList) try {
  if (!pList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disks = DisksOf(*pList);
  if (!disks) return -1;
  if (!orva::MakeDirectory(kStorageRunFolder, kResultFolderMode))
    return FAIL("Fail to mkdir [%s]. errno=%m", kStorageRunFolder);

  FilterContext context{::getpid(), &*disks, OLIBCSupportRAID() != 0};
  if (OLIBCProcParallelProcess(static_cast<int>(disks->size()), CheckDisk, &context) < 0) {
    bool ignored = false;
    CollectVerdicts(&ignored);  // the files of the workers that did finish
    return FAIL("Fail to check disk is orva partition");
  }
  bool anyFile = false;
  const auto kept = CollectVerdicts(&anyFile);
  if (!anyFile) return 0;
  if (!kept) return -1;

  for (int i = pList->count - 1; i >= 0; --i) {
    char disk[DISK_PARTITIONS_NAME_MAX];
    if (DiskPartitionNumRemove(pList->items[i], disk, sizeof(disk)) < 0) {
      return FAIL("Fail to remove partition number of [%s]", pList->items[i]);
    }
    if (!kept->contains(disk)) OLIBCSzListRemove(pList, i);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
