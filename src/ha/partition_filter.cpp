/*
 * Drops from a partition list the entries whose disk is not the recorded one, asking DiskFacts for
 * disk, slot and serial and looking the recorded serial up in the hash by slot.
 */
#include "ha/partition_filter.h"

#include "base/log.h"
#include "base/text.h"

namespace orva::ha {

namespace {

void Remove(OLIBCSzList& partitions, int index, const std::string& partition) {
  if (OLIBCSzListRemove(&partitions, index) < 0) LOG(LOG_ERR, "Failed to remove: %s.", partition.c_str());
}

}  // namespace

int FilterPartitions(OLIBCSzList& partitions, const OLIBCSzHash& recorded, DiskFacts& facts) {
  std::string good;
  std::string bad;
  // Going downwards keeps the walk right: a removal shifts only the entries above the index, which
  // have been examined already.
  for (int index = partitions.count - 1; index >= 1; --index) {
    const std::string partition = partitions.items[index];
    const auto disk = facts.DiskOf(partition);
    if (!disk) return FAIL("Failed to get dev path: %s.", partition.c_str());
    if (*disk == good) continue;
    if (*disk == bad) {
      Remove(partitions, index, partition);
      continue;
    }

    const auto slot = facts.SlotOf(partition);
    if (!slot) return FAIL("Failed to get disk loc: %s.", partition.c_str());
    const auto serial = facts.SerialOf(*disk);
    if (!serial) return FAIL("Failed to get serial: %s.", partition.c_str());

    const char* value = OLIBCSzHashGetValue(&recorded, slot->c_str());
    const std::string_view kept = value ? Trim(value) : std::string_view();
    // Without the test of value, a slot with no record would match a disk whose serial reads as
    // empty.
    if (value && kept == *serial) {
      good = *disk;
      continue;
    }
    LOG(LOG_ERR, "%s has wrong serial. -%.*s-:-%s-.", slot->c_str(), static_cast<int>(kept.size()), kept.data(),
        serial->c_str());
    Remove(partitions, index, partition);
    bad = *disk;
  }
  return 0;
}

}  // namespace orva::ha
