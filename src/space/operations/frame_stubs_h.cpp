// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_pause.h>
#include <orva/storage/space_unused.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_convert.h>

int ORVASpaceVolumePause(const SpaceInfo*, const SpaceVolumePauseIn*) { return -1; }
int ORVASpaceUnusedRAIDDeploy(const SpaceUnusedRAIDDeployIn*, char*, int) { return -1; }
int ORVASpaceUnusedRAIDUnDeploy(const SpaceUnusedRAIDDeployIn*, char*, int) { return -1; }
void ORVASpaceUnusedBlockDeviceClean(void) {}
int ORVAStgCoreAutoRepairConfigGet(int*) { return -1; }
int ORVAStgCoreAutoRepairIsEnabled(void) { return -1; }
int ORVAStgCoreAutoRepairConfigSet(int) { return -1; }
int ORVAStgCoreSpaceConvertJVXVolumeToPool(const JVXPoolConvertInput*) { return -1; }
// NOLINTEND
