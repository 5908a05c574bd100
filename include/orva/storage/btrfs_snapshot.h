/** @file
 *  The snapshot count of btrfs volumes and their deleted subvolumes.
 *
 *  A volume's snapshot count is the number of read-only snapshots in its snapshot folders (_gWhiteList), stored in
 *  the attribute "user.snapcount" of its mount path and recounted from the btrfs listing when that is missing. The
 *  system refuses a read-only snapshot once the total over all mounted btrfs volumes reaches the maximum (key
 *  "max_btrfs_snapshots" of orvainfo.conf, 65536 by default).
 *
 *  A subvolume that cannot be deleted at once is moved aside into "<volume>/@deleted_subvol" and deleted by a later
 *  clean-up pass. The record file "<volume>/@eaDir/btrfs_deleted_subvol.info" lists, per source subvolume (a section
 *  named by its UUID), the subvolumes deleted on its behalf that btrfs has not yet cleaned (deleted UUID = path).
 *  Callers make "@sharesnap" or "@iSCSI/Snapshot" before taking snapshots there, and "@eaDir" before the record.
 *
 *  Every function answers 0 on success and -1 on failure unless it says otherwise. Error codes: 0x0D00 bad arguments,
 *  0xBE00 a path on no volume or already in the deleted-subvolume folder, 0xD900 not btrfs or no subvolume root,
 *  0xF500 a volume that is not mounted, 0x6E00 the snapshot limit is reached. Only mounted btrfs volumes count. */
#ifndef ORVA_STORAGE_BTRFS_SNAPSHOT_H
#define ORVA_STORAGE_BTRFS_SNAPSHOT_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** Number of snapshot folders of a volume. */
#define BTRFS_SNAPSHOT_FOLDERS 2
/** The snapshot folders, relative to a volume's root: "@sharesnap" and "@iSCSI/Snapshot". One counts only when it
 *  exists as a directory. */
extern const char* const _gWhiteList[BTRFS_SNAPSHOT_FOLDERS];

/** The largest number of snapshots over all volumes. */
unsigned long ORVABtrfsSnapCountMaximumGet(void);
/** The total snapshot count of all mounted btrfs volumes, each from its stored count (recounted and stored when it
 *  has none); -1 when no volume can be listed. */
int ORVABtrfsSnapCountGet(void);
/** As ORVABtrfsSnapCountGet, every volume recounted and stored first. */
int ORVABtrfsSnapCountSync(void);
/** 0 below the maximum; -2 with 0x6E00 at or above it; -1 when the total cannot be read. */
int ORVABtrfsSnapCountReachMaxCheck(void);

/** One volume's count (any path on the volume), without storing it. flag 0 reads the stored count when there is one,
 *  nonzero always recounts. Answers 0 when it came from the stored value, 1 when recounted, -1 on failure. */
int ORVABtrfsVolSnapCountGet(const char* szPath, int* pCount, int flag);
/** Adds a delta to the volume's stored count under its count lock (a recount already holds the change). Answers the
 *  new count, or -1 (also when it would fall below 0, the stored value then unchanged). */
int ORVABtrfsVolSnapCountUpdate(const char* szPath, int delta);
/** Recounts and stores one volume's count. Answers the count, or -1. */
int ORVABtrfsVolSnapCountSync(const char* szPath);
/** Appends "<mount path>/<folder>" to a caller's list for each snapshot folder that the volume holds. */
int ORVABtrfsSnapWhitePathListGet(const char* szPath, OLIBCSzList* pslList);

/** Moves a subvolume into its volume's deleted-subvolume folder under a fresh name, copied into the buffer when one
 *  is given (-1 with 0x2900 and nothing moved when it would not fit). A read-only subvolume is moved with its
 *  read-only flag cleared, which it keeps, so that its later delete lowers nothing; the flag is set again when the
 *  move fails, and the snapshot count is lowered once the move succeeded. */
int ORVABtrfsMarkSubvolDeleted(const char* szPath, char* szBuffer, size_t cbBuffer);
/** Deletes every subvolume in the deleted-subvolume folders of all mounted btrfs volumes; failures are logged. */
void ORVABtrfsDeletedSubvolClean(void);
/** Deletes one subvolume, or moves it aside when the delete fails; then runs the clean-up pass. Answers 0 when it is
 *  deleted or moved aside. */
int ORVABtrfsDeleteSubvolFaultTolerant(const char* szPath);
/** Deletes the subvolumes named by a list of names in a folder in one command, moving aside those that are left when
 *  it fails; then runs the clean-up pass. A name counts only when its path lies strictly below the folder (links
 *  resolved) and is a subvolume root. Answers 0 when every one counted was deleted or moved aside (also for an empty
 *  list); -1 for bad arguments, when no name counts (0x0D00), or when one was neither deleted nor moved. */
int ORVABtrfsDeleteSubvolListFaultTolerant(const char* szFolder, const OLIBCSzList* pslNames);

/** Records that a subvolume was deleted on behalf of a source subvolume. */
int ORVABtrfsDeletedSubvolAdd(const char* szSource, const char* szDeleted);
/** Drops from the record file every entry that btrfs no longer lists as deleted, then fills a caller's hash with the
 *  source's entries (deleted UUID = path); a source without entries leaves the hash untouched. */
int ORVABtrfsDeletedSubvolGet(const char* szSource, OLIBCSzHash* pHash);

ORVA_END_DECLS

#endif
