/** @file
 *  The two long jobs of a btrfs volume: data scrubbing, which runs in the caller's process until the scrub ends, and
 *  defragmentation of the volume's shares, which runs in background processes.
 *
 *  Both publish their progress in key=value files named after the volume's file-system UUID:
 *  "/tmp/.btrfs_scrub.progress.<uuid>" (total_scrubbed_bytes, status "running", "aborted" or "finished") and
 *  "/tmp/.btrfs_scrub_total.progress.<uuid>" (total_bytes); "/tmp/.btrfs_defrag.progress.<uuid>"
 *  (total_defragged_files, status) and "/tmp/.btrfs_defrag_total.progress.<uuid>" (total_files). The defragmentation
 *  processes are found through "/run/btrfs_defrag.pid.<uuid>" (the worker) and
 *  "/run/btrfs_defrag_count_total.pid.<uuid>" (the file counter), each holding key pid.
 *
 *  A scrub blocks, so its status and its cancel come from other processes. Ask the status before starting either job:
 *  a second start overwrites the first one's files. Defragmentation begins after 10 seconds and leaves two children
 *  for the caller to reap.
 *
 *  Every function but ORVAFSDoRangeDefrag and ORVAFSGetVolUIInfo needs the mount path of a btrfs volume: 0x0D00 for
 *  none, 0xD900 for another file system. ORVAFSDoRangeDefrag takes no volume; ORVAFSGetVolUIInfo takes the mount
 *  path of a volume of any file system. */
#ifndef ORVA_STORAGE_BTRFS_JOBS_H
#define ORVA_STORAGE_BTRFS_JOBS_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Folder names left out inside every share by defragmentation, ending with a NULL entry. */
extern const char* const gszDefragBlackList[];

/** Scrubs a volume to the end: resume 1 continues a stopped scrub, anything else starts anew. Answers 0 when the
 *  scrub finished (the volume's scrubbing section then says done, with the time), 1 when it ended unfinished
 *  (cancelled or paused), -1 on failure. */
int ORVAFSDoDataScrubbing(const char* szVolumePath, int resume);
/** The scrub of a volume: answers 1 while it runs, 0 when it does not (finished, aborted, or never started; the
 *  counts then 0 when no progress files exist), -1 on failure; the bytes scrubbed and the bytes to scrub. */
int ORVAFSDataScrubbingStatus(const char* szVolumePath, uint64_t* pullScrubbed, uint64_t* pullTotal);
/** Stops a running scrub: keep 1 pauses it (its section says stopped, to be resumed), anything else resets the
 *  section to not started, also when no scrub runs; keep 1 without a running scrub changes nothing. The tool marks
 *  its own stop in the progress file. */
int ORVAFSCancelDataScrubbing(const char* szVolumePath, int keep);

/** Starts defragmenting the shares of a volume in background processes; answers 0 once the worker runs. */
int ORVAFSDoDefrag(const char* szVolumePath);
/** The defragmentation of a volume: 1 while it runs, 0 when it does not, -1 on failure; files done and to do. */
int ORVAFSDefragStatus(const char* szVolumePath, uint64_t* pullDefragged, uint64_t* pullTotal);
/** Ends a volume's defragmentation with the tool that it runs, and removes its files. */
int ORVAFSCancelDefrag(const char* szVolumePath);
/** Defragmentation of a range: not supported (-1, 0xD900). */
int ORVAFSDoRangeDefrag(void);

/** The display name of a volume ("Volume <N>") and its description. Answers 0, or -1 (the name may be filled). */
int ORVAFSGetVolUIInfo(const char* szVolumePath, char* szName, size_t cbName, char* szDescription,
                       size_t cbDescription);

ORVA_END_DECLS

#endif
