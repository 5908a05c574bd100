/** @file
 *  btrfs volumes through the btrfs tool "/sbin/btrfs" and the btrfs ioctls: subvolumes and snapshots, their flags and
 *  information, the listing of a volume's subvolumes, growth, scrubbing and defragmentation runs of the tool, and
 *  tree information.
 *
 *  A volume's content lives in its top subvolume "@orva", which is what the volume path shows; the tool lists
 *  subvolume paths from the file-system root, so a listed ".../@orva/share/snap" is "<volume>/share/snap".
 *  Every function answers 0 on success and -1 on failure unless it says otherwise. Error codes: 0x0D00 bad
 *  arguments, 0x2A00 the tool or an ioctl failed, 0xD900 not a subvolume or not supported, 0x2900 no space left,
 *  0x0900 a path that cannot be opened, 0x3100 not a btrfs volume root, 0x6E00 the snapshot limit is reached. */
#ifndef ORVA_STORAGE_BTRFS_H
#define ORVA_STORAGE_BTRFS_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** Creates a subvolume at a path, then runs "/usr/orva/bin/orvasubvoltype" on it (its failure is only logged). */
int ORVABtrfsCreateSubVol(const char* szPath);

/** 1 when a path (links followed) is the root of a btrfs subvolume (a directory with inode 256 on btrfs), 0 when not,
 *  -1 when it cannot be examined. */
int ORVABtrfsIsSubVol(const char* szPath);

/** Deletes one subvolume; a read-only one lowers its volume's snapshot count by one (a failure of that is only
 *  logged). -1 with 0xD900 when the path is no subvolume root. */
int ORVABtrfsDeleteSubVol(const char* szPath);

/** Takes a writable snapshot of a subvolume at a destination, then runs the subvolume-type program on it. */
int ORVABtrfsSnapshotTake(const char* szSource, const char* szDestination);

/** As ORVABtrfsSnapshotTake, with the user-quota option path of the appliance's tool ("subvolume snapshot -u"). */
int ORVABtrfsSnapshotTakeWithUsrQuotaLimit(const char* szOptionPath, const char* szSource, const char* szDestination);

/** Takes a read-only snapshot and raises the destination volume's snapshot count by one. Answers 0; -2 with 0x6E00
 *  when the snapshot limit is reached (nothing is created); -1 when the count cannot be read or the tool fails. */
int ORVABtrfsReadOnlySnapshotTake(const char* szSource, const char* szDestination);

/** Grows the btrfs file system mounted at a path to the end of its device ("filesystem resize max"). The device of a
 *  mounted volume stands for its mount path. Answers 0, or -1 (0x2A00 the tool failed). */
int ORVABtrfsResize(const char* szPath);

/** Whether the btrfs file system mounted at a path can grow (a trial resize by 128 MiB); the device of a mounted
 *  volume stands for its mount path. Answers 0 when it can; -1 when it cannot (the error slot untouched) or the tool
 *  failed (0x2A00). */
int ORVABtrfsResizeQuery(const char* szPath);

/** Scrubs the btrfs file system mounted at a path in the foreground ("scrub start -B"); returns when the scrub ends.
 *  A scrub that ran to its end with uncorrectable errors (exit 3), or was cancelled (exit 125), is a success. */
int ORVABtrfsScrubbing(const char* szPath);
/** As ORVABtrfsScrubbing, continuing a cancelled scrub ("scrub resume -B"). */
int ORVABtrfsScrubbingResume(const char* szPath);
/** Cancels the scrub that runs on the file system mounted at a path. */
int ORVABtrfsScrubbingCancel(const char* szPath);

/** Defragments a folder and everything below it. -1 with 0x2900 when the file system ran out of space. */
int ORVABtrfsDefrag(const char* szPath);
/** As ORVABtrfsDefrag, leaving out the folders "<path>/<name>" of a list of names that ends with a NULL entry (the
 *  list may be NULL). */
int BtrfsDefragWithBlackList(const char* szPath, const char* const* pszBlackList);

/** The exclusive bytes of the read-only subvolumes among a list of paths ("subvolume size"); the others are skipped.
 *  -1 when none is read-only, or the tool fails or its answer does not parse. */
