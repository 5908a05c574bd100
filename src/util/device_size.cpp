#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <orva/storage/support.h>

#include "base/log.h"
#include "base/owned.h"

int ORVASpaceDevSizeGet(const char* szDevPath, uint64_t* pullBytes) {
  if (!szDevPath || !pullBytes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  const orva::Fd device(open(szDevPath, O_RDONLY | O_CLOEXEC));
  if (!device) return FAIL_SILENT(OLIBC_ERR_OPEN);
  uint64_t bytes = 0;
  if (ioctl(device.Get(), BLKGETSIZE64, &bytes) < 0) {
    return FAIL("Failed to get size of device : %s , errno = %m", szDevPath);
  }
  *pullBytes = bytes;
  return 0;
}
