// The heavy parts of space creation: preparing partitions (in forked workers for disk groups), making the arrays,
// writing the space block, the full-device pass and the single-disk branch.
#pragma once

#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_request.h>

#include "base/owned.h"

namespace orva::space {

// Plans, makes the system partitions and makes the data partitions of the request's disks (every device type but 6);
// device types 2 and 6 get one merged node (partition 3, the smallest size, all disks). 0 or -1.
int PreparePartitions(const SpaceCreateInput& input, Owned<SpacePartitionList>& list);

// Device type 6: the system partitions of every group's disks are made and joined first, in this process, since the
// system arrays are shared; then one forked worker per disk group makes that group's data partitions and reports its
// merged node through "/run/space/partition_list_result.<pid>"; the parent reads the files of its own children, in
// fork order, and deletes them, those of the children forked before a failed fork too. 0 or -1.
int PrepareGroupPartitions(const SpaceCreateInput& input, Owned<SpacePartitionList>& list);

// Makes one array per node of the plan, array i under entry i of the md path list; in forked children on models with
// RAID groups. A listed path that already holds an array, or that cannot be read, fails the call before any array is
// made or removed (0xC000 for an array found); on any later failure the arrays that this call made are removed, and
// no other: an array that came under another listed path in the meantime is left standing. 0 or -1.
int CreateArrays(const SpaceCreateInput& input, const OLIBCSzList& mdPaths, const SpacePartitionList& plan);

// Whether an md path holds an array already (0xC000) or cannot be read, either of which keeps a new array off it.
bool MdPathTaken(const std::string& mdPath);

// Fills a space block from the input and writes it to every disk of the list. 0 or -1.
int WriteSpaceBlocks(const OLIBCSzList& disks, const SpaceBlockInitInput& input);

// Switches bad-sector remapping on or off around the full-device pass, for each array with a single member or no
// redundancy. 0, or -1 for NULL.
int ToggleBadSectorRemap(const OLIBCSzList* mdPaths, bool on);

// Whether a disk list passes the member-count limits of a RAID level.
bool DiskCountFits(uint32_t level, const OLIBCSzList* disks);

// Tells the request's progress callback, when it has one, a step with one device and/or a list of devices.
void SendProgress(const SpaceCreateInput& input, int step, const char* device, const OLIBCSzList* devices);

// The single-disk branch of a volume space (device type 3): the optional write pass, the space block, the space path
// (the first data device) into path, and the old file system destroyed. 0 or -1.
int CreateSingleDiskVolume(const SpaceCreateInput& input, const SpacePartitionList& plan, std::string& path);

}  // namespace orva::space
