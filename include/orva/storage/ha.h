/** @file
 *  The bridge to the high-availability core library. Each wrapper looks one operation up by name at every call and
 *  forwards its arguments, raising the process priority around the call when the library asks for it. Without the
 *  library, or without the operation, each answers its fixed fallback: -1, or 0 where a size is answered. */
#ifndef ORVA_STORAGE_HA_H
#define ORVA_STORAGE_HA_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

struct AddDiskInput;

/** Which partition ORVAHAGetPartitionSizeDL asks about. */
enum ORVAHAPartitionKind {
  ORVA_HA_PARTITION_DISK = 0,    /**< the whole disk */
  ORVA_HA_PARTITION_LOGICAL = 2, /**< the logical data partitions */
  ORVA_HA_PARTITION_DATA = 3,    /**< the primary data partition */
};

/** Non-zero when the volume on the space may be mounted ("ORVAHADrbdCanMountVolumeCheck"); fallback 0, logged. */
int ORVAHACanMountVolumeCheckDL(SpaceInfo* pSpace, uint32_t alive);
/** "HACheckRemoteHdd": has the peer check the disks of the list, with flags; the library fills *pResult. Its answer,
 *  fallback -1. */
int ORVAHACheckRemoteHddDL(const OLIBCSzList* pslDisks, int flags, int* pResult);
/** "HACheckRemoteMemorySize": has the peer compare its memory with this unit's (callers pass flags 0). Its answer,
 *  fallback -1. */
int ORVAHACheckRemoteMemorySizeDL(int flags);
/** "HACheckRemoteSpace": has the peer check the space, with flags. Its answer, fallback -1. */
int ORVAHACheckRemoteSpaceDL(const SpaceInfo* pSpace, int flags);
/** "HADataScrubbingReq": a value, a non-NULL pointer and a request kind 0 to 2 (else 0x0D00, -1, nothing looked up). */
int ORVAHADataScrubbingReqDL(int value, void* pData, uint32_t kind);
/** "ORVADrbdNameGet": the replicated device's name of the space into the buffer (128). Negative on failure. */
int ORVADrbdNameGetDL(const SpaceInfo* pSpace, char* szOut, int cbOut);
/** "ORVAHADrbdLoad": brings the replicated device up on the device under it; its path into the buffer (128). */
int ORVAHADrbdLoadDL(const SpaceInfo* pSpace, const char* szUnder, char* szOut, int cbOut);
/** "ORVAHADrbdUnload": takes the space's replicated device down. Its answer, fallback -1. */
int ORVAHADrbdUnloadDL(const SpaceInfo* pSpace);
/** "ORVAHADrbdWaitConnect": waits for the replicated device on the device under it to reach its peer. Its answer,
 *  fallback -1. */
int ORVAHADrbdWaitConnectDL(const char* szUnder);
/** "ORVAHADumpDiskConf" with (flags, NULL): has the peer's disk configuration dumped. */
int ORVAHADumpDiskConfDL(int flags);
/** "ORVAHADumpDiskConf" with (flags, disks). */
int ORVAHADumpDiskConfExDL(int flags, const OLIBCSzList* pslDisks);
/** "ORVAHAFlashcacheCreate": has the peer create the space's SSD cache on the device. Its answer, fallback -1. */
int ORVAHAFlashcacheCreateDL(const SpaceInfo* pSpace, const char* szDevice);
/** "ORVAHAFlashcacheRepair": the repaired cache's disk list as text. */
int ORVAHAFlashcacheRepairDL(const char* szDisks);
/** "ORVAHAGetPartitionSize": the size in 512-byte sectors of that partition of the disk on the peer; 0 unknown. */
uint64_t ORVAHAGetPartitionSizeDL(const char* szDisk, int iPartKind);
/** "ORVAHAGetRemoteSSDCachePartOffset": the start of the peer's SSD-cache partition on that disk; 0 unknown. */
uint64_t ORVAHAGetRemoteSSDCachePartOffsetDL(const char* szDisk);
/** "ORVAHASpaceCreate": creates the space's replication resource. Negative on failure. */
int ORVAHASpaceCreateDL(const SpaceInfo* pSpace, const char* szUnder);
/** "ORVAHASpaceDelete": removes it. Non-zero on failure. */
int ORVAHASpaceDeleteDL(const SpaceInfo* pSpace);
/** "ORVAHASpaceExpandAdddisk": passes a disk addition to the peer. */
int ORVAHASpaceExpandAdddiskDL(const struct AddDiskInput* pInput);
/** "ORVAHASpaceMetaSet": passes a change of the space meta registry to the peer. */
int ORVAHASpaceMetaSetDL(const SpaceInfo* pSpace);
/** "ORVAHASpaceRepair": tells the peer that the space was repaired. */
int ORVAHASpaceRepairDL(const SpaceInfo* pSpace, uint32_t blNoGrow);
/** "ORVAHASpaceRepairRes": refreshes the peer's replication resources. Non-negative on success. */
int ORVAHASpaceRepairResDL(int flags);
/** "ORVAResizeDrbdMD": grows the replication metadata on the device under the layer. */
int ORVAResizeDrbdMDDL(const char* szUnder);
/** "ORVAHASpaceResizeDRBD": grows the replicated device on the device under the layer (active unit). Its answer,
 *  fallback -1. */
int ORVAHASpaceResizeDRBDDL(const char* szUnder);
/** "ORVAHASpaceUnusedUndeploy": undeploys an unused RAID on the peer. */
int ORVAHASpaceUnusedUndeployDL(const SpaceInfo* pSpace);

/** Runs the package's helper with "adjust-drbd-c-min-rate" and answers its exit code (-1 when it cannot run). */
int ORVAHADrbdAdjustCMinRate(void);
/** The largest space size allowed, in bytes: 0 on the passive unit of a running pair; otherwise the key
 *  "max_ha_spacesize_gb" of /etc/orvainfo.conf in GiB, or 400 TiB without it. */
uint64_t ORVAHASpaceSizeLimit(void);
/** While the package runs, removes from a list of partitions those whose disk is not the one the package recorded
 *  for its slot (the first entry is never examined). Answers 0, or -1. */
int ORVAHAFilterPartition(OLIBCSzList* pslPartitions);
/** Writes a message of the migration code to the system log (facility user, with the pid). */
void __mgrtlog(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

ORVA_END_DECLS

#endif