int ORVABtrfsReadOnlySubvolUsageCal(const OLIBCSzList* pslPaths, unsigned long* pulExclusive);

/** Hides a subvolume (flag nonzero) or shows it again (0). -1 with 0x2A00 when the kernel refuses the hide flag. */
int ORVABtrfsSubvolHideAttrSet(const char* szPath, int flag);
/** Whether a subvolume is hidden: 0 or 1 into *pFlag. */
int ORVABtrfsSubvolHideAttrGet(const char* szPath, int* pFlag);
/** Whether a subvolume is read-only: 0 or 1 into *pFlag. */
int ORVABtrfsSubvolReadOnlyAttrGet(const char* szPath, int* pFlag);
/** The compression ratio of a subvolume: not supported (-1, 0xD900). */
int ORVABtrfsSubvolCmprRatioAttrGet(void);

/** Fills a caller's hash with a subvolume's information: "uuid" and "ruuid" (its UUID and its received UUID, each
 *  present only when not all zero), "hide" ("true" or "false") and "snap_size" (bytes, decimal). -1 also when the
 *  subvolume has no received UUID. */
int ORVASnapFillSubvolInfoWithPath(const char* szPath, OLIBCSzHash* pHash);
/** The UUID of a subvolume as text (8-4-4-4-12 lower-case hexadecimal digits) into a buffer. */
int ORVABtrfsSubvolUuidGet(const char* szPath, char* szBuffer, size_t cbBuffer);

/** What ORVABtrfsListSubvolEx lists; the bits combine. */
enum BtrfsListSubvolMask {
  BTRFS_LIST_SUBVOL_ALL = 1,       /**< every subvolume (adds nothing to the listing) */
  BTRFS_LIST_SUBVOL_SNAPSHOT = 2,  /**< snapshots only */
  BTRFS_LIST_SUBVOL_READ_ONLY = 4, /**< read-only ones only */
  BTRFS_LIST_SUBVOL_DELETED = 8,   /**< subvolumes deleted but not yet cleaned, listed by UUID with the next bit */
  BTRFS_LIST_SUBVOL_UUID = 16,     /**< with their UUIDs */
};

/** Appends to a caller's list the subvolumes of the volume that holds a path, as paths under the volume, or as UUIDs
 *  when the mask asks for deleted subvolumes with UUIDs; with a filter text only the entries that contain it. -1 with
 *  0x3100 when the volume's root is no subvolume root, 0xD900 without the tool, 0x2A00 when the tool fails. */
int ORVABtrfsListSubvolEx(const char* szPath, const char* szFilter, int mask, OLIBCSzList* pslList);
/** ORVABtrfsListSubvolEx of every subvolume. */
int ORVABtrfsListSubvol(const char* szPath, const char* szFilter, OLIBCSzList* pslList);

/** Information on one btrfs tree. */
typedef struct BtrfsTreeInfo {
  uint64_t root_id;    /**< the tree's id */
  uint64_t bytes_used; /**< bytes that the tree's nodes take */
  uint8_t level;       /**< the level of its root node */
} BtrfsTreeInfo;

/** A zeroed record, or NULL. */
BtrfsTreeInfo* ORVABtrfsTreeInfoAlloc(void);
/** Frees a record; NULL is allowed. */
void ORVABtrfsTreeInfoFree(BtrfsTreeInfo* pInfo);
ORVA_FREED_BY(BtrfsTreeInfo, ORVABtrfsTreeInfoFree)

/** Tree information of a tree id (nonzero) of the file system whose subvolume root is a mount point. Fields whose
 *  keys the tool does not print are left as they were; -1 with 0x2A00 when the tool fails, the record untouched. */
int ORVABtrfsFillTreeInfoWithTreeId(uint64_t treeId, const char* szMountPoint, BtrfsTreeInfo* pInfo);
/** Tree information of the tree of a subvolume root, as ORVABtrfsFillTreeInfoWithTreeId. */
int ORVABtrfsFillTreeInfoWithSubvolPath(const char* szSubvolPath, BtrfsTreeInfo* pInfo);

ORVA_END_DECLS

#endif
