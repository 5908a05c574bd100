/** @file
 *  Writing the partition tables of member disks: the system, swap and data partitions of a layout, the logical
 *  partitions of the data area, single partitions by number, type changes for external disks, deletions, member
 *  superblocks of partitions, the wipe of every disk and the system arrays at the model's full width.
 *
 *  Every table change runs `/sbin/sfdisk` through the command runner (so each is logged with its output), in the
 *  appliance's dialect that takes positions in 512-byte sectors. No function here sets an error code unless it says
 *  so; the runner's log line carries the tool's own message. */
#ifndef ORVA_STORAGE_PARTITION_TABLE_H
#define ORVA_STORAGE_PARTITION_TABLE_H

#include <stdint.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** What PartitionCreate makes. */
enum PartitionCreateFlags {
  PARTITION_CREATE_SYSTEM = 0x1, /**< a fresh table, then the system partition 1 and the swap partition 2 */
  PARTITION_CREATE_DATA = 0x2,   /**< the data partition 3, after the layout's gap behind partition 2; it wins over
                                      PARTITION_CREATE_SYSTEM, whose fresh table would drop partition 3 */
};

/** Creates partitions of a disk from its layout row. The layout version is *pVersion; with NULL, the version that the
 *  disk already carries, else the one the system gives new disks. Types follow the model: 0xFD everywhere on a RAID
 *  model, else 0x83, 0x82 (swap) and 0x83. With PARTITION_CREATE_DATA only partition 3 is made (to the end of the
 *  disk, or the HA peer's size while high availability runs). Answers 0, or -1: NULL disk, no version or row, no flag,
 *  or a failed sfdisk. */
int PartitionCreate(const char* szDisk, int flags, int* pVersion);

/** Creates logical data partition iPartNo (5 or more) of size ullSectors (0: to the end of the disk) and MBR type
 *  uiType. Partition 5 first deletes partitions 3 to 128; on an MBR disk it then makes partition 3 an extended
 *  partition over the data area (whole cylinders, a multiple of 32 sectors). Each logical partition starts 16096
 *  sectors after its base (the extended partition's start, on GPT the end of partition 2 plus the layout's gap, or the
 *  end of the previous logical partition). An md superblock found on the new partition is cleared. pVersion as for
 *  PartitionCreate. Answers 0, or -1: NULL disk, number 4 or less, no table, a failed query or a failed sfdisk
 *  (tried twice). */
int PartitionLogicalCreate(const char* szDisk, int* pVersion, int iPartNo, uint64_t ullSectors, unsigned int uiType);

/** Creates the single partition 1 (type 0x83, from sector 2048) of the virtual-machine edition: to the end of the
 *  disk, or on the cloud edition no larger than CheckIsValidSize's maximum. Answers 0, or -1: not the virtual-machine
 *  edition (nothing logged), NULL disk or a failed sfdisk. */
int PartitionCreateForVKOV(const char* szDisk);

/** Writes the largest volume size of the cloud edition to *pullMaxBytes: 1 TiB, or N GiB when the key
 *  "maxvolumesize" of /usr/orva/etc/tuvora_custom.conf holds a number N above 0. Answers 1 when ullBytes is at most
 *  that maximum, else 0 (also for a NULL out pointer). */
int CheckIsValidSize(uint64_t ullBytes, uint64_t* pullMaxBytes);

/** Modes of PartitionExec. */
enum PartitionExecMode {
  PARTITION_EXEC_CREATE = 1,
  PARTITION_EXEC_DELETE = 2,
};

/** One partition for PartitionExec. */
typedef struct PartitionRequest {
  int iPartNo;         /**< the partition number */
  unsigned int uiType; /**< the MBR type */
  uint64_t ullStart;   /**< sectors after the end of the previous partition (partition 1: after sector 0) */
  uint64_t ullSectors; /**< the size in sectors; 0: to the end of the disk */
} PartitionRequest;

/** Creates or deletes one partition. Creating partition 1 writes a fresh table first. Answers 0, or -1: NULL
 *  arguments, another mode, or a failed sfdisk. */
int PartitionExec(int mode, const char* szDisk, const PartitionRequest* pRequest);

/** Writes a fresh, empty partition table (MBR; GPT on disks beyond the reach of MBR). Fails, leaving the table alone,
 *  while a partition of the disk is in use. Answers 0, or -1: NULL disk or a failed sfdisk. */
int PartitionAddTable(const char* szDisk);

/** Modes of PartitionClean. */
enum PartitionCleanMode {
  PARTITION_CLEAN_SYSTEM = 1, /**< partitions 1 and 2 */
  PARTITION_CLEAN_DATA = 2,   /**< partitions 3 to 128 */
  PARTITION_CLEAN_ALL = 3,    /**< every partition, then a fresh table */
};

/** Deletes the existing partitions of a range, highest first; only PARTITION_CLEAN_ALL writes a fresh table, since
 *  one would drop the partitions that the other modes keep. A partition in use is left alone, with the others of the
 *  range. Answers 0, also when the range holds no partition and for an unknown mode (nothing runs); -1 for a NULL
 *  disk, or when a partition of the range remains or the fresh table cannot be written. */
int PartitionClean(const char* szDisk, int mode);

/** Clears the md superblock of partition iPartNo (1 or more) of a disk and drops its superblock cache file. Answers
 *  0, or -1: bad arguments or a failed mdadm. */
int PartitionCleanRAID(const char* szDisk, int iPartNo);

/** Gives partition iPartNo of an external disk the MBR type of a file system (platform numbering: vfat 0x0B, ext3
 *  and ext4 0x83, exFAT 0x07). Answers 0, also when sfdisk fails (logged, "sfdisk failed!!"): the file system made
 *  on the partition stays usable under its old type. -1: bad arguments (0x0D00) or a file system without a type
 *  (0xD900). */
int ORVAPartitionModifyPartitionFSType(const char* szDevPath, int iPartNo, int iFSType);

/** Deletes every partition of a blank disk, writes a fresh table and creates the system and swap partitions of
 *  layout version iVersion (0: version 8). Answers 0, or -1: NULL disk, a failed clean or a failed creation. */
int SysCreatePartition(const char* szDisk, int iVersion);

/** On a RAID model with one controller and at most 12 system-array disks, widens md0 and md1 to that many member
 *  slots. Answers 0 (a failed widening is only logged), or -1 when the system arrays cannot be read. */
int SysEnlargeMaxDisk(void);

/** Destructive reset: removes the space blocks of all data disks and deletes every partition of each disk that
 *  carries the system's RAID layout, leaving a fresh table. Answers 0, or -1 when the disks cannot be listed or
 *  memory runs out. */
int ORVAStgCoreDiskCleanAll(void);

ORVA_END_DECLS

#endif
