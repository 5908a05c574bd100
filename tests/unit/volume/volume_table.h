// The platform's volume table, in place of the machine's: ORVAMountVolInfoGet, ORVAMountVolInfoEnum and
// ORVAMountVolInfoFree answer from the records a test sets. Linked into each test program that needs it.
#pragma once

#include <vector>

#include <orva/platform/volume.h>

namespace orva::test {

// The records of the table, in table order; a record is found by its mount path.
extern std::vector<VolumeInfo> gVolumes;
// Every listing of the table fails with a read error (0x0A00).
extern bool gVolumeTableUnreadable;

}  // namespace orva::test
