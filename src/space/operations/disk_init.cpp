// Preparing new disks for a space: the plan of their data partitions, their system partitions, the data partitions
// themselves, and the plan and partition names handed back.
#include <syslog.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/partition.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/operations/partition_plan.h"
#include "util/sz_list.h"

namespace {

using orva::Owned;
using orva::space::PlannedPartition;

bool IsListed(const OLIBCSzList& disks, const char* disk) {
  const std::string_view name = ORVADiskDevPrefixSkip(disk);
  return std::any_of(disks.items, disks.items + disks.count,
                     [&](const char* listed) { return name == ORVADiskDevPrefixSkip(listed); });
}

// Clears the data partitions of the first node's new disks. Its other disks may be live members of the space: a
// hybrid space that grows gets a new tier across them.
void CleanNewDisks(const SpacePartitionList& first, const OLIBCSzList& newDisks) {
  PlannedPartition fresh{first.partNo, first.ullSectors, {}, false};
  for (int i = 0; first.pDisks && i < first.pDisks->count; ++i) {
    if (IsListed(newDisks, first.pDisks->items[i])) fresh.disks.emplace_back(first.pDisks->items[i]);
  }
  if (fresh.disks.empty()) return;
  const Owned<SpacePartitionList> node(orva::space::PlanToList({fresh}));
  if (node) ORVASpaceDiskDataPartitionClean(node.get());
}

// One node for the whole plan.
Owned<SpacePartitionList> Merged(const SpacePartitionList* plan) {
  orva::space::PartitionPlan nodes;
  for (const auto& node : orva::Each(plan)) {
    nodes.push_back({node.partNo, node.ullSectors, orva::ItemsOf(node.pDisks), node.blUseRest != 0});
  }
  return Owned<SpacePartitionList>(orva::space::PlanToList({orva::space::MergedPlan(nodes)}));
}

}  // namespace

int ORVASpaceDiskInit(SpaceDataPartitionPlanIn* pInput, OLIBCSzList** ppNames, SpacePartitionList** ppList) try {
  if (!pInput || !pInput->pslDisks) return FAIL("Bad parameters: no disk");

  int systemVersion = 0;
  const bool systemKnown = PartitionLayoutGetMax(&systemVersion, PARTITION_LAYOUT_BIGGEST) == 0 && systemVersion > 0;
  int version = ORVA_PART_LAYOUT_DEFAULT_VERSION;
  if (pInput->pSpace && OLIBSpaceDiskPartitionGet(pInput->pSpace, &version) != 0) {
    return FAIL("Fail to get disk partition layout of space [%s]", pInput->pSpace->szPath);
  }
  pInput->layoutVersion = static_cast<uint32_t>(version);

  Owned<SpacePartitionList> plan;
  int mode = 0;
  const int planned = ORVASpaceDiskDataPartitionPlan(pInput, orva::Out(plan), &mode);
  if (planned != 0) return FAIL("Failed to decide data partition layout: %d", mode);
  // A hybrid plan in which no tier fits leaves nothing to make: the disks stay as they are.
  if (!plan && mode != SPACE_PARTITION_NONE) return FAIL("No data partition fits on the new disks: %d", mode);

  if (systemKnown && systemVersion <= version &&
      ORVASpaceDiskSysPartitionCreateAndJoin(pInput->pslDisks, version) != 0) {
    return FAIL("failed to init disks for system");
  }
  if (plan) CleanNewDisks(*plan, *pInput->pslDisks);
  if (ORVASpaceDiskDataPartitionCreate(mode, plan.get()) != 0) return FAIL("Failed to create partition: %d", mode);

  if (pInput->devType == SPACE_DEVICE_RAID_GROUP || pInput->devType == SPACE_DEVICE_RAID_GROUPS) {
    plan = Merged(plan.get());
    if (!plan) return FAIL("Fail to allocate partition list");
  }
  if (ppNames) {
    Owned<OLIBCSzList> names(OLIBCSzListAlloc(pInput->pslDisks->count));
    if (!names) return FAIL("Failed to allocate list, errno=%X", static_cast<unsigned>(OLIBCErrGet()));
    OLIBCSzList* raw = names.get();  // a list that exists stays where it is
    if (ORVASpacePartitionDump2List(plan.get(), &raw) != 0) return FAIL("Failed to dump partition element to list");
    *ppNames = names.release();
  }
  if (ppList) *ppList = plan.release();
  return 0;
}
CATCH_NO_MEMORY(-1)
