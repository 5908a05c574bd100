/* The caller's side of the storage core, as the appliance's own programs use it: making a hybrid pool with a volume,
 * listing spaces and volumes, starting them up after a boot, shutting them down and deleting them. Each road is one
 * function; the programs in this folder are thin mains over them, and the system tests call the same functions.
 *
 * Every function answers 0 on success and -1 on failure; OrvaExampleError then tells which step failed, with the
 * core's error slot ("[0x0D00 file:line]"). Progress and listings go to the stream handed in (NULL: none). */
#ifndef ORVA_EXAMPLES_STORAGE_EXAMPLE_H
#define ORVA_EXAMPLES_STORAGE_EXAMPLE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Room of the paths that OrvaExampleCreate hands back, terminating zero included. */
#define ORVA_EXAMPLE_PATH_SIZE 128

/** What OrvaExampleCreate makes. */
typedef struct OrvaExampleCreateArgs {
  const char* const* disks; /**< the member disks ("/dev/sdb"); NULL or none: every free internal data disk */
  size_t diskCount;
  const char* volumePath; /**< "/volume<N>"; NULL: "/volume1" */
  uint64_t sizeMiB;       /**< the volume's logical volume; 0: all the pool's room */
  int fsType;             /**< an ORVAFSType: ORVA_FS_BTRFS, ORVA_FS_EXT4 or ORVA_FS_EXT3 */
  int waitBuild; /**< non-zero: the arrays are built with their initial resync (mirrors too) and the creation waits
                      for it, showing its progress; zero: parity arrays build in the background */
} OrvaExampleCreateArgs;

/** What OrvaExampleCreate made. */
typedef struct OrvaExampleCreated {
  char poolPath[ORVA_EXAMPLE_PATH_SIZE];    /**< the pool's volume group ("/dev/vg1") */
  char volumeSpace[ORVA_EXAMPLE_PATH_SIZE]; /**< the volume's space ("/dev/vg1/volume_1") */
} OrvaExampleCreated;

/** Makes a hybrid pool (one disk may fail) over the disks, a logical volume of it for the volume path, and the
 *  volume's file system, mounted at the volume path. pCreated may be NULL; it is zeroed first and names each part as
 *  soon as it stands, so that a caller can take back what a failed call left. */
int OrvaExampleCreate(const OrvaExampleCreateArgs* pArgs, OrvaExampleCreated* pCreated, FILE* out);

/** Waits while an md sync or build runs in the space at that path, showing its progress on one line that updates
 *  (on a terminal; elsewhere a line at every tenth). timeoutSeconds 0 waits as long as it takes. */
int OrvaExampleWait(const char* szSpacePath, unsigned timeoutSeconds, FILE* out);

/** Writes a readable listing of every space (kind, size, state, arrays, progress) and every volume (mount point,
 *  file system, use). */
int OrvaExampleList(FILE* out);

/** The start-up after a boot: assembles the data arrays from the disks' superblocks, activates the volume groups,
 *  writes the space map, loads each volume's layers, checks the volumes that are marked for a check (every ext
 *  volume with checkAll), and mounts every volume. */
int OrvaExampleStartup(int checkAll, FILE* out);

/** The shut-down: unmounts every volume, deactivates the volume groups and stops the data arrays. */
int OrvaExampleShutdown(FILE* out);

/** Deletes a volume ("/volume1"): unmounts it, removes its settings and its volume id, deletes its space, and then
 *  the pool it was made in when no other volume or LUN is left there. */
int OrvaExampleDelete(const char* szVolumePath, FILE* out);

/** Why the last failing call of this thread failed, of any road of the examples (creation, growth, change): the step
 *  and the core's error slot; "" before any failure. */
const char* OrvaExampleError(void);

/** Records why a step of another road failed, with the core's error slot, for OrvaExampleError; answers -1. */
int OrvaExampleFailed(const char* szWhy);

#ifdef __cplusplus
}
#endif

#endif
