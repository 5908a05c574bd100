// Traits of a disk that the tuning of arrays asks about and that stock Linux can or cannot tell.
#include <orva/platform/disk.h>

namespace {

constexpr int kYes = 1;
constexpr int kNo = 0;

}  // namespace

// A maker's own disks carry no mark that stock Linux reads: no disk is taken for one.
int ORVADiskIsOrvanite(const char*) { return kNo; }

// Dummy reads keep a rotating disk's heads near the data; a solid-state disk gains nothing from them.
int ORVADiskDummyReadNeed(const char* disk) {
  if (!disk || DiskIsExist(disk) != kYes) return kNo;
  return ORVADiskIsSSD(disk) == kYes ? kNo : kYes;
}
