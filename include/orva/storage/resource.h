/** @file
 *  The resource-id registry: the small numbers that name the system's objects (N of /volumeN, reuse_N, ssd_N,
 *  /dev/mdN, /dev/vgN), handed out so that two processes never get the same one, and kept taken while the object
 *  exists.
 *
 *  Every id is a key of a section of an ini-style file under /var/lib/space: the key is the number in decimal, the
 *  value its owner (a UUID or a path), "acquired" (taken without a known owner) or "preserved_<key>" (reserved by a
 *  caller that holds the numeric key, 1 to 999999, and must present it to assign the id). An id is free exactly when
 *  its key is absent. Every read-modify-write of the files runs under storage lock 10 (SPACE_LOCK_RESOURCE_CONF, 10 s).
 *
 *  Ids pass in display form ("/dev/md3", "reuse_2", "/volume1", "ssd_4", "/dev/vg1000"). Unless said otherwise a
 *  function answers 0, or -1 with the error slot set: 0x0D00 for missing or bad arguments, an unknown type or a
 *  display value that does not parse ("Invalid input [%s] for type [%d]"); 0x0400 when lock 10 is not obtained;
 *  0x2A00 for every failure of the registry itself (files, a collision, a wrong key, a wrong owner). */
#ifndef ORVA_STORAGE_RESOURCE_H
#define ORVA_STORAGE_RESOURCE_H

#include <stddef.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

struct SpaceInfo;

/** The kinds of id. */
typedef enum StgResType {
  STG_RES_TYPE_NONE = 0, /**< ends grgStgResTypeAttrs */
  STG_RES_TYPE_VOLUME = 1,
  STG_RES_TYPE_POOL = 2,
  STG_RES_TYPE_SSD_CACHE = 3,
  STG_RES_TYPE_MD = 4,
  STG_RES_TYPE_POOL_VG = 5,
  STG_RES_TYPE_SINGLE_JVX_VG = 6,
} StgResType;

/** One kind of id: where it is recorded and how it is shown. */
typedef struct StgResTypeAttr {
  int type;              /**< a StgResType */
  const char* szFile;    /**< the registry file */
  const char* szSection; /**< its section */
  const char* szFormat;  /**< the display form, a printf format with one %d */
  int offset;            /**< the first id handed out */
} StgResTypeAttr;

/** The kinds of id, in this order: volume_id (/var/lib/space/space_resource_common, "/volume%d", from 1), then in
 *  /var/lib/space/space_resource: pool_id ("reuse_%d", 1), ssdcache_id ("ssd_%d", 1), md_id ("/dev/md%d", 2),
 *  pool_vg_id ("/dev/vg%d", 1) and single_jvx_vg_id ("/dev/vg%d", 1000). Ended by a row of type 0. */
extern const StgResTypeAttr grgStgResTypeAttrs[];

/** Hands out an id of a type for an owner (NULL: none) into the buffer, in display form. The ids of the existing
 *  spaces are recorded first (ORVAStgCoreResourceRescan). An id already recorded for the owner is answered without
 *  writing anything. Otherwise the lowest free id from the type's first one (below 3000) is answered; ids held as
 *  "acquired" or reserved count as taken. With bRecord set the id is recorded for the owner, or as "acquired" without
 *  one; with 0 nothing is written and the caller only learns the lowest free id now. NULL buffer: 0x0D00. No free id,
 *  a failed write, a buffer too small: 0x2A00. */
int ORVAStgCoreResourceAcquire(int type, int bRecord, const char* szOwner, char* szBuffer, size_t cbBuffer);

/** ORVAStgCoreResourceAcquire of a volume id (type 1) for the file-system UUID of the device; when it cannot be read,
 *  logs "Failed to get fs uuid of %s, use NULL to temporary acquire" and acquires with no owner. */
int ORVAStgCoreResourceAcquireVolume(int bRecord, const char* szDevPath, char* szBuffer, size_t cbBuffer);

/** Records the given id as "acquired", only when it is absent ("Unable to acquire id [%s], type [%d]", 0x2A00). */
int ORVAStgCoreResourceAcquireByGivenValue(int type, const char* szValue);

/** Reserves the given id, absent or "acquired", for a fresh key drawn from the clock (a ticket against mix-ups, not a
 *  secret), which goes to *pKey only on success. An owned or reserved id: "Id [%s] is already used", 0x2A00. */
