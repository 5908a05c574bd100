/** @file
 *  The system's own partition layouts of member disks and the questions asked about disks: which layout a disk
 *  carries, which layout new disks get, which partitions a disk has, whether a partition is an extended one and which
 *  partition table a device carries.
 *
 *  Every member disk carries partition 1 for the system (it joins md0), partition 2 for the swap (md1) and partition 3
 *  for the data. Starts and sizes are in 512-byte sectors. A disk is named by its kernel name or its /dev path. */
#ifndef ORVA_STORAGE_PARTITION_H
#define ORVA_STORAGE_PARTITION_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** The number of rows of grgAllOrvaPartLayout. */
#define ORVA_PART_LAYOUT_COUNT 16
/** Starts and sizes of this value in a layout's partition 3: after the gap, to the end of the disk. */
#define ORVA_PART_TO_END UINT64_MAX

/* The records are packed, 8-byte fields at 4-byte alignment: PartLayout is also the body of a disk's root block, so
 * its layout is fixed. Being packed fields, its members are copied when bound to a reference in C++. */
/** One partition of a layout: 20 bytes. */
typedef struct PartLayoutPartition {
  uint64_t ullStart; /**< first sector */
  uint64_t ullSize;  /**< sectors */
  uint32_t uiType;   /**< MBR partition type */
} __attribute__((packed, aligned(4))) PartLayoutPartition;

/** One layout: 96 bytes. */
typedef struct PartLayout {
  uint32_t uiVersion;           /**< the layout version */
  uint32_t blRAID;              /**< 1 for models with RAID (every partition type 0xFD), else 0 */
  uint64_t ullSysSize;          /**< size of partition 1 (system) */
  uint64_t ullSwapSize;         /**< size of partition 2 (swap) */
  uint64_t ullDataGap;          /**< the gap that creation leaves between the end of partition 2 and the start of
                                     partition 3; on the built-in-storage rows the size of partition 3 */
  PartLayoutPartition parts[3]; /**< partitions 1, 2 and 3 */
  uint32_t blBuiltinStorage;    /**< 1 for the layout of a model's built-in storage device */
} __attribute__((packed, aligned(4))) PartLayout;

/** The built-in layouts, by version, RAID flag and built-in-storage flag. There is no version 4, and the RAID rows
 *  have no versions 3 and 5. */
extern const PartLayout grgAllOrvaPartLayout[ORVA_PART_LAYOUT_COUNT];

/** The layout version that version 0 stands for. */
#define ORVA_PART_LAYOUT_DEFAULT_VERSION 8

/** Modes of PartitionLayoutGetMax. */
enum PartitionLayoutGetMode {
  PARTITION_LAYOUT_FIRST = 0,   /**< the first version found */
  PARTITION_LAYOUT_BIGGEST = 1, /**< the biggest version found */
};

/** The row index (0 to 15) of the first layout with that version (0 means 8), RAID flag and the model's
 *  built-in-storage flag (key "support_buildin_storage"); -1 when there is none. */
int ORVAPartitionLayoutIdxGet(int iVersion, int blRAID);
/** The version of that row (8 for 0); -1 with "Failed to find curr partitionlayout version: [%d]" when there is
 *  none. */
int PartitionLayoutVersionGet(int iVersion, int blRAID);
/** The layout version for new disks: PartitionLayoutGetMax with PARTITION_LAYOUT_FIRST. */
int PartitionLayoutGet(int* piVersion);
/** The layout version of the system, in *piVersion (in and out). It is the version of the first disk of a member of
 *  md0 with an own RAID layout. When md0 has members but none is recognised, *piVersion stays, and becomes 8 when it
 *  is 0. When md0 has no members, the disks that carry the system's installation are asked
 *  (ORVADiskSystemInstallationDeviceEnum); on RAID models only those with a member of an array md0 to md99 count; an
 *  empty list leaves *piVersion alone; with PARTITION_LAYOUT_BIGGEST the biggest version wins. Answers 0; -1 for a
 *  NULL out value, an unreadable md0 or a failed listing. */
int PartitionLayoutGetMax(int* piVersion, int mode);
/** The version that every disk of the list carries, with the model's RAID flag. Answers 0; -1 for a NULL or empty
 *  list or NULL out value (0x0D00), a disk without an own layout, or disks of different versions. */
int PartitionLayoutGetByDisk(const OLIBCSzList* disks, int* piVersion);
/** Whether a disk carries an own layout, from the starts and sizes of partitions 1 and 2 in sysfs: a row of that RAID
 *  flag and the model's built-in-storage flag must match both. A disk without partition 1 or 2 has none. When no row
 *  matches, a root block whose layout version is not 0 still makes the disk one of own layout, whatever its RAID
 *  flag. Answers 1 with the version in *piVersion (may be NULL); 0 when not, also for a NULL disk. */
int BlORVACheckPartitionLayout(const char* szDisk, int blRAID, int* piVersion);
/** As BlORVACheckPartitionLayout, from the partition table as sfdisk reads it: start, size and type of partitions 1
 *  and 2 must equal a row's, whatever its flags. Copies the row out with its index; from the root block, its layout
 *  with index -1. Both out pointers may be NULL. Answers 1 or 0. */
int IsOrvaPartitionLayout(const char* szDisk, PartLayout* pLayout, int* piIndex);
/** The special partition number (0 or more) of a special USB device: vendor 0x05AC with one of a table of products;
 *  -1 for any other device or when it cannot be queried. */
int ORVACheckSpecialDevice(const char* szDisk);

