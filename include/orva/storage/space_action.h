/** @file
 *  The RAID action planner: what to do with the new partitions of a hybrid (JVX) space, as an ordered list of steps
 *  that the executor of space_jvx.h carries out and the size estimate of space_size.h sizes. */
#ifndef ORVA_STORAGE_SPACE_ACTION_H
#define ORVA_STORAGE_SPACE_ACTION_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

ORVA_BEGIN_DECLS

/** One planned RAID step; a list is linked through pNext. */
typedef struct RAIDAction {
  char szMdPath[64];     /**< the array of the step; empty for a create step (the executor takes a new md path) */
  RAIDLevelMask level;   /**< create: the level to build; level changes 8, 9, 10: the level before the step;
                              otherwise the array's level */
  SpaceTaskType kind;    /**< 1 create, 4 repair, 5 hot replace, 25 replace without hot replacement, 6 grow,
                              8 to RAID1, 9 RAID1 to RAID5, 10 RAID5 to RAID6 */
  OLIBCSzList* pslParts; /**< the new partition paths the step uses, in order */
  uint64_t ullSectors;   /**< the size of the group's partitions, in 512-byte sectors */
  struct RAIDAction* pNext;
  char szReplacedPart[64]; /**< kinds 5 and 25: the member partition that leaves */
} RAIDAction;

/** A zeroed action with an empty partition list, or NULL (error 0x0200). */
RAIDAction* ORVASpaceRAIDActionAlloc(void);
/** Frees a whole chain of actions with their partition lists; NULL is allowed. */
void ORVASpaceRAIDActionFree(RAIDAction* pList);
ORVA_FREED_BY(RAIDAction, ORVASpaceRAIDActionFree)
/** Puts an action into a list: the first becomes the head, every later one goes right after the head (pushing A, B,
 *  C gives A, C, B). A NULL action is ignored. Answers 0, or -1 for a NULL list pointer. */
int ORVASpaceRAIDActionPush(RAIDAction** ppList, RAIDAction* pAction);

/** Plans the steps that put the partition groups into a hybrid space for a task (4, 5, 6, 26; 27 for two-disk
 *  protection). A failed disk of the space offered as a new disk leaves every group (not for task 27); each disk
 *  that a repair, replace, grow or level-change step takes leaves its group, also when a later step fails; a create
 *  step leaves its disks in the group. *ppList must be NULL; on success it receives the list in the order of
 *  ORVASpaceRAIDActionPush (NULL when nothing is to be done); a failure never hands out a partial list. The no-grow
 *  flag allows only repair and replace steps; a replaced disk (or one of its partitions) turns into replace steps
 *  on the arrays whose members it carries. Devices other than hybrid spaces: 0 and no list for device type 0 or
 *  above 6, -1 otherwise. Answers 0, or -1 (0x0D00 for bad arguments). */
int ORVASpaceRAIDActionDecide(SpaceTaskType task, const SpaceInfo* pSpace, SpacePartitionList* pGroups,
                              RAIDAction** ppList, int blNoGrow, const char* szReplacedDisk);

ORVA_END_DECLS

#endif
