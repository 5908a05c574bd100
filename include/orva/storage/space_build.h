/** @file
 *  Build files: how a long operation on a space (creating, repairing, expanding, migrating, pausing volumes,
 *  building a file-system structure) announces itself to the rest of the system while it runs.
 *
 *  The build file of an operation is /run/space/space_building_<pid>_<fileSeq>, written whole through a temporary
 *  sibling and a rename, as key=value lines in this order (numbers in decimal, strings as held):
 *
 *      pid, path, space_type, device_type, step, build_task,
 *      building_devices   (the devices joined by ",", only when the record has that list),
 *      raid_level, pool_path, reuse_space_id, target_space_path,
 *      disks              (joined by ",", only when the record has that list),
 *      multi_raid_disks   (only when the record has groups),
 *      cur_step_count, total_step_count
 *
 *  "multi_raid_disks" holds the groups joined by ";", each "<raid name>|<disks joined by ','>". A group's raid name
 *  is its array's md path, or "newraid_<i>" when the group makes a new array or the task is a creation, i counting
 *  only such groups from 0: "newraid_0|/dev/sda,/dev/sdb;/dev/md2|/dev/sdc".
 *
 *  The caller writes the build file when its operation starts, updates it at each step, removes it at the end, and
 *  stays alive meanwhile: listings show an operation as acting only while its process lives, and delete the files of
 *  processes that are gone. Every build file but a repair's also makes an empty busy marker
 *  /run/orvastorage/space_busy.<pid>. A persistent copy under /var/lib/space/building lets an interrupted operation
 *  be found again after a restart. */
#ifndef ORVA_STORAGE_SPACE_BUILD_H
#define ORVA_STORAGE_SPACE_BUILD_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

ORVA_BEGIN_DECLS

/** One build file; a list is linked through pNext. The names of the stored fields are the file's keys. */
typedef struct SpaceBuildFileObj {
  int32_t pid;         /**< the process that runs the operation; part of the file name */
  int32_t fileSeq;     /**< the process's number for this file, so that it may hold several; part of the name only */
  int32_t space_type;  /**< a SpaceType */
  int32_t device_type; /**< a SpaceDeviceType */
  int32_t build_task;  /**< the SpaceTaskType of the operation */
  int32_t step;        /**< the operation's current step; its meaning belongs to the operation */
  char path[257];      /**< the space (or volume) path the operation works on */
  OLIBCSzList* building_devices; /**< the devices being built, or NULL for none */
  OLIBCSzList* disks;            /**< the disks involved, or NULL for none */
  char pool_path[128];           /**< the pool of a logical volume */
  int32_t raid_level;            /**< the RAIDLevelMask of the arrays being built */
  char reuse_space_id[128];      /**< the pool reuse id */
  struct SpaceBuildFileObj* pNext;
  char target_space_path[257];             /**< the space that the operation turns this one into, or joins */
  SpaceMultiDiskGroupIn* multi_raid_disks; /**< the disk groups of a multi-group operation, or NULL */
  int32_t blOwnGroups;      /**< 1 when the record owns its groups (set by the readers); its free then frees them */
  int32_t cur_step_count;   /**< steps done */
  int32_t total_step_count; /**< steps in all */
} SpaceBuildFileObj;

/** What ORVASpaceBuildFileSearch looks for; either pointer may be NULL. */
typedef struct SpaceBuildFileFilter {
  const char* szPath; /**< a record whose path is this */
  const char* szDisk; /**< a record whose disks hold this */
} SpaceBuildFileFilter;

/** A zeroed record with both lists allocated and empty. NULL when out of memory ("Failed to alloc space building
 *  object, errno=%m", "Failed to alloc space building device, errno=0x%X"; 0x0200). */
SpaceBuildFileObj* ORVASpaceBuildFileObjAlloc(void);

/** Frees a whole chain of records, each one's lists and, when it owns them, its groups with their targets. NULL is
 *  allowed. */
void ORVASpaceBuildFileObjFree(SpaceBuildFileObj* pHead);
ORVA_FREED_BY(SpaceBuildFileObj, ORVASpaceBuildFileObjFree)

/** Fills a record for an operation of the calling process: pid, the five numbers and the path (at most 256
 *  characters, cut beyond); the lists it has are emptied (a NULL list stays NULL, so a record of the caller's own
 *  gains nothing to free), pool_path emptied, raid_level and the step counts zeroed. reuse_space_id,
 *  target_space_path and the groups are left as they are. Answers 0, or -1 ("Bad parameters", 0x0D00) for a NULL
 *  record or path. */
int ORVASpaceBuildFileObjInit(int fileSeq, int build_task, int step, const char* path, int space_type, int device_type,
                              SpaceBuildFileObj* pObj);

