// Member superblocks read from mdadm's examine output, and their cache files.
#include <glob.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>
#include <orva/platform/process.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/superblock_codec.h"
#include "raid/superblock_store.h"

namespace {

constexpr const char* kMdadm = "/sbin/mdadm";
constexpr const char* kCacheDirectory = "/run/orvastorage/raid_superblock_cache";
constexpr mode_t kCacheDirectoryMode = 0755;

// The wait for a superblock to show: a refresh a second, 15 in all. Its message says 30 seconds, as it always has.
constexpr int kWaitAttempts = 15;
constexpr auto kWaitPause = std::chrono::seconds(1);

// The disk names of /dev are short; the partition-1 name is asked for in this room.
constexpr std::size_t kNameRoom = 256;

struct ClosePipe {
  void operator()(FILE* stream) const { OLIBCPclose(stream); }
};
using Pipe = std::unique_ptr<FILE, ClosePipe>;

std::string ReadStream(FILE* stream) {
  std::string text;
  char chunk[BUFSIZ];
  while (const std::size_t got = fread(chunk, 1, sizeof chunk, stream)) text.append(chunk, got);
  return text;
}

struct GlobResult {
  glob_t matches{};
  ~GlobResult() { globfree(&matches); }
};

int ParallelRefreshWorker(int index, void* context) {
  const char* partition = OLIBCSzListGet(static_cast<const OLIBCSzList*>(context), index);
  if (!partition || ORVADiskPartitionNumGet(partition, nullptr, 0) < 1) return 0;  // a whole disk
  return RAIDSBCacheUpdate(partition);
}

}  // namespace

int RAIDSBGet(const char* szDevice, RAIDSB* pSB) try {
  if (!szDevice || !pSB) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  Pipe examine(OLIBCPopen(kMdadm, "r", "-E", szDevice, nullptr));
  if (!examine) return FAIL("Fail to do [%s -E %s]", kMdadm, szDevice);
  // mdadm's exit status says nothing here: it exits 0 for a disk with only an MBR and 1 for a blank one.
  return orva::raid::ParseExamine(ReadStream(examine.get()), *pSB);
}
CATCH_NO_MEMORY(-1)

