// Weak stand-ins for the creation workers that space creation calls, answering as a system without
// them, until the real ones land.
#include <orva/platform/errors.h>
#include <orva/storage/space_create.h>

#include "base/log.h"
#include "space/operations/create_workers.h"

namespace orva::space {

// Each function here is a weak symbol, so a strong definition with the same signature linked into
// the same binary replaces it without a duplicate-symbol error. Until then the workers that would
// change disks fail with OLIBC_ERR_NOT_SUPPORTED and leave their output arguments untouched, while
// the side steps answer mildly so that they don't stop a caller.
[[gnu::weak]] int PreparePartitions(const SpaceCreateInput&, Owned<SpacePartitionList>&) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Partitions cannot be prepared");
}
[[gnu::weak]] int PrepareGroupPartitions(const SpaceCreateInput&, Owned<SpacePartitionList>&) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Partitions cannot be prepared");
}
[[gnu::weak]] int CreateArrays(const SpaceCreateInput&, const OLIBCSzList&, const SpacePartitionList&) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Arrays cannot be created");
}
[[gnu::weak]] int WriteSpaceBlocks(const OLIBCSzList&, const SpaceBlockInitInput&) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Space blocks cannot be written");
}
// Succeeds for either switch value and touches no disk; only a null list is refused.
[[gnu::weak]] int ToggleBadSectorRemap(const OLIBCSzList* mdPaths, bool) {
  return mdPaths ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
}
// The wanted number is ignored: one listed disk passes even for 4, while a null or empty list
// doesn't.
[[gnu::weak]] bool DiskCountFits(uint32_t, const OLIBCSzList* disks) { return disks && disks->count > 0; }
[[gnu::weak]] void SendProgress(const SpaceCreateInput&, int, const char*, const OLIBCSzList*) {}
[[gnu::weak]] int CreateSingleDiskVolume(const SpaceCreateInput&, const SpacePartitionList&, std::string&) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Single-disk volumes cannot be created");
}

}  // namespace orva::space

[[gnu::weak]] int ORVASpaceDD(const char* szDevice, int) {
  return szDevice ? FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "No full-device pass") : -1;
}
[[gnu::weak]] SpaceInfo* ORVASpace1bayVolAlloc(const char*) { return nullptr; }
