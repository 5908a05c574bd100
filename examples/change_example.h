/* The caller's side of changing the shape of a space that holds data, as the appliance's storage daemon does it: a
 * RAID-level migration, the replacement of a member disk, and the conversion of a hybrid volume into a pool. The
 * library's operations block until their rebuilds end; around each the caller writes the build file that lists the
 * space as busy, and afterwards it grows the file systems that stand on the space.
 *
 * Each road first asks the library what size the space will have and hands that back, so that a caller can show it
 * before the work and compare it after. Every function answers 0 on success and -1 on failure; OrvaExampleError
 * (storage_example.h), or OrvaExampleChangeError, then tells which step failed, with the core's error slot. Progress
 * goes to the stream handed in (NULL: none). */
#ifndef ORVA_EXAMPLES_CHANGE_EXAMPLE_H
#define ORVA_EXAMPLES_CHANGE_EXAMPLE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Room of the paths that OrvaExampleConvertToPool hands back, terminating zero included. */
#define ORVA_EXAMPLE_CHANGE_PATH_SIZE 128

/** The space to change and the disks it takes. */
typedef struct OrvaExampleChangeArgs {
  const char* spacePath;    /**< the space ("/dev/md2", "/dev/vg1000/lv", or a pool's "/dev/vg1") */
  const char* const* disks; /**< the new disks ("/dev/sdd"); for a replacement the first is the new disk */
  size_t diskCount;
  const char* replacedDisk; /**< OrvaExampleReplace: the member disk to retire ("/dev/sdc") */
} OrvaExampleChangeArgs;

/** Changes the RAID level of a space by a task (SPACE_TASK_TO_RAID1, SPACE_TASK_ADD_MIRROR,
 *  SPACE_TASK_RAID1_TO_RAID5, SPACE_TASK_RAID5_TO_RAID6, SPACE_TASK_TO_RAID5_SPARE, and for a hybrid space
 *  SPACE_TASK_JVX_TWO_DISK_REDUNDANCY), then grows the file system of every mounted volume on it. *pForetold (may be
 *  NULL) receives the size in bytes that the library foretold for the space's arrays together. */
int OrvaExampleMigrate(const OrvaExampleChangeArgs* pArgs, int task, uint64_t* pForetold, FILE* out);

/** Replaces a member disk by the first new disk through hot replacement. The old disk's members that stay behind as
 *  faulty, since the appliance's disk manager that takes them out is not there, are taken out of their arrays when
 *  that is safe, and the space then grows into the room the new disk leaves. The file systems grow last.
 *  *pForetold as for OrvaExampleMigrate. */
int OrvaExampleReplace(const OrvaExampleChangeArgs* pArgs, uint64_t* pForetold, FILE* out);

/** Converts a hybrid volume space into a pool that keeps the volume as a pool volume, growing the pool by the new
 *  disks (none: the pool keeps its size). *pForetold (may be NULL) receives the foretold size of the pool's arrays;
 *  poolPath (may be NULL) the new pool's path and volumeSpace the pool volume's space path, each of
 *  ORVA_EXAMPLE_CHANGE_PATH_SIZE. */
int OrvaExampleConvertToPool(const OrvaExampleChangeArgs* pArgs, uint64_t* pForetold, char* poolPath, char* volumeSpace,
                             FILE* out);

/** Why the last failing call of this thread failed, as OrvaExampleError tells it: the step and the core's error slot;
 *  "" before any failure. */
const char* OrvaExampleChangeError(void);

#ifdef __cplusplus
}
#endif

#endif
