/** @file
 *  Storage spaces as the system records them: the space record and its enumeration, the run-time folders and the
 *  space blocks on member disks. */
#ifndef ORVA_STORAGE_SPACE_H
#define ORVA_STORAGE_SPACE_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** One storage space; a list of them is linked through pNext. */
typedef struct SpaceInfo SpaceInfo;

/** Creates /run/space and /run/orvastorage (mode 0755 whatever the umask; existing ones are fine). Answers 0, or -1
 *  with "Failed to mkdir : /run/space , errno=%m" or "Fail to mkdir [/run/orvastorage]. err=%m". */
int ORVASpaceTmpFolderCreate(void);

/** Lists the spaces whose SpaceType has a bit of the mask into a new list (NULL when none; *list must be NULL).
 *  Answers their number, or -1. Free the list with ORVASpaceInfoFree. */
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list);
/** Frees a list of space records; NULL is allowed. */
void ORVASpaceInfoFree(SpaceInfo* list);
ORVA_FREED_BY(SpaceInfo, ORVASpaceInfoFree)

/** Wipes the space block of every disk of the list. Answers 0, or -1. */
int ORVASpaceDiskBlockRemove(const OLIBCSzList* disks);

ORVA_END_DECLS

#endif