/** Links a record (alone) into a list: an empty list takes it as its head, otherwise it goes right after the head. A
 *  NULL record or list pointer is ignored. */
void ORVASpaceBuildFileObjPush(SpaceBuildFileObj** ppHead, SpaceBuildFileObj* pObj);

/** Writes the record's build file, creating /run/space and /run/orvastorage when missing, and, once its temporary
 *  file is open, the busy marker unless the task is a repair (a marker that cannot be made is logged and the write
 *  goes on). The new file appears whole or not at all. Answers 0; -1 for a NULL record ("Parameter error"), a folder
 *  that cannot be made, or an open ("Failed to fopen %s, errno=%m"), write, flush, close or rename ("Fail to rename
 *  [%s] to [%s]. %m") that fails: the temporary file is then deleted, so is a busy marker that this call made, and
 *  the previous build file, if any, stays as it was. The process's umask is the same after the call as before. */
int ORVASpaceBuildFileSet(const SpaceBuildFileObj* pObj);

/** Sets the record's step and, when a device is given, makes building_devices hold that device alone; then writes
 *  the build file with ORVASpaceBuildFileSet and answers its result. A NULL record answers -1 ("bad parameter",
 *  0x0D00) and writes nothing. */
int ORVASpaceBuildFileUpdate(int step, const char* szDevice, SpaceBuildFileObj* pObj);

/** Keeps a persistent copy of the record's build file as /var/lib/space/building/<pid>_<fileSeq>, creating the
 *  folders when missing; when the build file is gone, deletes the copy instead. The copy is then flushed with its
 *  folder; a flush that fails is only logged. Answers 0; -1 (NULL record, a folder that cannot be made, a failed
 *  delete); or the copy program's non-zero exit code. */
int ORVASpaceBuildFileCommit(const SpaceBuildFileObj* pObj);

/** Reads every live build file into a new list (NULL when there is none; *ppList must be NULL), deleting on the way
 *  the build files (temporary ones included) and busy markers of processes that are gone. Only names
 *  "space_building_<pid>_<fileSeq>" that match to their end are read; a file that cannot be read is skipped. Answers
 *  0 (also without /run/space), or -1 (a non-NULL *ppList, a folder that cannot be looked at, out of memory). Free
 *  the list with ORVASpaceBuildFileObjFree. */
int ORVASpaceBuildFileGet(SpaceBuildFileObj** ppList);

/** Reads back every persistent copy into a new list (*ppList must be NULL) and deletes it, and deletes anything else
 *  in their folder. Nothing is resumed and no build file is written: the records are handed to the caller only.
 *  Answers 0; 1 when /var/lib/space/building does not exist (0x0700, no list); -1 (a non-NULL *ppList, a folder that
 *  cannot be opened, out of memory: nothing handed out). */
int ORVASpaceBuildFileRestore(SpaceBuildFileObj** ppList);

/** For every record of a chain deletes its build file, its persistent copy and its process's busy marker; files
 *  already missing are fine. Answers 0, or -1 when a file exists and cannot be deleted (the others are still tried).
 *  NULL answers 0. */
int ORVASpaceBuildFileRemove(const SpaceBuildFileObj* pHead);

/** The first record of a chain whose disks hold the filter's disk (when given) or whose path equals the filter's
 *  path (when given), each record tested for the disk first; NULL when none, or when either argument is NULL. */
SpaceBuildFileObj* ORVASpaceBuildFileSearch(SpaceBuildFileObj* pHead, const SpaceBuildFileFilter* pFilter);

/** Fills a record from a build file: every key present replaces its field (lists and groups are appended to; a list
 *  missing from the record is made), absent keys leave the fields as they were, unknown keys are ignored. Read groups
 *  become the record's own (blOwnGroups 1), each target taking the raid name as its path with isNew 0; a
 *  "multi_raid_disks" value that does not parse leaves the record's groups as they were. fileSeq is not in the file.
 *  Answers 0, or -1: a NULL record ("Parameter error"), or a file from which no key can be read (a missing or
 *  unopenable file: 0x0700). */
int ReadSpaceBuildFromFile(const char* szFile, SpaceBuildFileObj* pObj);

/** Builds the one-group input of a disk replacement: the group's target is the space's array that has the replaced
 *  disk as a member (isNew 0), its disk list the new disk alone. *ppGroup must be NULL; free the group with
 *  ORVASpaceMultiDiskGroupInFree(group, ORVASpaceMultiRAIDAddDiskInFree). Answers 0, or -1 (bad arguments "Bad
 *  parameter", out of memory, "disk (%s) doest not belong to any raid"). */
int ORVASpaceDiskReplaceFakeMultiRaidInputGet(const SpaceInfo* pSpace, const char* szReplacedDisk,
                                              const char* szNewDisk, SpaceMultiDiskGroupIn** ppGroup);

ORVA_END_DECLS

#endif
