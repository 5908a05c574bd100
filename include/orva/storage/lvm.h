/** @file
 *  LVM: physical volumes, volume groups and logical volumes, read from the output of the LVM tools and changed
 *  through them. A storage pool is one volume group /dev/vg<N> over the pool's md arrays; N above 999 marks the single
 *  volume group of a hybrid (JVX) volume space. Nothing is read from LVM metadata on disk and nothing is kept between
 *  calls. Commands are logged with their output by the command runner; failures answer -1 and, unless said below,
 *  set no error code of their own. */
#ifndef ORVA_STORAGE_LVM_H
#define ORVA_STORAGE_LVM_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/platform/hooks.h>

ORVA_BEGIN_DECLS

/** Volume-group numbers above this one name the single volume group of a hybrid volume space. */
enum LVMVgNumbers {
  LVM_VG_POOL_NUMBER_MAX = 999,
};

/** One logical volume; a list is linked through pNext. */
typedef struct LVMLv {
  char szName[128];
  char szPath[257]; /**< the volume group's path, "/" and the name: /dev/vg1/volume_1 */
  char szUUID[256];
  char szMapperPath[269]; /**< /dev/mapper/<vg>-<lv>; filled by the space map reader */
  char szReference[1024]; /**< the volume or LUN the logical volume carries; filled by the space map reader */
  int32_t type;           /**< the SpaceType carried: 1 volume, 2 iSCSI LUN; 0 when read from the LVM tools */
  uint64_t ullSize;       /**< bytes */
  struct LVMLv* pNext;
} LVMLv;

/** One volume group as the LVM tools report it. */
typedef struct LVMVgSB {
  char szName[64];  /**< vg1 */
  char szPath[128]; /**< /dev/vg1 */
  char szUUID[256];
  uint64_t ullSize;       /**< bytes */
  uint64_t ullFree;       /**< bytes */
  uint64_t ullExtentSize; /**< bytes */
  OLIBCSzList* pPvList;   /**< the paths of its physical volumes */
  LVMLv* pLvList;         /**< its logical volumes */
} LVMVgSB;

/** A list of volume groups. */
typedef struct LVMVgSBList {
  LVMVgSB* pVgSB;
  struct LVMVgSBList* pNext;
} LVMVgSBList;

/** What LVMVgSBListSearch selects by; a NULL field selects nothing. */
typedef struct LVMVgSBFilter {
  const char* szVgUUID; /**< the group's uuid */
  const char* szPvPath; /**< one of its physical volumes */
} LVMVgSBFilter;

/** A volume group as the space records keep it; the records of one pool share one, counted by refCount. */
typedef struct LVMVgInfo {
  int32_t refCount;
  char szName[64];
  char szPath[128]; /**< /dev/<vg> */
  char szUUID[256];
  int32_t designedPvCount; /**< the number of physical volumes the group was built with */
  uint64_t ullTotal;       /**< bytes; filled by the space map reader */
  uint64_t ullFree;        /**< bytes; filled by the space map reader */
  uint64_t ullExtentSize;  /**< bytes; filled by the space map reader */
  int32_t blNormal;        /**< 1 when the group is in normal state; 1 for records made from the LVM tools */
  OLIBCSzList* pPvList;    /**< the paths of its physical volumes */
  LVMLv* pLvList;
  int32_t blExpansible;     /**< filled by the space readers */
  uint64_t ullExpansibleKB; /**< filled by the space readers */
} LVMVgInfo;

/** Bits of LVMPvSB.attr, from the letters of the pv_attr column. */
enum LVMPvAttr {
  LVM_PV_ALLOCATABLE = 0x1, /**< first letter "a" */
  LVM_PV_EXPORTED = 0x2,    /**< second letter "x" */
  LVM_PV_MISSING = 0x4,     /**< third letter "m" */
};

/** One physical volume as pvs reports it. */
typedef struct LVMPvSB {
  char szPvName[128];
  char szVgPath[128]; /**< /dev/<vg name>, only when the group's name begins with "vg"; else empty */
  char szVgUUID[256];
  int32_t pvCount; /**< the number of physical volumes of its group */
  uint32_t attr;   /**< LVMPvAttr bits */
} LVMPvSB;

