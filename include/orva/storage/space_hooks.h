/** @file
 *  Hooks of the space operations: the events of category "space", their named arguments and how an action is fired.
 *  An operation opens a handle with the init function of its event, sets arguments from its own records, fires the
 *  before and after actions and closes the handle with OLIBPluginExit. */
#ifndef ORVA_STORAGE_SPACE_HOOKS_H
#define ORVA_STORAGE_SPACE_HOOKS_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/hooks.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

struct AddDiskInput;

/** The actions that SpacePluginAction fires. */
enum SpacePluginActionKind {
  SPACE_PLUGIN_BEFORE = OLIBPLUGIN_ACTION_PRE, /**< before the work: result 0, blocking */
  SPACE_PLUGIN_AFTER = OLIBPLUGIN_ACTION_POST, /**< after it: the operation's result, not blocking */
};

/** Open a handle of one "space" event into *pHandle. Answer what OLIBPluginSDKInit answers; -1 for NULL. */
int SpacePluginCreateInit(OLIBPluginHandle* pHandle);            /**< "space/create" */
int SpacePluginDeleteInit(OLIBPluginHandle* pHandle);            /**< "space/delete" */
int SpacePluginRepairInit(OLIBPluginHandle* pHandle);            /**< "space/repair" */
int SpacePluginExpandInit(OLIBPluginHandle* pHandle);            /**< "space/expand" */
int SpacePluginMigrateInit(OLIBPluginHandle* pHandle);           /**< "space/migrate" */
int SpacePluginDiskReplaceInit(OLIBPluginHandle* pHandle);       /**< "space/disk_replace" */
int SpacePluginDegradeInit(OLIBPluginHandle* pHandle);           /**< "space/degrade" */
int SpacePluginExpandUnallocatedInit(OLIBPluginHandle* pHandle); /**< "space/expand_unallocated" */
int SpacePluginExpandLVInit(OLIBPluginHandle* pHandle);          /**< "space/expand_lv" */

/** Sets "SPACE_PATH", "REUSE_ID" (the pool reuse id of a top-level volume, LUN, pool or unused space, else empty),
 *  "REFERENCE_PATH" and "UUID". Answers 0, or -1: a handle never opened, NULL space, a failed reuse-id lookup, or a
 *  failed set (the hook is then switched off for the handle). */
int SpacePluginSetSpaceArgs(OLIBPluginHandle handle, const SpaceInfo* pSpace);

/** The space arguments, "PARTITITON_LAYOUT_VERSION" and "PARTITITON_LAYOUT_INDEX" (the lowest layout version of the
 *  space's disks and its row for this model), "NUM_DISKS" and "DISK_<n>" for new disks, and
 *  "MULTI_DISK_GROUP_INPUT" (JSON of the disk groups) when the request has groups. Answers 0, or -1 at the first
 *  failure; the request must carry its space. */
int SpacePluginSetAddDiskArgs(OLIBPluginHandle handle, const struct AddDiskInput* pInput);
/** The space and layout arguments, "REPLACED_DISK" and the disk arguments. Answers 0, or -1; the request must carry
 *  its space, its new disks and the replaced disk. */
int SpacePluginSetDiskReplaceArgs(OLIBPluginHandle handle, const struct AddDiskInput* pInput);
/** The add-disk arguments and "MIGRATE_TYPE" of a SpaceTaskType ("migrate_to_raid1" ... "unknown"). 0 or -1. */
int SpacePluginSetMigrateArgs(OLIBPluginHandle handle, const struct AddDiskInput* pInput, uint32_t taskType);
/** "MOUNT_POINT" (the reference path) and "NEW_SIZE" (bytes of the new size in MiB) of a volume or LUN. 0 or -1. */
int SpacePluginSetExpandLVArgs(OLIBPluginHandle handle, const SpaceInfo* pSpace, uint64_t ullNewSizeMB);

/** Sets "RESULT", the blocking mode, and fires the action on an opened handle. Answers what OLIBPluginActionEx
 *  answers, or -1 when a step fails. */
int SpacePluginAction(int action, OLIBPluginHandle handle, int result, int blocking);

/** Opens a "space/delete" handle with the space arguments for a caller that deactivates a space; the caller fires and
 *  closes it. Answers 0, or -1 (NULL space: 0x0D00). */
int ORVASpaceDeactivatePluginInit(const SpaceInfo* pSpace, OLIBPluginHandle* pHandle);
/** Fires an action of such a handle with the result, not blocking. Answers as SpacePluginAction. */
int ORVASpaceDeactivatePluginAction(OLIBPluginHandle handle, int result, int action);

/** Runs the after action of "space/degrade" with "RAID_PATH" for a degraded space. Answers 0 (also for a space that
 *  is not degraded: nothing runs), or -1 (NULL space: 0x0D00). */
int ORVASpaceDegradePluginExec(const SpaceInfo* pSpace, const char* szRAIDPath);

ORVA_END_DECLS

#endif
