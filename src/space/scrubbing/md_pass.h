// The md "repair" passes of data scrubbing, driven through an array's md sysfs attributes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orva::scrubbing {

// The scrubbing section of array N: "md<N>".
std::string MdSectionOf(int mdNumber);

// The sector from which a pass resumes: the stored position rounded down to a whole chunk of 128 sectors, as md's
// sync_min takes it.
uint64_t ResumeSector(uint64_t storedSector);

// Writes a value into /sys/block/md<N>/md/<attribute>. False when the attribute cannot be opened, or md refuses the
// write or its close (as it does with EBUSY while the array resyncs); logged.
bool WriteMdAttribute(int mdNumber, const char* attribute, std::string_view value);

}  // namespace orva::scrubbing
