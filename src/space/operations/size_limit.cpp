// The largest space size that the high-availability setting allows, and whether it is used up.
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_size.h>

uint64_t ORVASpaceSizeLimitGet(void) {
  // Only a running pair mirrors its spaces, and the peer's disks bound what it can mirror.
  if (ORVAHAIsRunning() == 0) return 0;
  return ORVAHASpaceSizeLimit();
}

int ORVASpaceIsSpaceSizeFull(void) {
  uint64_t left = 0;
  return ORVASpaceAllocatableSizeGet(&left) == 1 && left == 0 ? 1 : 0;
}
