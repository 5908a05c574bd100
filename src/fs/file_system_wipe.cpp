// Destroying the file system of a device: its signatures lie in the first MiB, which is zeroed.
#include <string>

#include <orva/platform/process.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"

int ORVAFSDelete(const char* szDevice) try {
  if (!szDevice) return FAIL("Bad parameters");
  if (!orva::Exists(szDevice)) {
    LOG(LOG_WARNING, "[Info] %s is not exist, skip delete fs.", szDevice);
    return 0;
  }
  const std::string output = std::string("of=") + szDevice;
  const int code = OLIBCExec("/bin/dd", "if=/dev/zero", output.c_str(), "bs=1M", "count=1");
  if (code != 0) return FAIL("Failed to '/bin/dd if=/dev/zero %s bs=1M count=1', err=%d", szDevice, code);
  return 0;
}
CATCH_NO_MEMORY(-1)
