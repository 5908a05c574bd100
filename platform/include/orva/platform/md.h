/** @file
 *  The status and the sync progress of an md array, given by an open descriptor of its node (/dev/md<N>), in the
 *  form the appliance kernel's md status ioctls give them. Stock Linux has no such ioctls; the answers come from the
 *  array's md sysfs directory, /sys/block/md<N>/md, and its raid disks and level from GET_ARRAY_INFO. */
#ifndef ORVA_PLATFORM_MD_H
#define ORVA_PLATFORM_MD_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** What OLIBCMdStatusGet answers. */
enum OLIBCMdStatus {
  OLIBC_MD_STATUS_NORMAL = 0,   /**< every slot works */
  OLIBC_MD_STATUS_DEGRADED = 1, /**< a slot is lost, the data is whole */
  OLIBC_MD_STATUS_CRASHED = 2,  /**< the array is broken or inactive, or more slots are lost than its level survives */
  OLIBC_MD_STATUS_CRASHED_OTHER = 3, /**< never given on stock Linux */
};

/** What OLIBCMdSyncStatusGet gives as the kind of sync. */
enum OLIBCMdSyncKind {
  OLIBC_MD_SYNC_NONE = 0, /**< no sync runs */
  OLIBC_MD_SYNC_RESYNC = 1,
  OLIBC_MD_SYNC_RECOVER = 2,
  OLIBC_MD_SYNC_RESHAPE = 3, /**< also a reshape that is frozen part way */
  OLIBC_MD_SYNC_CHECK = 4,
  OLIBC_MD_SYNC_REPAIR = 5,
};

/** The status of the array, an OLIBCMdStatus. A slot below raid disks works when some member holding it ("dev-*",
 *  its "slot") is "in_sync" and not "faulty" in its "state" and its "block" link leads to a device; every other slot
 *  is lost, so a pulled disk counts as lost before md notices. The array is crashed when "array_state" is "broken" or
 *  "inactive", or when the lost slots are: any of RAID0 or linear, two of RAID4 or RAID5, three of RAID6, all of
 *  RAID1, both of slots 2k and 2k+1 of RAID10; an array of any other level is crashed only by its "array_state".
 *  Otherwise it is degraded when a slot is lost, else normal. Answers 0, or -1: NULL (0x0D00), a descriptor of no md
 *  node (0x0900), no array runs there (0x0600, errno ENODEV), the array cannot be read (0x8000, errno EINTR when
 *  interrupted). */
int OLIBCMdStatusGet(int fd, int* kernelStatus);

/** The sync that runs on the array: its kind (an OLIBCMdSyncKind) and the sectors done and to do. A sync runs when
 *  "sync_action" is resync, recover, reshape, check or repair, or "frozen" while "reshape_position" is not "none";
 *  otherwise, the attribute's absence included, all three are 0. Done and total are the two numbers of
 *  "sync_completed"; while it reads "delayed" (another array on the same disks syncs first) or "none" (frozen), done
 *  is 0 and total the member size in sectors (twice "component_size"), so that the sync reads as started. Answers 0,
 *  or -1 as OLIBCMdStatusGet. */
int OLIBCMdSyncStatusGet(int fd, uint64_t* kind, uint64_t* done, uint64_t* total);

ORVA_END_DECLS

#endif
