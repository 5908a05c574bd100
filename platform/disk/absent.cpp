// What the appliance's own hardware and helpers tell of a disk, and stock Linux has no such thing to ask.
#include <orva/platform/disk.h>

#include "base/log.h"

// Expansion units are enclosures that the appliance names and numbers itself; no disk here sits in one.
int ORVAEBoxUnitUniqueGetByDevPath(const char* devPath, char*, size_t) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "No expansion unit holds [%s]", devPath ? devPath : "(null)");
}

// The remaining life of a disk is reckoned by the appliance's SMART service from its vendor's attributes; stock Linux
// has no such service, and a guess could send a healthy disk out of an array first.
int ORVADiskCurHealthSmartAttrGet(const char* disk, int* remainingLife) {
  if (!disk || !remainingLife) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "No remaining life is known of [%s]", disk);
}

// The appliance keeps switches per disk for TRIM and for trimmed blocks reading back as zeroes; stock Linux has none,
// and the kernel's queue attributes already leave out what a disk's quirks forbid.
int ORVADiskIsTrimOff(const char* disk) {
  if (!disk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return 0;
}
int ORVADiskIsDZATOff(const char* disk) {
  if (!disk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return 0;
}
