/* The caller's side of btrfs volumes, as the appliance's programs use them: read-only snapshots in the snapshot
 * folder that the count looks at, the record of a subvolume deleted on another's behalf, a scrub in the foreground
 * and its cancel from elsewhere, defragmentation and the two processes it leaves, the switch to the free-space tree
 * and the record of an outside analysis of the free space.
 *
 * Every function answers 0 on success and -1 on failure unless it says otherwise; OrvaExampleError
 * (storage_example.h) then tells which step failed, with the core's error slot. Steps go to the stream handed in
 * (NULL: none). */
#ifndef ORVA_EXAMPLES_BTRFS_EXAMPLE_H
#define ORVA_EXAMPLES_BTRFS_EXAMPLE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The snapshot folder of a volume that the examples use, relative to its mount path. */
#define ORVA_EXAMPLE_SNAPSHOT_FOLDER "@sharesnap"

/** Takes a read-only snapshot of a subvolume as "<volume>/@sharesnap/<name>", making the folder first: a snapshot
 *  anywhere else is not counted. The snapshot's path goes into szSnapshot (may be NULL). At the snapshot limit nothing
 *  is made and the error slot holds 0x6E00. */
int OrvaExampleSnapshotTake(const char* szVolumePath, const char* szSource, const char* szName, char* szSnapshot,
                            size_t cbSnapshot, FILE* out);

/** Deletes a subvolume on behalf of a source subvolume of the same volume: the pair is recorded first (the volume's
 *  "@eaDir" made for the record), so that the source's entries list the deleted one until btrfs has cleaned it. */
int OrvaExampleDeleteOnBehalfOf(const char* szVolumePath, const char* szSource, const char* szDeleted, FILE* out);

/** Scrubs a btrfs volume (its mount path) in this process until the scrub ends, after asking its status: a scrub that
 *  already runs is left alone (-1), as a second start would take over its progress files. resume 1 continues a
 *  cancelled scrub. Answers 0 when the scrub finished, 1 when it ended unfinished (cancelled from elsewhere), -1. */
int OrvaExampleScrub(const char* szVolumePath, int resume, FILE* out);

/** Cancels the scrub that runs on a volume, from another process than the scrubbing one; keep 1 keeps its place for
 *  a resume. -1 when no scrub runs there. */
int OrvaExampleScrubCancel(const char* szVolumePath, int keep, FILE* out);

/** The two processes of a defragmentation, both children of the process that started it. */
typedef struct OrvaExampleDefrag {
  pid_t worker;  /**< defragments the shares one after the other */
  pid_t counter; /**< counts the files to do; the worker ends it */
} OrvaExampleDefrag;

/** Starts defragmenting the shares of a btrfs volume, after asking its status (one that runs is left alone, -1), and
 *  notes both processes from their pid files into *pJob. The work begins after 10 seconds. */
int OrvaExampleDefragStart(const char* szVolumePath, OrvaExampleDefrag* pJob, FILE* out);

/** Waits up to timeoutSeconds (0: as long as it takes) for a defragmentation to end by itself and reaps both of its
 *  processes; -1 when either is still there at the end. */
int OrvaExampleDefragWait(const OrvaExampleDefrag* pJob, unsigned timeoutSeconds, FILE* out);

/** Cancels a defragmentation and reaps both of its processes, waiting up to timeoutSeconds (0: as long as it takes)
 *  for them to go. */
int OrvaExampleDefragCancel(const char* szVolumePath, const OrvaExampleDefrag* pJob, unsigned timeoutSeconds,
                            FILE* out);

/** Switches a mounted btrfs volume to the free-space tree and waits up to timeoutSeconds (0: as long as it takes) for
 *  the conversion's process, which must be the only child of this process meanwhile; then checks that the volume is
 *  mounted again and reads the feature value (1 when the volume has the tree) into *pEnabled. */
int OrvaExampleFreeSpaceTreeEnable(const char* szVolumePath, unsigned timeoutSeconds, int* pEnabled, FILE* out);

/** Stores an outside analyser's findings about a volume's free space (its result status and degree; the counters
 *  and the notification time are kept), checked and analysed now. When the record then counts as fragmented, the
 *  user is told and the time of that is recorded. *pFragmented (may be NULL) says which. */
int OrvaExampleFreeSpaceAnalysisRecord(const char* szVolumePath, int32_t status, uint8_t degree, int* pFragmented,
                                       FILE* out);

#ifdef __cplusplus
}
#endif

#endif
