/** @file
 *  File systems on spaces: progress of their creation, growth and scrubbing, and destroying one. */
#ifndef ORVA_STORAGE_FS_H
#define ORVA_STORAGE_FS_H

#include <stdint.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Progress of the btrfs scrub of a volume path, in bytes. Answers 1 while it runs, 0 when it finished, was aborted
 *  or left no progress (both outputs 0), -1 on error; a path that holds no btrfs answers -1 with 0xD900. */
int ORVAFSDataScrubbingStatus(const char* szVolumePath, uint64_t* pullScrubbed, uint64_t* pullTotal);

/** Per cent done of a file-system resize running on a device. Answers 0, or -1 (NULL arguments: 0x0D00). */
int FSExpandProgress(const char* szDevice, float* pPercent);

/** Progress of a running mkfs on a device. Answers 0; -1 with 0x0700 when no progress exists, 0x0900 when it cannot
 *  be opened, 0x8100 when it cannot be parsed. */
int FSMkfsStatusGet(const char* szDevice, uint64_t* pullDone, uint64_t* pullTotal);

/** Destroys any file system on a device by zeroing its first MiB ("/bin/dd" "if=/dev/zero" "of=<device>" "bs=1M"
 *  "count=1"). Answers 0, also for a path that does not exist (nothing is done); -1 when dd fails, or for NULL. */
int ORVAFSDelete(const char* szDevice);

ORVA_END_DECLS

#endif