/** A list of physical volumes. */
typedef struct LVMPvSBList {
  LVMPvSB* pPvSB;
  struct LVMPvSBList* pNext;
} LVMPvSBList;

/** One line of a device-mapper table; a list is linked through pNext. */
typedef struct LVMLvLBAMapping {
  char szTargetType[32];
  int32_t major; /**< of the device below */
  int32_t minor;
  uint64_t ullOffset; /**< sectors, on the device below */
  uint64_t ullStart;  /**< sectors, within the mapped device */
  uint64_t ullLength; /**< sectors */
  struct LVMLvLBAMapping* pNext;
} LVMLvLBAMapping;

/** The pieces of a volume-group or logical-volume path. */
typedef struct LVMPathInfo {
  int32_t vgNumber;   /**< N of /dev/vg<N> */
  char szVgPath[128]; /**< /dev/vg<N> */
  char szVgName[64];  /**< vg<N> */
  char szLvName[257]; /**< empty when the path names only the volume group */
} LVMPathInfo;

/* Records. */

/** A zeroed logical volume, or NULL (0x0200). */
LVMLv* LVMLvAlloc(void);
/** Frees a whole list of logical volumes; NULL is allowed. */
void LVMLvFree(LVMLv* pList);
ORVA_FREED_BY(LVMLv, LVMLvFree)
/** Appends a node (and whatever follows it) at the tail of a list, which may be empty. Answers 0; -1 for NULL
 *  arguments (0x0D00). */
int LVMLvListPush(LVMLv** ppList, LVMLv* pLv);
/** A copy of a whole list, node by node; NULL for an empty list, or when memory runs out (0x0200; nothing of the
 *  copy is left). */
LVMLv* LVMLvDup(const LVMLv* pList);

/** A zeroed volume group with an empty PV list, or NULL (0x0200). */
LVMVgSB* LVMVgSBAlloc(void);
/** Frees a volume group with its PV and LV lists; NULL is allowed. */
void LVMVgSBFree(LVMVgSB* pVgSB);
ORVA_FREED_BY(LVMVgSB, LVMVgSBFree)
/** Frees a list of volume groups with their records; NULL is allowed. */
void LVMVgSBListFree(LVMVgSBList* pList);
ORVA_FREED_BY(LVMVgSBList, LVMVgSBListFree)

/** A zeroed volume group of a space record, with an empty PV list, or NULL (0x0200). */
LVMVgInfo* LVMVgInfoAlloc(void);
/** Frees the record with its lists when its reference count is below 2; otherwise only lowers the count. NULL is
 *  allowed. */
void LVMVgInfoFree(LVMVgInfo* pVgInfo);
ORVA_FREED_BY(LVMVgInfo, LVMVgInfoFree)
/** Writes the expansible size in KiB when pullSizeKB is not NULL. Answers the expansible flag; -1 for a NULL record
 *  (0x0D00). */
int LVMVgExpansible(const LVMVgInfo* pVgInfo, uint64_t* pullSizeKB);

/** A zeroed physical volume, or NULL (0x0200). */
LVMPvSB* LVMPvSBAlloc(void);
/** Frees a physical volume; NULL is allowed. */
void LVMPvSBFree(LVMPvSB* pPvSB);
ORVA_FREED_BY(LVMPvSB, LVMPvSBFree)
/** Puts a record at the head of a list, which takes it over. Answers 0; -1 for NULL arguments (0x0D00) or when
 *  memory runs out (0x0200; the record stays the caller's). */
int LVMPvSBListPush(LVMPvSBList** ppList, LVMPvSB* pPvSB);
/** Frees a list of physical volumes with their records; NULL is allowed. */
void LVMPvSBListFree(LVMPvSBList* pList);
ORVA_FREED_BY(LVMPvSBList, LVMPvSBListFree)

/** Frees a device-mapper table; NULL is allowed. */
void LVMLvLBAMappingFree(LVMLvLBAMapping* pList);
ORVA_FREED_BY(LVMLvLBAMapping, LVMLvLBAMappingFree)

