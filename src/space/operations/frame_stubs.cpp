// Stand-ins until the system partitions of data disks land; deleted by them.
#include <orva/storage/space_disk_init.h>

#include "base/log.h"

int SpaceSysDiskPartitionCreateByPath(const char*, int) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "System partitions cannot be created");
}
