// Calls into parts of the system that are not built yet, answering as a system that has no such thing.
#include <sys/stat.h>

#include <orva/storage/data_scrubbing.h>
#include <orva/storage/ha.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "base/log.h"

// No copy of the scrubbing status is ever kept for an HA peer: there is nothing to take over.
int ORVASpaceDataScrubbingConfigMigrate(void) { return 0; }

// The run-time folders are made for real: superblock caches and tables are written under them.
int ORVASpaceTmpFolderCreate(void) {
  constexpr mode_t kFolderMode = 0755;
  if (!orva::MakeDirectory("/run/space", kFolderMode)) return FAIL("Failed to mkdir : /run/space , errno=%m");
  if (!orva::MakeDirectory("/run/orvastorage", kFolderMode)) return FAIL("Fail to mkdir [/run/orvastorage]. err=%m");
  return 0;
}

// No space has been made: the listing is empty.
int ORVASpaceInfoEnum(unsigned int, SpaceInfo** list) { return list && !*list ? 0 : -1; }
void ORVASpaceInfoFree(SpaceInfo*) {}

// No disk carries a space block.
int ORVASpaceDiskBlockRemove(const OLIBCSzList*) { return 0; }

// Without the HA library there is no peer whose partition sizes could be followed.
uint64_t ORVAHAGetPartitionSizeDL(const char*, int) { return 0; }