int RAIDSBEnum(const OLIBCSzList* pDevices, RAIDSBList** ppList) try {
  if (!pDevices || pDevices->count < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<RAIDSBList> list;
  int count = 0;
  for (int i = 0; i < pDevices->count; ++i) {
    // Running out of memory ends the walk like a device without a superblock: the count so far is the answer.
    std::unique_ptr<RAIDSB> sb(new (std::nothrow) RAIDSB{});
    if (!sb) return LOG(LOG_ERR, "Failed to allocate, errno=%m."), count;
    if (RAIDSBGet(pDevices->items[i], sb.get()) != 1) return count;
    RAIDSBList* head = list.release();
    const int pushed = RAIDSBPush(&head, sb.get());
    list.reset(head);
    if (pushed < 0) return count;
    [[maybe_unused]] RAIDSB* const held = sb.release();  // the list holds it now
    ++count;
  }
  if (ppList) *ppList = list.release();
  return count;
}
CATCH_NO_MEMORY(-1)

int RAIDSBPush(RAIDSBList** ppHead, RAIDSB* pSB) try {
  if (!ppHead || !pSB) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  auto* node = new RAIDSBList{pSB, nullptr};
  if (!*ppHead) {
    *ppHead = node;
  } else {
    node->pNext = (*ppHead)->pNext;
    (*ppHead)->pNext = node;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

void RAIDSBEnumFree(RAIDSBList* pHead) {
  for (auto& node : orva::Each(pHead)) {
    delete node.pSB;
    delete &node;
  }
}

int RAIDSBCacheFileGet(const char* szPartition, char* szBuffer, size_t cbBuffer) try {
  if (!szPartition || !szBuffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto name = orva::raid::CacheNameOf(szPartition);
  if (!name) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (ORVASpaceTmpFolderCreate() < 0) return FAIL("Failed to create tmp dir");
  if (!orva::MakeDirectory(kCacheDirectory, kCacheDirectoryMode)) {
    return FAIL_WITH(OLIBC_ERR_CREATE, "Fail to mkdir [%s]. errno=%m", kCacheDirectory);
  }
  if (!orva::CopyText(szBuffer, cbBuffer, std::string(kCacheDirectory) + "/" + *name)) {
    return FAIL_SILENT(OLIBC_ERR_NO_SPACE_LEFT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDSBCacheUpdate(const char* szPartition) try {
  if (!szPartition) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  char cachePath[PATH_MAX];
  if (RAIDSBCacheFileGet(szPartition, cachePath, sizeof cachePath) < 0) {
    return FAIL("Failed to cache file path for %s", szPartition);
  }
  RAIDSB sb{};
  const int found = RAIDSBGet(szPartition, &sb);
  if (found < 0) return FAIL("Failed to get raid sb for (%s)", szPartition);
  if (found == 0) {
    if (unlink(cachePath) != 0 && errno != ENOENT) LOG(LOG_ERR, "Failed unlink cache file %s, errno:%m", cachePath);
    return 0;
  }
  if (ORVASpaceTmpFolderCreate() < 0) return FAIL("Failed to create tmp dir");
  if (RAIDSBToFile(&sb, cachePath) < 0) {
    return FAIL("Failed to write %s's md sb to cache file %s", szPartition, cachePath);
  }
  return 1;
}
CATCH_NO_MEMORY(-1)

int RAIDSBToFile(const RAIDSB* pSB, const char* szCachePath) try {
  if (!pSB || !szCachePath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  if (!hash) return FAIL("Failed to allocate hash" ERRSLOT_FMT, ERRSLOT);
  OLIBCSzHash* raw = hash.get();
  for (const auto& [key, value] : orva::raid::CacheEntriesOf(*pSB)) {
    if (OLIBCSzHashSetValue(&raw, key, value.c_str()) < 0) {
      return FAIL("Failed to set hash value %s:%s", key, value.c_str());
    }
  }
  const char* section = orva::raid::kCacheSection;
  const int added = OLIBCFileAddSectionAtomic(szCachePath, section, raw, nullptr);
  if (added < 0) return FAIL("Failed to add section %s in %s", section, szCachePath);
  if (added == 0 && OLIBCFileSetSection(szCachePath, section, raw, nullptr) < 1) {
    return FAIL("Failed to set section %s in %s", section, szCachePath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDSBFromFile(const char* szCachePath, RAIDSB* pSB) try {
  if (!szCachePath || !pSB) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  if (!hash) return FAIL("Failed to allocate hash" ERRSLOT_FMT, ERRSLOT);
  OLIBCSzHash* raw = hash.get();
  const int found = OLIBCFileGetSection(szCachePath, orva::raid::kCacheSection, &raw);
  if (found < 0) return FAIL("Failed to read from file" ERRSLOT_FMT, ERRSLOT);
  if (found == 0) return 0;
  return orva::raid::SuperblockFromEntries([&](const char* key) { return OLIBCSzHashGetValue(raw, key); }, *pSB);
}
CATCH_NO_MEMORY(-1)

int RAIDSBCacheGet(const char* szPartition, RAIDSB* pSB) {
  if (!szPartition || !pSB) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  char cachePath[PATH_MAX];
  if (RAIDSBCacheFileGet(szPartition, cachePath, sizeof cachePath) < 0) {
    return FAIL("Failed to cache file path for %s", szPartition);
  }
  if (!orva::Exists(cachePath)) return 0;
  const int found = RAIDSBFromFile(cachePath, pSB);
  if (found < 0) return FAIL("Failed to get %s's md sb to cache file %s", szPartition, cachePath);
  return found;
}

void RAIDSBCacheRemove(const char* szPartition) try {
  if (!szPartition) {
    LOG(LOG_ERR, "Bad parameter");
    return;
  }
  char disk[PATH_MAX];
  if (DiskPartitionNumRemove(szPartition, disk, sizeof disk) < 0) {
    LOG(LOG_ERR, "Failed to remove partition number for %s", szPartition);
    return;
  }
  const auto diskName = orva::raid::CacheNameOf(disk);
  char firstPartition[kNameRoom];
  if (!diskName) {
    LOG(LOG_ERR, "Failed to get glob pattern for %s", disk);
    return;
  }
  if (ORVADiskDevicePartitionNameGet(diskName->c_str(), 1, firstPartition, sizeof firstPartition) < 0) {
    LOG(LOG_ERR, "Fail to get part name for [%s] errno=%m", diskName->c_str());
    LOG(LOG_ERR, "Failed to get glob pattern for %s", disk);
    return;
  }
  const auto pattern = orva::raid::CachePatternOf(firstPartition);
  if (!pattern) {
    LOG(LOG_ERR, "failed to strrchr for [%s] with [%c]", firstPartition, '1');
    LOG(LOG_ERR, "Failed to get glob pattern for %s", disk);
    return;
  }
  const std::string wanted = std::string(kCacheDirectory) + "/" + *pattern;
  GlobResult found;
  const int globbed = glob(wanted.c_str(), 0, nullptr, &found.matches);
  if (globbed == GLOB_NOMATCH) return;
  if (globbed != 0) {
    LOG(LOG_ERR, "failed to glob %s", wanted.c_str());
    return;
  }
  for (std::size_t i = 0; i < found.matches.gl_pathc; ++i) {
    const char* match = found.matches.gl_pathv[i];
    if (unlink(match) != 0 && errno != ENOENT) LOG(LOG_ERR, "Fail to unlink [%s] errno=%m", match);
  }
}
CATCH_NO_MEMORY()

int RAIDSBCacheUpdateWait(const char* szPartition) {
  if (!szPartition) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (int attempt = 1; attempt <= kWaitAttempts; ++attempt) {
    const int found = RAIDSBCacheUpdate(szPartition);
    if (found < 0) return FAIL("Failed to update raid sb cache for %s", szPartition);
    if (found == 1) return 1;
    if (attempt < kWaitAttempts) std::this_thread::sleep_for(kWaitPause);
  }
  LOG(LOG_ERR, "30 sec timeout and raid sb not found on %s", szPartition);
  return 0;
}

int RAIDSBCacheUpdateAll(void) try {
  const auto partitions = orva::raid::ListPartitions();
  if (!partitions) return FAIL("no partition or failed to enum partitions from /proc/partitions");
  return orva::raid::RefreshInParallel(*partitions);
}
CATCH_NO_MEMORY(-1)

int RAIDSBCacheUpdateParallel(const OLIBCSzList* pPartitions) {
  if (!pPartitions) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (OLIBCProcParallelProcess(pPartitions->count, ParallelRefreshWorker, const_cast<OLIBCSzList*>(pPartitions)) < 0) {
    return FAIL("Fail to check disk is orva partition");
  }
  return 0;
}
