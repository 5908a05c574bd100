// The partitions of a list whose disk is the one that the high-availability package recorded for its slot.
#pragma once

#include <optional>
#include <string>

#include <orva/platform/containers.h>

namespace orva::ha {

// What the filter learns of a partition and of its disk. The platform's disk service answers it; each answer that
// cannot be had is nothing, its reason logged.
class DiskFacts {
 public:
  virtual ~DiskFacts() = default;
  // The whole disk of a partition path.
  virtual std::optional<std::string> DiskOf(const std::string& partition) = 0;
  // The slot of the disk of a partition, as the package's records name it: "<unit>-<slot>".
  virtual std::optional<std::string> SlotOf(const std::string& partition) = 0;
  // The serial number of a disk.
  virtual std::optional<std::string> SerialOf(const std::string& disk) = 0;
};

// Walks the list from its last entry down to its second (the first is never examined) and removes, in place, each
// partition whose disk's serial is not the one recorded for its slot (a slot without a record counts as another
// disk). The last disk found good and the last found bad are remembered, so that the next partitions of a disk, which
// lists keep together, share its verdict without another look. Answers 0, or -1 when a fact cannot be had; the
// entries removed until then stay removed.
int FilterPartitions(OLIBCSzList& partitions, const OLIBCSzHash& recorded, DiskFacts& facts);

}  // namespace orva::ha