/** Kinds of disk in DiskPartitionsLayout. */
enum DiskPartitionsLayoutKind {
  DISK_LAYOUT_OTHER = 1,   /**< any other disk */
  DISK_LAYOUT_ORVA = 2,    /**< the disk has an own layout */
  DISK_LAYOUT_SPECIAL = 3, /**< a special device (ORVACheckSpecialDevice) */
};
/** Kinds of entry in DiskPartitionsLayout. */
enum DiskPartitionKind {
  DISK_PART_WHOLE = 1,   /**< the whole disk, number 0 */
  DISK_PART_NORMAL = 2,  /**< a partition */
  DISK_PART_DATA = 3,    /**< partition 3 of a disk with an own layout */
  DISK_PART_SPECIAL = 4, /**< the special partition of a special device */
};
/** Entries of DiskPartitionsLayout. */
#define DISK_PARTITIONS_MAX 513
/** Room of the names and paths of DiskPartitionsLayout. */
#define DISK_PARTITIONS_NAME_MAX 128

/** One block device of a disk. */
typedef struct DiskPartitionEntry {
  int iMajor;
  int iMinor;
  int iPartNo;        /**< 0 for the whole disk */
  int iKind;          /**< a DiskPartitionKind */
  uint32_t blMounted; /**< not filled here (0); set by those who mount the partition */
  uint64_t ullSizeKiB;
  char szDiskName[DISK_PARTITIONS_NAME_MAX];
  char szPartName[DISK_PARTITIONS_NAME_MAX];
  char szDevPath[DISK_PARTITIONS_NAME_MAX];
} DiskPartitionEntry;

/** A disk and its block devices, in the order of /proc/partitions. */
typedef struct DiskPartitionsLayout {
  int iLayoutKind; /**< a DiskPartitionsLayoutKind */
  int iCount;      /**< entries filled, the whole disk included */
  char szDiskName[DISK_PARTITIONS_NAME_MAX];
  DiskPartitionEntry entries[DISK_PARTITIONS_MAX];
} DiskPartitionsLayout;

/** Fills the caller's record (cleared first) with the disk's entries of /proc/partitions. A partition number is read
 *  after the disk's name, skipping a "p" that comes before a digit. Answers 0; -1 for a NULL record, a name of fewer
 *  than 2 characters (0x0D00) or an unreadable /proc/partitions. */
int DiskPartitionsLayoutGet(const char* szDevName, DiskPartitionsLayout* pLayout);

/** The MBR partition type for a file system of an external disk (platform numbering): vfat 0x0B, ext3 and ext4 0x83,
 *  exFAT 0x07. Answers 0; -1 with 0x0D00 for an unknown id or NULL out pointer, 0xD900 for a file system without
 *  one. */
int ORVAPartitionExternalPartTypeGet(int iFSType, uint16_t* pusPartitionType);
/** 1 when a partition (1 to 4) is an extended one in the disk's MBR (types 0x05, 0x0F, 0x85); 0 when not, on a GPT
 *  disk, for other numbers and on any error (NULL: 0x0D00). */
int PartitionIsExtended(const char* szPartPath);

/** Kinds of partition table. */
enum PartitionTableKind {
  PARTITION_TABLE_NONE = 1, /**< no 0x55 0xAA signature */
  PARTITION_TABLE_MBR = 2,
  PARTITION_TABLE_GPT = 3, /**< a protective MBR entry (0xEE) */
};
/** The kind of partition table in sector 0 of a device. Answers 0; -1 for NULL arguments or an unreadable sector. */
int PartitionTableTypeGet(const char* szDevPath, int* piKind);

/** Start and size of partition iPartNo of a disk, from sysfs, in sectors. Answers 1; 0 when there is no such
 *  partition; -1 for NULL arguments (0x0D00), a partition name that cannot be formed, or start and size that cannot be
 *  opened (0x0900) or read (0x0A00). */
int ORVAStgCorePartitionStartSizeGet(const char* szDisk, int iPartNo, uint64_t* pullStart, uint64_t* pullSize);
/** Start, type and size of partition iPartNo (1 or more) of a disk, as sfdisk lists it. Answers the size in sectors,
 *  with the start and type in the out values; UINT64_MAX on failure, also when there is no such partition. */
uint64_t RCPartitionConfigs(int iPartNo, const char* szDisk, uint64_t* pullStart, uint32_t* puiType);

/** What PartitionPathEnum keeps. */
typedef struct PartitionPathFilter {
  const char* szPrefix; /**< names that begin with this (NULL or "": all) */
  int iContainerMask;   /**< ORVADiskContainer bits; 0: any disk, classified or not */
} PartitionPathFilter;
/** Appends "/dev/<name>" for every block device of /proc/partitions that the filter (may be NULL) keeps, after
 *  sorting the list. The heading is no device. Answers the list's count; -1 for a NULL out pointer or an unreadable or
 *  empty /proc/partitions. */
int PartitionPathEnum(const PartitionPathFilter* pFilter, OLIBCSzList** ppList);
/** The block devices of PartitionPathEnum that lie on disks with an own layout or no partition at all, in a new
 *  list (*ppList; freed by the caller). Answers their number; -1 on failure (NULL arguments: 0x0D00). */
int PartitionOrvaLayoutEnum(const PartitionPathFilter* pFilter, OLIBCSzList** ppList);
/** Removes from a list of /dev paths every device whose disk has neither an own layout nor a partition table that
 *  lists no partition. Each disk is judged in a worker process of its own, through result files
 *  /run/orvastorage/check_orva_part.<pid>.<worker pid>. Answers 0; -1 on failure. */
int PartitionOrvaLayoutFilter(OLIBCSzList* pList);

ORVA_END_DECLS

#endif