/* Queries. Out-pointers must hold NULL on entry and are set only on success. */

/** 1 when the model supports RAID, and so LVM; else 0. */
int LVMIsSupport(void);

/** 1 when the path is /dev/vg<N> (or below it) with N above 999; 0 for another N; -1 for a path that does not begin
 *  with "/dev/vg" and a number ("Incorrect vg path %s" at LOG_DEBUG). */
int LVMIsSingleJVX(const char* szVgPath);

/** Splits /dev/vg<N> or /dev/vg<N>/<lv> into its pieces. Answers 0; -1 for NULL arguments or any other path
 *  ("Unsupported vg path: %s"). */
int LVMPathParse(const char* szPath, LVMPathInfo* pInfo);

/** Reads every volume group with its physical and logical volumes into a new list (NULL when there is none). Answers
 *  the number of groups; 0 without LVM support; -1 when vgs cannot be started, a group has no physical volume (the
 *  whole list is dropped) or memory runs out (0x0200). */
int LVMVgSBEnum(LVMVgSBList** ppList);

/** Reads one volume group, named by its path or its name, with its physical and logical volumes. Answers 1 with the
 *  record handed out; 0 when there is no such group or no LVM support; -1 for bad arguments (0x0D00), when vgs cannot
 *  be started or memory runs out (0x0200). */
int LVMVgSBGet(const char* szVg, LVMVgSB** ppVgSB);

/** Fills name, path, uuid and sizes of a record from one line of "vgs -o vg_name,vg_uuid,vg_size,vg_free,
 *  vg_extent_size --separator | --unit b" (fields split on blanks and "|"; a unit letter after the digits is
 *  ignored). Reads at most cchLine characters. Answers 0; -1 for NULL arguments (0x0D00) or a line with fewer than
 *  five fields ("Failed to get lv_name lv_uuid from '%s'"; the record is left as it was). */
int LVMVgSBParseLine(const char* szLine, size_t cchLine, LVMVgSB* pVgSB);

/** Appends the paths of a group's physical volumes to a list (made when *ppList is NULL). Answers 0; -1 for NULL
 *  arguments (0x0D00) or when vgs cannot be started. */
int LVMVgSBEnumPv(const char* szVgPath, OLIBCSzList** ppList);

/** Appends a group's logical volumes to a list (which may be empty). Answers 0; -1 for NULL arguments (0x0D00),
 *  when vgs cannot be started or memory runs out. A line that cannot be read ends the list. */
int LVMVgSBEnumLv(const char* szVgPath, LVMLv** ppList);

/** Finds in a list the first group whose uuid equals the filter's, or whose PV list holds the filter's PV path. The
 *  group found stays in the list: *ppFound only points at it. Answers 1; 0 when none matches; -1 for a NULL filter or
 *  out-pointer ("Bad parameters" at LOG_DEBUG). */
int LVMVgSBListSearch(const LVMVgSBList* pList, const LVMVgSBFilter* pFilter, LVMVgSB** ppFound);

/** Makes the space records' form of a group: name, path, uuid, status 1, a copy of its PV paths (their number is the
 *  designed PV count) and of its LV list, reference count 0. Answers 0; -1 for NULL arguments (0x0D00) or when memory
 *  runs out (0x0200). */
int LVMVgSB2Info(const LVMVgSB* pVgSB, LVMVgInfo** ppVgInfo);

/** Reads every physical volume into a new list (NULL when there is none), the last one reported at the head. Answers
 *  their number; -1 when pvs cannot be started or memory runs out (0x0200). */
int LVMPvSBEnum(LVMPvSBList** ppList);

/** Reads one physical volume. Answers 1 with the record handed out; 0 when the device is no physical volume or there
 *  is no LVM support; -1 for bad arguments (0x0D00), when pvs cannot be started or memory runs out (0x0200). */
int LVMPvSBGet(const char* szDevPath, LVMPvSB** ppPvSB);

/** 1 when pvs reports the device as a physical volume, also when pvs cannot tell (taking a device for a physical
 *  volume is the safe mistake); 0 when it is none or the path is NULL. */
int LVMIsDevPV(const char* szDevPath);

