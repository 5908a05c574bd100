/** @file
 *  Fast repair: while a parity array of a pool rebuilds, the kernel is told which blocks hold no data (the free room
 *  of the volume group through a temporary logical volume, and each volume's free space through its file system).
 *  The settings live in the "FastRepair" section of raid_setting.conf. */
#ifndef ORVA_STORAGE_SPACE_FAST_REPAIR_H
#define ORVA_STORAGE_SPACE_FAST_REPAIR_H

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** Why hints may or may not be fed. */
typedef enum FastRepairReason {
  FAST_REPAIR_ALLOWED = 0,
  FAST_REPAIR_DISABLED = 1,
  FAST_REPAIR_VOLUMES_FULL = 2,  /**< every volume is fuller than the maximum usage and the group has little room */
  FAST_REPAIR_NO_HINT_ARRAY = 3, /**< no array of the space accepts hints */
  FAST_REPAIR_ERROR = -1,
  FAST_REPAIR_UNUSED_SPACE = -2,
  FAST_REPAIR_VOLUME_CRASHED = -3, /**< a volume is crashed or its file system needs attention */
  FAST_REPAIR_NO_VOLUME = -4,      /**< no volume, and the group has little room */
} FastRepairReason;

/** The answer of the gate. */
typedef struct FastRepairCheckResult {
  int reason;       /**< a FastRepairReason */
  int volumeNumber; /**< with FAST_REPAIR_VOLUME_CRASHED: the volume's number */
} FastRepairCheckResult;

/** The settings; each getter answers the default when the value is missing or invalid, each setter 0 or -1 (the
 *  settings file cannot be written). A number is stored as given: one outside its range reads as the default. */
int ORVAFastRepairConfigEnableGet(void);
/** Also switches the md module's fast rebuild where the kernel has that switch; elsewhere the setting is only
 *  stored. */
int ORVAFastRepairConfigEnableSet(int blEnabled);
int ORVAFastRepairConfigAutoScrubbingGet(void);
int ORVAFastRepairConfigAutoScrubbingSet(int blEnabled);
/** Percent, 1 to 99 (default 80). */
int ORVAFastRepairConfigMaxUsageGet(void);
int ORVAFastRepairConfigMaxUsageSet(int percent);
/** MiB, 1 to 1024 (default 16). */
int ORVAFastRepairConfigMinHintSizeMBGet(void);
int ORVAFastRepairConfigMinHintSizeMBSet(int sizeMiB);

/** The whole gate for a pool: an array must accept hints and the feature be enabled, then ORVAFeedHintCheck.
 *  Answers 0 when hints may be fed, else -1; the reason in the answer. */
int ORVAFastRepairCheck(const SpaceInfo* pSpace, FastRepairCheckResult* pResult);
/** The gate proper: the pool's free room and its volumes' state and usage. Answers 0 or -1, as above. */
int ORVAFeedHintCheck(const SpaceInfo* pSpace, FastRepairCheckResult* pResult);

/** Starts a detached child that waits for the first repair stage of the pool's RAID Q4 arrays and then feeds the
 *  hints. Answers 0 when the child was started, -1 otherwise. */
int SpaceFastRepairFeedHintsStart(const char* szSpacePath);
/** Feeds all hints of a pool now (read-modify-write of its parity arrays off). Answers 0, or -1. */
int ORVAFastRepairTryFeedHints(const SpaceInfo* pSpace);
/** Feeds the hints of the pool's volumes only. Answers 0, or -1. */
int ORVAFastRepairTryFeedHintsOnlyVolume(const SpaceInfo* pSpace);

ORVA_END_DECLS

#endif
