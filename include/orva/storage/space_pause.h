/** @file
 *  Volume pause: the volumes of a space go offline around a caller's callback (unmounted, or the iSCSI target
 *  service stopped; layers unloaded), then come back; a build file shows the space as busy meanwhile. */
#ifndef ORVA_STORAGE_SPACE_PAUSE_H
#define ORVA_STORAGE_SPACE_PAUSE_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** The callback of a pause: -1 failure, 1 a failure to be tolerated, any other value success. */
typedef int (*SpaceVolumePauseFn)(void* pArg);

/** The request of a pause. */
typedef struct SpaceVolumePauseIn {
  SpaceVolumePauseFn pfnCallback; /**< may be NULL */
  void* pArg;                     /**< handed to the callback */
  uint32_t buildTask;             /**< the SpaceTaskType recorded in the build file */
} SpaceVolumePauseIn;

/** Build-file steps of a pause. */
enum SpaceVolumePauseStep {
  SPACE_PAUSE_STEP_BEGUN = 8,
  SPACE_PAUSE_STEP_BACK = 9,
  SPACE_PAUSE_STEP_OFFLINE = 10,
  SPACE_PAUSE_STEP_RELOADING = 11,
};

/** Takes every volume or LUN of a space (a volume, a LUN or a pool) offline, runs the callback once (also for an
 *  empty pool) and brings them back. Offline means the volumes unmounted (those that were not mounted stay so), the
 *  iSCSI target service stopped when a LUN is among them, and every layer unloaded; a volume is mounted again only
 *  when its layers loaded and allow it. A callback may change the caller's record of a volume or LUN (a renaming):
 *  it comes back as that record then says. Meanwhile a build file of the calling process, under a number it uses
 *  for no other, shows the space as busy (its path the volume's or LUN's reference, or the pool's path); it is
 *  removed at the end. Answers 0, or -1 when any could not go offline (the callback then does not run), the callback
 *  failed, or a volume or LUN could not come back. */
int ORVASpaceVolumePause(const SpaceInfo* pSpace, const SpaceVolumePauseIn* pInput);

ORVA_END_DECLS

#endif
