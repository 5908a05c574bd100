/** @file
 *  RAID-level migration of a space while its data stays in place: basic to RAID1, a mirror more, RAID1 to RAID5,
 *  RAID5 to RAID6, RAID1 to RAID5 with spare, and a hybrid space from one-disk to two-disk protection. */
#ifndef ORVA_STORAGE_SPACE_MIGRATE_H
#define ORVA_STORAGE_SPACE_MIGRATE_H

#include <orva/platform/api.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>

ORVA_BEGIN_DECLS

/** The request of the RAID1 to RAID5 road; the first four fields are required. */
typedef struct RAID1To5MigrateInput {
  SpaceInfo* pSpace;
  RAIDInfo* pRAID;               /**< the RAID1 */
  const char* szFirstPart;       /**< the member that the two-member RAID1 keeps first */
  const char* szSecondPart;      /**< the second member */
  AddDiskProgressFn pfnProgress; /**< may be NULL */
} RAID1To5MigrateInput;

/** Changes the RAID level of a space by a task (8, 9, 10, 11, 12; a hybrid space takes the two-disk-protection road
 *  whatever the task), inside the "space/migrate" hook, and grows it into the room the new shape leaves. Blocks until
 *  every rebuild ends. Answers 0, or -1. */
int ORVASpaceMigrate(const AddDiskInput* pInput, int task);

/** Makes the RAID1 a two-member RAID1 of the given members and changes its level to RAID5. Answers 0, or -1 (before
 *  the array changes when its member size is no whole multiple of 4 KiB, which the kernel cannot turn into RAID5). */
int ORVASpaceMigrateRAID1To5(const RAID1To5MigrateInput* pInput);

/** Leaves the RAID1 with exactly the two given members: in place when its member size is 64 KiB aligned, else by
 *  re-creating it over them at the same data offset and member size under a new UUID (the caller has paused its
 *  volumes). A re-creation is refused before anything changes when the first member is not in sync or the kept
 *  in-sync members' data offsets differ; a creation that fails wipes no superblock, gives the md id back to the old
 *  UUID and assembles the old array again. Answers 0, or -1. */
int ORVASpaceMigrateRAID1To2Dev(const RAID1To5MigrateInput* pInput);

ORVA_END_DECLS

#endif