int ORVAStgCoreResourcePreserve(int type, const char* szValue, int* pKey);

/** Turns a reservation into an ownership: the id's value must be "preserved_<key>" with exactly this key; the owner
 *  (not empty) is written over it. An absent, owned or differently reserved id: 0x2A00. */
int ORVAStgCoreResourceAssign(int type, const char* szValue, const char* szOwner, int key);

/** ORVAStgCoreResourceAssign of a volume id for the file-system UUID of the device ("Failed to get fs uuid of %s",
 *  0x2A00, when it cannot be read). */
int ORVAStgCoreResourceAssignVolume(const char* szVolPath, const char* szDevPath, int key);

/** Records an existing object's id for its owner (not empty: 0x0D00). Already recorded for it: nothing is written.
 *  Absent or "acquired": recorded. Another owner's or reserved: "Id [%s] is already used", 0x2A00. */
int ORVAStgCoreResourceRegister(int type, const char* szValue, const char* szOwner);

/** Registers the md id of an array for its UUID ("Failed to get raid uuid of %s", 0x2A00, when unreadable). */
int ORVAStgCoreResourceRegisterRaid(const char* szMdPath);

/** Registers a volume id for the file-system UUID of the device (0x2A00 when unreadable). */
int ORVAStgCoreResourceRegisterVolume(const char* szVolPath, const char* szDevPath);

/** Registers a volume group's id for its UUID: type 6 for a single-JVX group (/dev/vg<N>, N above 999), else 5. */
int ORVAStgCoreResourceRegisterVG(const char* szVgPath, const char* szVgUUID);

/** Removes an id. An absent id is no failure ("Resource [%s] of type %s is not occupied"). With an owner (not NULL
 *  and not empty) another owner's id is refused ("Failed to release resource %s, incorrect uuid %s", 0x2A00); without
 *  one any value is removed. "acquired" and reservations are removed whatever the owner. */
int ORVAStgCoreResourceRelease(int type, const char* szValue, const char* szOwner);

/** Releases the md id of an array owned by its UUID. */
int ORVAStgCoreResourceReleaseRaid(const char* szMdPath);

/** Releases a volume id owned by the file-system UUID of the device; when that cannot be read, logs "Failed to get
 *  fs uuid of %s, do force release" and releases it whatever its owner. */
int ORVAStgCoreResourceReleaseVolume(const char* szVolPath, const char* szDevPath);

/** Releases a volume group's id owned by its UUID (type 6 or 5, as for registering). */
int ORVAStgCoreResourceReleaseVG(const char* szVgPath, const char* szVgUUID);

/** Releases the id that belongs to a space: a pool's or unused space's reuse id (a top-level volume space counts as a
 *  pool) owned by its path, an SSD cache's id owned by its UUID; other spaces have none (0). NULL: 0x0D00. */
int ORVAStgCoreResourceReleasePoolID(const struct SpaceInfo* pSpace);

/** Moves a pool id ("reuse_<N>") from one owner to another in one hold of the lock; nothing is written when the
 *  recorded owner is not the old one. All arguments required (0x0D00). */
int ORVAStgCoreResourceReassignPoolId(const char* szPoolId, const char* szOldOwner, const char* szNewOwner);

/** Records the ids of every existing space that is not in a transient state: the volume groups (by their own path
 *  and UUID), arrays and reuse ids of top-level spaces other than single disks, the volume ids of volume spaces, the
 *  arrays and ids of SSD caches. Each failure is logged and the walk goes on. Takes no lock of its own. */
void ORVAStgCoreResourceRescan(void);

/** Hands out a new list of every value of a type's section (owners, "acquired" and reservations alike), in no
 *  particular order; the caller frees it with OLIBCSzListFree. Reads without the lock. -1 without an error code when
 *  ppList is NULL or *ppList is not; -1 with 0x0D00 for an unknown type, 0x2A00 when the file cannot be read. */
int ORVAStgCoreResourceUUIDListGet(int type, OLIBCSzList** ppList);

/** 1 when /var/lib/space/space_resource exists, else 0. */
int IsORVAStgCoreResourceInited(void);

ORVA_END_DECLS

#endif