/** For every physical volume sets PV path to "1" in *ppExpansible when its device holds more than one extent beyond
 *  the volume, else "0"; when ppDevSize is not NULL, also PV path to the device size in KiB. Hashes are made when
 *  NULL. Answers 0; -1 for a NULL ppExpansible (0x0D00) or when pvs cannot be started. */
int LVMPvExpansible(OLIBCSzHash** ppExpansible, OLIBCSzHash** ppDevSize);

/** The size of a logical volume in whole MiB; 0 on any failure. */
uint64_t LVMLvSizeGet(const char* szLvPath);

/** 1 when the group holds a logical volume of exactly that name; 0 when lvs shows that it does not; -1 for NULL
 *  arguments (0x0D00), or when lvs cannot be started or fails without listing the name. */
int LVMLvExist(const char* szVgPath, const char* szLvName);

/** Sets LV path (/dev/<vg>/<lv>) to LV uuid in a hash (made when *ppHash is NULL) for every logical volume. Answers
 *  0; -1 for a NULL ppHash (0x0D00) or when lvs cannot be started. */
int LVMLvUUIDGet(OLIBCSzHash** ppHash);

/** Writes /dev/<vg>/<lv> of the last logical volume that pvs places on exactly that physical volume. Answers 0; -1
 *  for bad arguments (0x0D00), when pvs cannot be started, when no logical volume lies on it, or when the path does
 *  not fit. */
int LVMGetLVPath(const char* szPvPath, char* szBuffer, size_t cbBuffer);

/** Reads the device-mapper table of a device into a new list, the last line at the head. Answers 0; -1 for NULL
 *  arguments (0x0D00), when dmsetup cannot be started or fails (0x2A00), or memory runs out (0x0200). */
int LVMLvLBAMappingGet(const char* szDevice, LVMLvLBAMapping** ppList);

/* Commands. */

/** Makes a pool's LVM: reserves the group's id in the resource registry (kind 5, or 6 for a single JVX group),
 *  makes a physical volume on every device in order, makes the group, assigns the id to the group's uuid, copies the
 *  uuid into the buffer when one is given, and makes a logical volume of that name over all free space when a name is
 *  given. Answers 0; -1 for NULL arguments, or when a step fails (the id is released; physical volumes made stay). */
int LVMCreate(const OLIBCSzList* pPvList, const char* szVgPath, const char* szLvName, char* szUUID, size_t cbUUID);

/** Makes a physical volume (an md device gets its first sector zeroed first). Answers 0; -1. */
int LVMPvCreate(const char* szDevPath);

/** Makes a volume group with 4 MiB extents over the physical volumes, trying once more when the first attempt fails.
 *  Answers 0; -1. */
int LVMVgCreate(const char* szVgPath, const OLIBCSzList* pPvList);

/** Makes a logical volume of sizeMiB, or over all free space for 0. A request at most 1024 MiB above the free space
 *  also gets all of it, since callers round sizes up. Sets the group's directory to mode 0755. Answers 0; -1 for bad
 *  arguments, an unreadable group, too little room ("vg '%s' free size not enough for creating lv '%s'") or a
 *  failing lvcreate. */
int LVMLvCreate(const char* szVgPath, const char* szLvName, uint64_t sizeMiB);

/** Grows a logical volume to sizeMiB, or over the whole group for 0; a size not above the current one does nothing.
 *  Answers 0; -1. */
int LVMLvExpand(const char* szVgPath, const char* szLvName, uint64_t sizeMiB);

/** Removes a logical volume. Answers 0; -1. */
int LVMLvRemove(const char* szVgPath, const char* szLvName);

/** Renames a logical volume of a group. Answers 0; -1. */
int LVMLvRename(const char* szVg, const char* szOldName, const char* szNewName);

/** Renames a volume group, named by its path or, when that is NULL, by its old name. Answers 0; -1. */
int LVMVgRename(const char* szOldVgPath, const char* szOldVgName, const char* szNewName);

/** Adds a physical volume to a group. Answers 0; -1. */
int LVMVgExpand(const char* szVgPath, const char* szPvPath);

