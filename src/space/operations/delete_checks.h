// What a space deletion decides before it tears a volume group down or wipes labels: whether a logical volume still
// holds the group, and which LVM labels lie on the deleted space's own disks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orva::space::deletion {

// The errno of an exclusive read-only open of a path, 0 when it opened. The kernel refuses an exclusive open of a
// block device with EBUSY while a file system is mounted on it or a device-mapper table or another holder uses it.
int ExclusiveOpenError(const std::string& path);

// The first logical volume that is still in use, or nothing. openError answers as ExclusiveOpenError. Only EBUSY
// holds the group: a node that is gone or cannot be opened belongs to a crashed pool, which must stay deletable.
std::optional<std::string> VolumeInUse(const std::vector<std::string>& volumes,
                                       const std::function<int(const std::string&)>& openError);

// The physical volumes, in their order, that lie on one of the disks: a partition of it or the disk itself. Both may
// be named with or without "/dev/". A volume on anything else (an md array, a device-mapper device, another disk)
// is not the space's to wipe.
std::vector<std::string> LabelsOnDisks(const std::vector<std::string>& physicalVolumes,
                                       const std::vector<std::string>& disks);

}  // namespace orva::space::deletion
