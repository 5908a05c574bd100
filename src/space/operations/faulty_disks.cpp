// Deactivating faulty disks through the storage-management library, which keeps the table of disks and their use.
// The library is loaded for each call and may be missing; then nothing is deactivated.
//
// Its functions, as called here:
//   int ORVASpaceTableUpdateAll(void);
//   int ORVASpaceTableGetUnusedFailedDisks(const SpaceInfo* space, OLIBCSzList** disks);  appends to *disks
//   int ORVAStgMgmtDiskDeactivate(const char* disk);
// each answering 0 or above on success, below 0 on failure.
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/space.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/support.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "util/sz_list.h"

namespace {

constexpr const char* kStorageManagement = "liborvastoragemgmt.so";
constexpr int kDiskListHint = 16;

using UpdateAll = int (*)();
using GetUnusedFailedDisks = int (*)(const SpaceInfo*, OLIBCSzList**);
using DeactivateDisk = int (*)(const char*);

// One opened library, closed when its owner goes; its symbols are looked up on the same handle.
class StorageManagement {
 public:
  StorageManagement() = default;
  StorageManagement(const StorageManagement&) = delete;
  StorageManagement& operator=(const StorageManagement&) = delete;
  ~StorageManagement() { ORVAStgCoreDlClose(handle_); }

  template <class Function>
  Function Find(const char* symbol) {
    void* address = ORVAStgCoreDlOpen(&handle_, kStorageManagement, symbol);
    if (!address) LOG(LOG_ERR, "Failed to dlopen [%s] of [%s]", symbol, kStorageManagement);
    return reinterpret_cast<Function>(address);
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace

int ORVASpaceFaultyDiskDeactivate(const SpaceInfo* pSpace) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  StorageManagement library;
  const auto update = library.Find<UpdateAll>("ORVASpaceTableUpdateAll");
  if (!update) return -1;
  // A stale table could name a disk that an array took back; nothing is deactivated on it.
  if (update() < 0) return FAIL("failed to update space table");
  const auto getFailed = library.Find<GetUnusedFailedDisks>("ORVASpaceTableGetUnusedFailedDisks");
  if (!getFailed) return -1;

  orva::Owned<OLIBCSzList> disks(OLIBCSzListAlloc(kDiskListHint));
  if (!disks) return FAIL("failed to alloc disks");
  OLIBCSzList* raw = disks.release();
  const int got = getFailed(pSpace, &raw);
  disks.reset(raw);
  if (got < 0) return FAIL("failed to get failed disks");

  for (const std::string& disk : orva::ItemsOf(disks.get())) {
    LOG(LOG_WARNING, "[Info] Find unused faulty disk, start to deactivate disk (%s) for (%s)", disk.c_str(),
        pSpace->szPath);
    if (DiskDeactivate(disk.c_str()) < 0) LOG(LOG_ERR, "Failed to deactivate disk (%s)", disk.c_str());
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int DiskDeactivate(const char* szDisk) {
  if (!szDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  StorageManagement library;
  const auto deactivate = library.Find<DeactivateDisk>("ORVAStgMgmtDiskDeactivate");
  if (!deactivate) return -1;
  return deactivate(szDisk) < 0 ? -1 : 0;
}
