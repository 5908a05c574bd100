/** @file
 *  Logical volumes of a storage pool, and the reference path of a space (the volume or LUN it serves).
 *
 *  Inside a pool every volume and every iSCSI LUN is a logical volume of the pool's volume group, whose name tells
 *  what it serves: "volume_<N>" the volume /volume<N>, "iscsi_<N>" a LUN, whose path is recorded as the value of its
 *  name in the pool metadata area, and "lv" the single logical volume of a volume built directly on a volume group.
 *  Volume records hold the volume's description. Adding, deleting and growing a pool's logical volume hold storage
 *  lock 1 (action_lvm_vg.lock, 10 s wait). */
#ifndef ORVA_STORAGE_POOL_VOLUME_H
#define ORVA_STORAGE_POOL_VOLUME_H

#include <stddef.h>
#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

struct SpaceBlock;

/** Name prefixes and fixed names of a pool's logical volumes. */
#define POOL_LV_VOLUME_PREFIX "volume_"
#define POOL_LV_LUN_PREFIX "iscsi_"
#define POOL_LV_SINGLE "lv"

/** What a logical volume serves (ORVASpacePoolLvNameParse). */
enum PoolLvKind {
  POOL_LV_KIND_VOLUME = 1,
  POOL_LV_KIND_LUN = 2,
};

/** The request of ORVASpacePoolLvAdd. */
typedef struct SpacePoolLvAddInput {
  char* szVgPath;        /**< the pool's space path, /dev/vg<N> */
  char* szReference;     /**< a volume path /volume<N>, a LUN path, or "lv" */
  char* szDescription;   /**< the volume's description; required for a volume */
  uint64_t ullSizeMiB;   /**< 0: all free room */
  char* szPreferredName; /**< the logical volume's name when the reference names none; may be empty */
  int noRecord;          /**< non-zero: record nothing in the pool metadata */
} SpacePoolLvAddInput;

/** The request of ORVASpacePoolLvNameGet. */
typedef struct SpacePoolLvNameInput {
  char* szReference;
  char* szVgPath;
  char* szPreferredName; /**< may be NULL or empty */
} SpacePoolLvNameInput;

/** The request of ORVASpacePoolLvNameParse. */
typedef struct SpacePoolLvParseInput {
  struct SpaceBlock* pBlock; /**< the pool's space block; needed for "lv" */
  char* szLvName;
  char* szVgPath;
} SpacePoolLvParseInput;

/** Creates a pool's logical volume for a reference path and records it: a LUN's name with the LUN path, a volume's
 *  with its description (a stale record of that name is replaced). Name and description are checked before the
 *  volume is made. Writes "<vg path>/<name>" into the buffer. Answers 0; -1 on failure (0x0D00 bad arguments or a
 *  volume without description); a LUN whose record cannot be written is removed again. A failed record of a volume
 *  or "lv" is only logged, since outside pools "lv" may take all room before an area exists. */
int ORVASpacePoolLvAdd(const SpacePoolLvAddInput* pInput, char* szBuffer, size_t cbBuffer);

/** Removes a pool's logical volume (given by path or name) and its record. When LVM cannot remove a volume that
 *  is gone from LVM, its node and device-mapper entry are removed by hand. Answers 0; -1 when the lock cannot be
 *  taken, when after a failed removal the volume still exists or LVM cannot tell whether it does (node and record
 *  are kept then), or for a group that is not "/dev/vg<N>" or a name that is empty, "." or ".." (0x0D00). */
int ORVASpacePoolLvDelete(const char* szVgPath, const char* szLv);

/** Grows a pool's logical volume (given by path or name) to a size in MiB. Answers 0, or -1. */
int ORVASpacePoolLvExpand(const char* szVgPath, const char* szLv, uint64_t ullSizeMiB);

/** Writes the logical-volume name for a reference path: "volume_<N>" for /volume<N>, "lv" for "lv", else the
 *  "iscsi_" record whose value is the reference, else the preferred name, else the first "iscsi_<N>" (N below 1000)
 *  that the group lacks. Answers 0, or -1 (0x0D00 bad arguments; 0x2900 the name does not fit). The buffer is
 *  written only on success. */
int ORVASpacePoolLvNameGet(const SpacePoolLvNameInput* pInput, char* szBuffer, size_t cbBuffer);

/** Writes the path a logical volume serves and its PoolLvKind: "lv" the space block's reference, "volume_<N>"
 *  /volume<N>, "iscsi_<N>" the recorded LUN path (the buffer is left alone when there is no record). The metadata
 *  volume answers 0 with nothing written and the kind not set. Answers 0; -1 for another name or on error. */
int ORVASpacePoolLvNameParse(const SpacePoolLvParseInput* pInput, char* szBuffer, size_t cbBuffer, int* pKind);

/** Renames what a volume or LUN space serves: a top-level space in its space block; a pool's volume by renaming its
 *  logical volume and moving its records (its own and its SSD-cache keys) to the new name, which then holds exactly
 *  those; a pool's LUN by rewriting its record, made when missing since the LUN's path is kept nowhere else. Then
 *  every layer of the space, and the space map when dump is non-zero. Neither the mount nor the volume id moves: the
 *  caller unmounts first, moves the id and mounts again. Answers 0, or -1 (a pool, another type, a failed write).
 *  When a volume's records cannot be moved, the volume is renamed back and its records restored; should that
 *  rename fail too, the layers are still told and the space map dumped, so that they name the volume as it is. */
int ORVASpaceReferencePathChg(SpaceInfo* pSpace, const char* szNewReference, int dump);

/** Sets a space's type and reference in the record and, when the space has a space block, in the block on its
 *  member disks, then dumps the space map. Answers 0 (also when there is no block), or -1 (NULL: 0x0D00). */
int ORVASpaceReferencePathUpdate(SpaceInfo* pSpace, uint32_t type, const char* szReference);

/** Finds the volume or LUN space an SSD cache serves and hands it out in a new record (*ppTarget must be NULL;
 *  free with ORVASpaceInfoFree). Answers 1 found, 0 none, -1 on error (a record that is no SSD cache). */
int ORVASpaceReferenceGetByCache(const SpaceInfo* pCache, SpaceInfo** ppTarget);

ORVA_END_DECLS

#endif