/** Takes a physical volume out of a group. Answers 0; -1. */
int LVMVgReduce(const char* szVgPath, const char* szPvPath);

/** Gives a group back a physical volume that it had marked missing. Answers 0; -1. */
int LVMPvMissingRestore(const char* szVgPath, const char* szPvPath);

/** Resizes every physical volume of the group to its device, going on after a failure. Answers 0 (also for no
 *  physical volume); -1 for NULL or when any resize failed. */
int LVMPvExpand(const LVMVgInfo* pVgInfo);

/** Wipes a physical volume's label. Answers 0; -1. */
int LVMPvRemove(const char* szPvPath);

/** Rescans the devices for physical volumes. Answers 0; -1. */
int LVMPvScan(void);

/** Activates a group, or every group for NULL; at boot, once the arrays are assembled. Answers 0; -1. */
int LVMVgActivate(const char* szVgPath);

/** Deactivates a group between the "lvm_vg/deactive" hook's before action and its after action, which gets RESULT 0,
 *  or -1 when the deactivation failed. Hook failures are only logged. Answers 0; -1. */
int LVMVgDeActivate(const char* szVgPath);

/** Removes the device-mapper devices /dev/mapper/<name>-* of a group. Answers 0 (also when there is none); 1 when
 *  removing one failed; -1 for NULL (0x0D00) or an unreadable /dev/mapper. */
int LVMStop(const char* szVgName);

/** Removes a group and its folder. Only /dev/vg<...> paths with nothing below them are taken; the folder is removed
 *  only after the group was. Answers 0; -1. */
int LVMVgRemove(const char* szVgPath);

/** Tears a pool's group down: releases its id, removes it (a failure is logged and the teardown goes on, so that a
 *  crashed pool stays deletable), wipes the listed physical volumes (the list may be NULL) and removes stale device
 *  nodes. Answers 0; -1 for a NULL path. */
int LVMRemove(const char* szVgPath, const OLIBCSzList* pPvList);

/** Removes the stale device-mapper nodes vg<N>-* and the folder of a group /dev/vg<N>; a path with anything more
 *  than one name below /dev is left alone. */
void LVMRemoveDev(const char* szVgPath);

/** Tears down the LV stack on one physical volume: unmounts what is mounted from the logical volume and the volumes
 *  stacked on it, removes them, the logical volume, its group and the physical volume's label. Failures of these
 *  steps are only logged. Answers 0, also when no logical volume lies on it; -1 for a NULL or empty path (0x0D00), a
 *  logical-volume path without "/" or an unreadable /proc/mounts. */
int LVMRemoveLV(const char* szPvPath);

/** Unmounts every file system on a logical volume and deactivates every group, before the arrays stop at shutdown.
 *  Answers 0; -1 when /proc/mounts cannot be read. */
int LVMPoweroff(void);

/** Removes LVM labels left on data disks: every physical volume on a disk inside the unit or of an expansion unit,
 *  with the group it belongs to; on an eSATA, USB or SD disk only when the disk carries this system's own partition
 *  layout, since such disks may hold their owner's own groups. Each physical volume is tried once per call. Answers
 *  0; -1 when the rescan or the listing fails. */
int LVMCleanIllegal(void);

/** Opens the hook of the event "lvm_vg/deactive" into *pPlugin. Answers 0; -1 for NULL ("ppPlugin is NULL.") or
 *  the platform's failure. */
int OLIBLVMVgDeActivatePluginInit(OLIBPluginHandle* pPlugin);
/** Sets the hook's argument DEVICE to the group's path. Answers 0; -1 for a closed hook ("Plugin not init.") or a
 *  failure, after which the hook is disabled. */
int OLIBLVMVgDeActivatePluginSetArgs(OLIBPluginHandle plugin, const char* szVgPath);
/** Sets RESULT and runs the hook's action (OLIBPLUGIN_ACTION_PRE or OLIBPLUGIN_ACTION_POST). Answers the platform's
 *  result; -1 for a closed hook ("Plugin not init."). */
int OLIBLVMVgDeActivatePluginAction(int action, OLIBPluginHandle plugin, int result);

ORVA_END_DECLS

#endif
