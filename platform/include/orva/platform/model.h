/** @file
 *  What this model and edition support: keys of /etc.defaults/orvainfo.conf (the model's defaults) and
 *  /etc/orvainfo.conf (this unit's settings, which win). A value "yes" (or a number above 0) is yes. A query leaves the
 *  error slot alone and answers 0 when it cannot read the files. */
#ifndef ORVA_PLATFORM_MODEL_H
#define ORVA_PLATFORM_MODEL_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** The model's defaults, shipped with each release. */
#define ORVA_MODEL_DEFAULTS_FILE "/etc.defaults/orvainfo.conf"
/** This unit's own settings, never overwritten by an update; its keys win over the defaults. */
#define ORVA_UNIT_SETTINGS_FILE "/etc/orvainfo.conf"

/** 1 when the feature key is yes, else 0. */
int OLIBCSupportGet(const char* key);
/** Arrays and pools can be made (key "support_raid"). */
int OLIBCSupportRAID(void);
/** Arrays are grouped and created in parallel (key "supportraidgroup"). */
int OLIBCSupportRAIDGroup(void);
/** The model keeps new disks out of the system arrays (key "support_sys_adjust"). */
int OLIBCSupportSysAdjust(void);
/** Two controllers share the disks (key "support_dual_head"). */
int OLIBCSupportDualhead(void);
/** Disks sit behind SAS (key "support_sas"). */
int OLIBCSupportSAS(void);
/** Volumes beyond 108 TiB (key "support_peta_volume"). */
int OLIBCSupportPetaVolume(void);
/** The virtual-machine edition (key "virtual_edition"). */
int OLIBCIsVKOV(void);
/** The cloud edition (key "cloud_edition"). */
int OLIBCIsTuvKOV(void);
/** The container-host edition (key "dock_harbor_edition"). */
int OLIBCIsDockHarbor(void);
/** The number of disk slots (key "maxdisks"); 0 when unknown. */
int OLIBCMaxDiskGet(void);
/** The most disks that the system arrays take (key "max_sys_raid_disks"); 0 when unknown. */
int OLIBCMaxSysRaidDiskGet(void);

ORVA_END_DECLS

#endif
