/** @file
 *  The appliance kernel's btrfs subvolume ioctls, given an open descriptor of a subvolume's root: its information
 *  record and the size of its quota group. Stock Linux has neither request; the answers come from
 *  BTRFS_IOC_GET_SUBVOL_INFO and from the quota tree. */
#ifndef ORVA_PLATFORM_BTRFS_H
#define ORVA_PLATFORM_BTRFS_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Bytes of a btrfs UUID. */
#define OLIBC_BTRFS_UUID_SIZE 16
/** Subvolume flag bits, as the btrfs subvolume-flags requests give them. */
#define OLIBC_BTRFS_SUBVOL_READ_ONLY (1ULL << 1)
/** The appliance kernel's hide flag; stock Linux never sets it. */
#define OLIBC_BTRFS_SUBVOL_HIDE (1ULL << 32)

/** What the subvolume-information request answers. */
typedef struct OLIBCBtrfsSubvolInfo {
  uint64_t flags;                              /**< OLIBC_BTRFS_SUBVOL_* bits */
  uint8_t uuid[OLIBC_BTRFS_UUID_SIZE];         /**< the subvolume's UUID */
  uint8_t receivedUuid[OLIBC_BTRFS_UUID_SIZE]; /**< the UUID it was received from; all zero when not received */
} OLIBCBtrfsSubvolInfo;

/** The information of the subvolume whose root the descriptor holds. Answers 0, or -1: NULL (0x0D00), the request
 *  fails (0x2A00, errno telling why). */
int OLIBCBtrfsSubvolInfoGet(int fd, OLIBCBtrfsSubvolInfo* info);

/** The size of the subvolume's quota group: the bytes that only it holds. 0, not a failure, while quotas are off or
 *  it has no quota group. Answers 0, or -1 as OLIBCBtrfsSubvolInfoGet. */
int OLIBCBtrfsSubvolQuotaSizeGet(int fd, uint64_t* bytes);

ORVA_END_DECLS

#endif
