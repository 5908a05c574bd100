// Repairing the arrays of a space that is not hybrid: one array, or one array per disk group. The disk replacement
// shares the map dump that follows a change of members.
#ifndef ORVA_SPACE_OPERATIONS_REPAIR_ARRAY_H
#define ORVA_SPACE_OPERATIONS_REPAIR_ARRAY_H

#include <orva/storage/space_add_disk.h>

namespace orva::space {

// Fills the missing slots of the input's target array with its new disks and waits for the rebuild. Answers 0, or
// -1 (0x0D00 without space, target array or disks).
int RepairOneArray(const AddDiskInput& input);

// Each disk group fills the missing slots of its own array; every group is tried, and all are waited for together.
// Answers 0, or -1 when any group failed (0x0D00 without groups).
int RepairByGroups(const AddDiskInput& input);

// Dumps the space map once an array of the space has new members. Answers 0, or -1 (logged).
int DumpSpaceMapAfterChange(const char* spacePath);

}  // namespace orva::space

#endif
