/** @file
 *  Creating and deleting spaces: turning a set of disks into a volume, LUN, pool or unused space (or a logical volume
 *  of a pool), and taking one apart again. */
#ifndef ORVA_STORAGE_SPACE_CREATE_H
#define ORVA_STORAGE_SPACE_CREATE_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

ORVA_BEGIN_DECLS

/** What a progress callback of the space operations is told. The list belongs to the sender and lives only during
 *  the call. */
typedef struct AddDiskProgress {
  int step;                /**< an AddDiskProgressStep */
  OLIBCSzList* pslDevices; /**< the devices being built */
  void* pExtra;            /**< 0, or the SpaceInfo record in hybrid disk addition and RAID-level migration */
} AddDiskProgress;

/** A progress callback; it must not keep the list. */
typedef void (*AddDiskProgressFn)(AddDiskProgress* pProgress);

/** The steps that space creation and the add-disk operations report. */
enum AddDiskProgressStep {
  SPACE_PROGRESS_START = 1,       /**< an add-disk operation has begun; no device */
  SPACE_PROGRESS_FULL_PASS = 2,   /**< before the full-device pass: the arrays, or a single disk's data partition */
  SPACE_PROGRESS_RAID1_SYNC = 3,  /**< a RAID1 resyncs: its initial sync, or new members */
  SPACE_PROGRESS_PARITY_SYNC = 4, /**< a parity build or a rebuild onto new members */
  SPACE_PROGRESS_RESHAPE = 5,     /**< a level change or reshape of the md path runs */
  SPACE_PROGRESS_BUILT = 13,      /**< the space is built: its device path */
};

/** The request of ORVASpaceCreate; it is only read. */
typedef struct SpaceCreateInput {
  uint32_t spaceType;   /**< SpaceType of the new space: volume, LUN, pool or unused space */
  uint32_t devType;     /**< SpaceDeviceType: 1 hybrid RAID, 2 one RAID group, 3 single disk, 6 several groups */
  uint32_t raidLevel;   /**< RAIDLevelMask of the arrays (device types 2 and 6) */
  uint32_t redundancy;  /**< device type 1: the disks that may fail, 1 or 2 */
  uint64_t ullLvSizeMB; /**< size in MiB of the logical volume to make */
  uint32_t blWaitSync;  /**< non-zero: build arrays with their initial resync and wait for it (or run the full-device
                             read pass); zero: RAID1 and RAID10 are built without resync */
  uint32_t blNoMapDump; /**< non-zero: the space map is not rebuilt during the call */
  char szDevPath[128];  /**< optional: the md path of a space without a volume group, or the volume-group path of a
                             pool; empty: one is taken from the resource registry */
  char szReferencePath[257]; /**< the volume path or LUN name of a volume or LUN space */
  char szPoolPath[128];      /**< non-empty: add a logical volume to this pool instead of building a space */
  char szDesc[256];          /**< description kept in the space block */
  char szVolDesc[256];       /**< second description, kept in the space block and for a logical volume in the pool
                                  metadata */
  const char* szReuseId;     /**< pool reuse id ("reuse_%d") to give the space, or NULL for a new one */
  OLIBCSzList* pslDisks;     /**< the member disks (device types 1, 2 and 3; exactly one for type 3) */
  OLIBCSzList* pslRAIDPaths; /**< optional md paths, used only when there is exactly one per array */
  SpaceMultiDiskGroupIn* pDiskGroups; /**< device type 6: one group per array */
  AddDiskProgressFn pfnProgress;      /**< optional */
  char szLvName[128];                 /**< preferred name of the logical volume to make */
  uint32_t raidGroupLimit;            /**< RAID-group size limit 6, 12 or 24, kept as the block's group tag */
  uint32_t fsType;                    /**< file-system type of the coming volume (platform numbering) */
} SpaceCreateInput;

/** The 64 bytes at the start of an unused space: this text, then zeros. */
#define SPACE_UNUSED_MAGIC "ORVANITE_UNUSED_SPACE"

/** Builds a new space, or a logical volume of a pool, and writes its path (its top layer device when the layers were
 *  built at once) into the buffer. Answers 0, or -1 with the error slot set by the failing step: 0x0D00 bad input,
 *  0xDA00 a disk of a listed space, 0x8100 a record that cannot be read after building. Before the space stands, a
 *  failure takes back what was built; afterwards the space stays and the caller may delete it. */
int ORVASpaceCreate(const SpaceCreateInput* pInput, char* szOut, int cbOut);

/** Runs the full-device pass over a device ("/bin/orvadd" "-r" to read it through, "-w" to zero it), after the
 *  rebuilds of the system arrays. Answers 0 when the pass succeeded, else -1. */
int ORVASpaceDD(const char* szDevice, int blRead);

/** On a model without RAID support, a new record of the single-disk volume on the first data device with that
 *  reference; NULL on a model with RAID support or when there is no data partition. Free it with ORVASpaceInfoFree. */
SpaceInfo* ORVASpace1bayVolAlloc(const char* szReferencePath);

/** The virtual-machine edition's creation: one data partition on the first disk and a space block of kind 5. Answers
 *  0, or -1 (also on any other edition). */
int ORVASpaceCreateForVKOV(const SpaceCreateInput* pInput);

/** Deletes the space at that path with its layers, arrays, volume group and records. Answers 0, also when no such
 *  space exists, or -1. */
int ORVASpaceDelete(const char* szSpacePath);

/** Deletes one space record's space: its layers, its replication resource, then its pool logical volume or its
 *  volume group and arrays with its pool id, space blocks, scrubbing section and map entry. The "space/delete" hook
 *  runs before (blocking) and after, also after a failure. Answers 0, or -1; nothing removed is put back. A logical
 *  volume of the space's group that is still in use (mounted, or held by another program) refuses the deletion with
 *  0xDA00: by then the layers of its volumes and its replication resource are gone, while its group, arrays, pool id,
 *  space blocks and map entry are untouched. The deletion neither unmounts nor releases a volume id: the caller
 *  unmounts first and calls ORVAStgCoreResourceReleaseVolume. A single-disk space's file system stays (ORVAFSDelete),
 *  and the disks stay in the system arrays (ORVAStgRaidRemoveDiskFromSystem). */
int ORVASpaceDeleteByInfo(SpaceInfo* pSpace);

ORVA_END_DECLS

#endif
