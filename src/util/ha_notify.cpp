#include <orva/platform/ha.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/support.h>

#include "base/log.h"

int ORVASpaceHAActiveNotify(void) {
  if (ORVAHAIsRunning() && ORVASpaceDataScrubbingConfigMigrate() < 0) {
    return FAIL("Scrubbing:Failed to mirgrate data scrubbing config.");
  }
  return 0;
}
