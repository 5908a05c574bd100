// The variants of space creation without md arrays: the single-disk volume of models without RAID, its space record,
// and the one data partition of the virtual-machine edition.
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/model.h>
#include <orva/storage/fs.h>
#include <orva/storage/partition_table.h>
#include <orva/storage/snapshot_origin.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_disk.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/create_workers.h"

namespace {

constexpr std::size_t kPartitionPathSize = 64;
constexpr std::size_t kSpacePathSize = 256;
// A request's reference that does not fit may lack its end: a log line shows no more than the request holds.
constexpr int kReferenceShown = static_cast<int>(sizeof(SpaceCreateInput::szReferencePath));

// The space block of a single-disk volume names the first internal disk.
orva::Owned<OLIBCSzList> FirstInternalDisk() {
  orva::Owned<OLIBCSzList> found;
  OLIBCSzList* raw = nullptr;
  const int count = ORVADiskPortEnum(ORVA_DISK_PORT_INTERNAL, &raw);
  // The raw list gets its owner before the count is checked, so a list handed out along with a
  // failing count is freed too.
  found.reset(raw);
  if (count < 1 || !found || found->count < 1) {
    LOG(LOG_ERR, "failed to enum internal disk devices");
    return nullptr;
  }
  OLIBCSzList* disks = OLIBCSzListAlloc(1);
  orva::Owned<OLIBCSzList> owner(disks);
  if (!disks || OLIBCSzListPush(&disks, orva::DevPath(found->items[0]).c_str()) < 0) {
    REPORT_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc list");
    return nullptr;
  }
  return owner;
}

}  // namespace

namespace orva::space {

// The disks play separate parts: the plan's first disk and partition number locate the partition
// for the full-device pass, the request's disks receive the space block, and the first internal
// disk is what the block names. The path is assigned only on success, so a failed call leaves the
// caller's string as it was.
int CreateSingleDiskVolume(const SpaceCreateInput& input, const SpacePartitionList& plan, std::string& path) {
  if (!input.pslDisks || !plan.pDisks || plan.pDisks->count < 1)
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // The pass runs before the guard below exists: when it fails, no block has been written yet and
  // there is nothing to take back.
  if (input.blWaitSync) {
    char partition[kPartitionPathSize] = {};
    if (ORVADiskDevicePartitionPathGet(plan.pDisks->items[0], plan.partNo, partition, sizeof partition) < 0) {
      return FAIL("Failed to get partition %d of %s", plan.partNo, plan.pDisks->items[0]);
    }
    SendProgress(input, SPACE_PROGRESS_FULL_PASS, partition, nullptr);
    if (ORVASpaceDD(partition, 0) < 0) return -1;
  }

  // Armed before the first step that can fail around the block, since a write over several disks
  // may stop part way. Each return up to the Dismiss removes the blocks from the request's disks.
  Guard removeBlocks([&] { ORVASpaceDiskBlockRemove(input.pslDisks); });
  const Owned<OLIBCSzList> disks = FirstInternalDisk();
  if (!disks) return -1;
  SpaceBlockInitInput block{};
  block.kind = SPACE_BLOCK_INIT_NEW;
  block.spaceType = SPACE_TYPE_VOLUME;
  block.pslDisks = disks.get();
  // Checked before the write, so that no disk gets a block with a shortened reference.
  if (!CopyText(block.szReference, input.szReferencePath)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad reference path: %.*s", kReferenceShown, input.szReferencePath);
  }
  if (WriteSpaceBlocks(*input.pslDisks, block) < 0) {
    return FAIL("failed to write space block on sda");
  }
  // From here on the blocks belong to the volume and stay.
  removeBlocks.Dismiss();

  char spacePath[kSpacePathSize] = {};
  if (ORVADiskFirstDataDevicePathGet(spacePath, sizeof spacePath) < 0) return FAIL("unable to get data partition");
  // A file system that cannot be destroyed is only a warning; the volume is still reported as
  // built and its path returned.
  if (ORVAFSDelete(spacePath) < 0) LOG(LOG_WARNING, "Failed to clean fs for init");
  SendProgress(input, SPACE_PROGRESS_BUILT, spacePath, nullptr);
  path = spacePath;
  return 0;
}

}  // namespace orva::space

// Builds the record in memory from the model's first data partition, without looking up the space
// map. Finish falls back on it when the map lists no space on a model without RAID. The result is
// null on a model with RAID, and on failure.
SpaceInfo* ORVASpace1bayVolAlloc(const char* szReferencePath) try {
  if (OLIBCSupportRAID()) return nullptr;
  orva::Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
  if (!space) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc space file obj");
  if (ORVADiskFirstDataDevicePathGet(space->szPath, sizeof space->szPath) < 0) {
    return FAIL("unable to get data partition");
  }
  // A null reference is accepted and leaves the field as allocated; one that is too long fails the
  // call.
  if (szReferencePath && !orva::CopyText(space->szReference, szReferencePath)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad reference path: %s", szReferencePath);
  }
  // The volume is its own parent, as there is no pool or group beneath it; Finish compares these
  // same two fields to decide whether a space gets a scrubbing section.
  orva::CopyText(space->szParent, space->szPath);
  space->deviceType = SPACE_DEVICE_SINGLE;
  space->type = SPACE_TYPE_VOLUME;
  space->containerType = SPACE_CONTAINER_INTERNAL;
  ORVASnapOriginCheck(space.get());
  // Ownership passes to the caller here; the earlier returns free the record through its owner.
  return space.release();
}
CATCH_NO_MEMORY(nullptr)

int ORVASpaceCreateForVKOV(const SpaceCreateInput* pInput) try {
  // On any other edition the call fails before it looks at the request or touches a disk.
  if (!OLIBCIsVKOV()) return -1;
  if (!pInput || !pInput->pslDisks || pInput->pslDisks->count < 1) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  SpaceBlockInitInput block{};
  block.kind = SPACE_BLOCK_INIT_VOLUME;
  // A reference the space block cannot hold is refused before the disk loses its partitions.
  if (!orva::CopyText(block.szReference, pInput->szReferencePath)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad reference path: %.*s", kReferenceShown, pInput->szReferencePath);
  }
  // Only the first disk of the list is cleared and partitioned, while the space block further down
  // goes to every disk of the list.
  const char* disk = pInput->pslDisks->items[0];
  // The point of no return: the old partitions are gone after this, and no later failure brings
  // them back.
  if (PartitionClean(disk, PARTITION_CLEAN_ALL) < 0) {
    return FAIL("Failed to clean all partition of %s." ERRSLOT_FMT, disk, ERRSLOT);
  }
  if (PartitionCreateForVKOV(disk) < 0) {
    return FAIL("Failed to create vKOV data partition of %s." ERRSLOT_FMT, disk, ERRSLOT);
  }
  // The block is written after the partition exists. When that fails, the blocks are removed from
  // the whole list, as some disks may already carry one; the new partition stays.
  if (orva::space::WriteSpaceBlocks(*pInput->pslDisks, block) < 0) {
    LOG(LOG_ERR, "failed to write space block.");
    ORVASpaceDiskBlockRemove(pInput->pslDisks);
    return FAIL("Failed to update orva block.");
  }
  orva::space::SendProgress(*pInput, SPACE_PROGRESS_BUILT, pInput->szReferencePath, nullptr);
  return 0;
}
CATCH_NO_MEMORY(-1)
