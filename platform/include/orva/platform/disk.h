/** @file
 *  Disks, as the kernel shows them in sysfs.
 *
 *  A disk is named by its kernel name ("sda", "nvme0n1") or its device path ("/dev/sda"); a partition by its name or
 *  path ("sda3", "/dev/nvme0n1p3"). Sizes are in 512-byte sectors. */
#ifndef ORVA_PLATFORM_DISK_H
#define ORVA_PLATFORM_DISK_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** How a disk is attached. The port of a disk can be set in /etc/orva/disk_port.conf, by serial or kernel name
 *  ("DISK3=\"esata\""): none, internal, esata, eunit, usb, virtual, sd. */
enum ORVADiskPortType {
  ORVA_DISK_PORT_NONE = 0,     /**< not a disk for storage: unknown, or carrying this system's own file systems,
                                    swap or volume groups (an LVM physical volume on the disk or a partition) */
  ORVA_DISK_PORT_INTERNAL = 1, /**< a data disk inside the unit: SATA, SCSI or NVMe */
  ORVA_DISK_PORT_ESATA = 2,    /**< an external SATA disk */
  ORVA_DISK_PORT_EUNIT = 3,    /**< a disk of an expansion unit */
  ORVA_DISK_PORT_USB = 4,      /**< a USB disk */
  ORVA_DISK_PORT_VIRTUAL = 5,  /**< a device made of other devices: md, device-mapper, loop */
  ORVA_DISK_PORT_SD = 8,       /**< an SD card */
};

/** Where a disk sits; DiskInfoEnum and DiskContainerGet take and give these bits. */
enum ORVADiskContainer {
  ORVA_DISK_CONTAINER_INTERNAL = 0x01, /**< inside the unit */
  ORVA_DISK_CONTAINER_EUNIT = 0x02,    /**< in an expansion unit */
  ORVA_DISK_CONTAINER_EXTERNAL = 0x08, /**< attached from outside: USB, eSATA, SD */
  ORVA_DISK_CONTAINER_CACHE = 0x20,    /**< in a cache slot */
  ORVA_DISK_CONTAINER_SYSTEM = 0x80,   /**< the isolated system disk of models that have one */
  ORVA_DISK_CONTAINER_ALL_DATA = 0x23, /**< internal, expansion unit and cache slots: every data disk */
};

/** What DiskPathParse tells of a disk or partition path. */
typedef struct ORVADiskId {
  int number;    /**< the disk's place in its container, from 1: kept by the place in the hardware, whatever disk is
                      there, while other disks come and go (recorded in /var/lib/orva/disk_slots) */
  int container; /**< one ORVA_DISK_CONTAINER_ bit */
  int subNumber; /**< the position inside a cache slot; 0 elsewhere */
  int partition; /**< the partition number; 0 for a whole disk */
  int port;      /**< an ORVA_DISK_PORT_ value */
} ORVADiskId;

/** One disk, as DiskInfoEnum lists it. */
typedef struct ORVADiskInfo {
  char path[64]; /**< "/dev/sda" */
  char name[32]; /**< "sda" */
  char model[64];
  char serial[128];
  unsigned long long sectors; /**< size in 512-byte sectors */
  int port;                   /**< an ORVA_DISK_PORT_ value */
  int container;              /**< one ORVA_DISK_CONTAINER_ bit */
  int number;                 /**< as in ORVADiskId */
  int ssd;                    /**< 1 for a solid-state disk */
  struct ORVADiskInfo* pNext;
} ORVADiskInfo;

/** Lists the storage disks whose container is one of the mask's bits, ordered by container and number. Answers their
 *  number (0: none, with *list NULL), or -1 (0x0D00 when *list is not NULL). Free the list with DiskInfoEnumFree. */
int DiskInfoEnum(int containerMask, ORVADiskInfo** list);
/** Frees a list of DiskInfoEnum; NULL is allowed. */
void DiskInfoEnumFree(ORVADiskInfo* list);
ORVA_FREED_BY(ORVADiskInfo, DiskInfoEnumFree)
/** Fills one record for a disk (pNext NULL). Answers 0, or -1 (0x0900 no such disk). */
int DiskInfoGet(const char* disk, ORVADiskInfo* info);

/** 1 when the disk (or partition) exists, else 0. */
int DiskIsExist(const char* disk);
/** The size of a disk, partition or other block device in 512-byte sectors. Answers 1, or -1 (0x0900 no device). */
int DiskSizeGet(const char* device, unsigned long long* sectors);
/** The serial number of a disk or of the disk of a partition; empty for a disk that has none. Answers 0, or -1 (0x0900
 *  no such disk, 0x2900 too long). */
int DiskSerialGet(const char* disk, char* buffer, size_t size);
/** The firmware revision (when a buffer is given) and the serial number of a disk, as DiskSerialGet gives it. Answers
 *  0, or -1 (0x0D00 no serial buffer, 0x0900 no such disk or no serial, 0x2900 too long). */
int SmartFirmAndSerialRead(const char* disk, char* firmware, size_t firmwareSize, char* serial, size_t serialSize);

/** Stores one value of a disk ("sda" or "/dev/sda") in /run/orvastorage/disks/<name>/<key>, replacing it whole.
 *  Answers 0, or -1 (0x0D00 bad arguments, 0x0B00 it cannot be written). */
int ORVADiskUpdateStrValueCacheFile(const char* disk, const char* key, const char* value);
/** Reads one stored value of a disk. Answers 0, or -1 (0x0D00 bad arguments, 0x0900 no such value, 0x2900 it does not
 *  fit; the buffer is then untouched). */
int ORVADiskGetStrValueCacheFile(const char* disk, const char* key, char* buffer, size_t size);

/** The number of serial-number lists of a performance record: list 0 is the current one, the others earlier ones. */
#define ORVA_DISK_PERFORMANCE_LISTS 5
/** One array's record of its low-performance members; a list is linked through pNext. */
typedef struct ORVADiskPerformanceRecord {
  char szRaidUUID[64];                               /**< the array's UUID */
  char rgSerials[ORVA_DISK_PERFORMANCE_LISTS][1024]; /**< each a ","-separated list of disk serial numbers */
  struct ORVADiskPerformanceRecord* pNext;
} ORVADiskPerformanceRecord;
/** The records of the arrays whose members were found slow. Stock Linux keeps no such record, so this succeeds with
 *  an empty list. Answers 0 with the list handed out (*list NULL when empty), or -1 (0x0D00 for NULL). */
int ORVADiskPerformanceRecordGet(ORVADiskPerformanceRecord** list);
/** Frees a list of ORVADiskPerformanceRecordGet; NULL is allowed. */
void ORVADiskPerformanceRecordFree(ORVADiskPerformanceRecord* list);
ORVA_FREED_BY(ORVADiskPerformanceRecord, ORVADiskPerformanceRecordFree)
/** Parses a disk or partition path of a storage disk. Answers 0, or -1 (0x0900 no such disk, 0xD900 not a storage
 *  disk). */
int DiskPathParse(const char* path, ORVADiskId* id);
/** Two numbers that stay with a disk's place: its unit (0 for the unit itself, 1 for an expansion unit) and its slot
 *  there, from 1 among the places of every container of the unit, kept as the number is. Answers 0, or -1. */
int DiskGetLocation(const ORVADiskId* id, const char* path, unsigned int* unit, unsigned int* slot);
/** The container bit of a disk or partition. Answers 0, or -1 (0x0900 no such disk, 0xD900 not a storage disk). */
int DiskContainerGet(const char* path, int* container);
/** The whole disk of a partition path, in the same form ("/dev/sda3" gives "/dev/sda", "nvme0n1p3" gives "nvme0n1";
 *  a whole disk is given back unchanged). Answers 0, or -1 (0x0D00, 0x2900 too long). */
int DiskPartitionNumRemove(const char* path, char* buffer, size_t size);

/** The device path of a disk's partition: ("sda", 3) gives "/dev/sda3", ("nvme0n1", 3) "/dev/nvme0n1p3". Answers 0,
 *  or -1. */
int ORVADiskDevicePartitionPathGet(const char* disk, int partition, char* buffer, size_t size);
/** As ORVADiskDevicePartitionPathGet without "/dev/": "sda3", "nvme0n1p3". */
int ORVADiskDevicePartitionNameGet(const char* disk, int partition, char* buffer, size_t size);
/** The partition number of a path (0 for a whole disk), and the disk's name when a buffer is given. Answers the
 *  number, or -1. */
int ORVADiskPartitionNumGet(const char* path, char* disk, size_t size);
/** The path without a leading "/dev/"; NULL for NULL. */
const char* ORVADiskDevPrefixSkip(const char* path);
/** The port type of a disk or partition: an ORVA_DISK_PORT_ value; 0 when unknown. */
int ORVADiskPortCheck(const char* disk);
/** Appends the names of the disks on one port type to a list (made when *list is NULL). Answers their number, or -1. */
int ORVADiskPortEnum(int port, OLIBCSzList** list);
/** 1 for a solid-state disk, else 0. */
int ORVADiskIsSSD(const char* disk);
/** 1 for a disk on a SATA link, else 0. */
int ORVADiskIsSata(const char* disk);
/** The transport of a disk: 1 ATA, 2 SCSI or SAS, 3 NVMe, 4 USB; 0 when unknown. */
int ORVADiskScsiProtocolGet(const char* disk);

/** The USB ids of a disk, as its USB device tells them. */
typedef struct ORVAUSBDevInfo {
  unsigned int vendorId;  /**< idVendor, 0x05AC */
  unsigned int productId; /**< idProduct */
} ORVAUSBDevInfo;
/** The vendor and product id of a USB disk (or of the disk of a partition), from the USB device above it in sysfs.
 *  Answers 0, or -1 (0x0D00 NULL arguments, 0x0900 no such disk, 0xD900 not a USB disk). */
int ORVAUSBDevGetInfo(const char* disk, ORVAUSBDevInfo* info);
/** 1 when the kernel has a block device of that name or path (a disk, a partition, md, device-mapper), else 0. */
int ORVADiskBlockExist(const char* device);
/** Appends the kernel names of the disks on which the appliance installs its system to a list (made when *list is
 *  NULL): partition 1 of every internal disk carries it, so these are the internal disks, in disk order. The caller
 *  decides from their partitions and arrays which of them really carry it. Answers their number, or -1 (0x0D00). */
int ORVADiskSystemInstallationDeviceEnum(OLIBCSzList** list);
/** The size of a sector as ORVAReadOneSectorFromDev reads it. */
#define ORVA_SECTOR_BYTES 512
/** Reads sector 0 (the first ORVA_SECTOR_BYTES bytes) of a device or file into a buffer of at least that size.
 *  Answers 0, or -1 (0x0D00 bad arguments, 0x0900 it cannot be opened, 0x0A00 it cannot be read whole). */
int ORVAReadOneSectorFromDev(const char* device, unsigned char* buffer, size_t size);

/** 1 when the disk (or the disk of a partition) is one of the appliance maker's own disks. Stock Linux has no way to
 *  know a maker's own disks from others, so this answers 0 for every disk. */
int ORVADiskIsOrvanite(const char* disk);
/** 1 when dummy reads help the disk (or the disk of a partition): a rotating disk that exists; 0 for a solid-state
 *  disk, for one that does not exist, and for NULL. */
int ORVADiskDummyReadNeed(const char* disk);

/** The progress of the full-device pass ("/bin/orvadd") over a device, in 512-byte sectors. Answers 1 with the
 *  progress while a pass runs, 0 with both 0 when none does, or -1 (0x0D00 NULL arguments, 0x0A00 the pass's lock
 *  cannot be tested, 0x0700 its progress file holds no progress). */
int DiskDDStatusGet(const char* device, unsigned long long* done, unsigned long long* total);
/** Stops the full-device pass running over a device and waits for it to end. Answers 0 (also when none runs), or -1
 *  (0x0D00 NULL, 0x0A00 the pass's lock cannot be tested, 0x0300 the pass cannot be signalled or its pid is not
 *  known, 0x0400 the wait for its end failed). */
int DiskDDKill(const char* device);

/** The SMART overview status of a disk; a greater one is worse. */
enum ORVASmartOverviewStatus {
  ORVA_SMART_OVERVIEW_NONE = 0,     /**< nothing known */
  ORVA_SMART_OVERVIEW_NORMAL = 1,   /**< healthy */
  ORVA_SMART_OVERVIEW_WARNING = 2,  /**< an attribute near its threshold */
  ORVA_SMART_OVERVIEW_ABNORMAL = 3, /**< an attribute past its threshold: unhealthy */
  ORVA_SMART_OVERVIEW_FAILING = 4,  /**< the disk reports that it fails: unhealthy */
};
/** The SMART overview status kept for a disk (or the disk of a partition) in its value "smart_overview_status" (see
 *  ORVADiskUpdateStrValueCacheFile). Nothing on this system learns one yet, so a disk has none until a value is
 *  stored. Answers 1 with the kept status, 0 with ORVA_SMART_OVERVIEW_NONE when none is kept (no such file), or -1
 *  (0x0D00 bad arguments, 0x0A00 a kept value that cannot be read, 0x0700 a kept value that is not a status). */
int SmartOverviewStatusCacheGet(const char* disk, int* status);
/** The remaining life of a disk (or the disk of a partition) in per cent, as the appliance's SMART service reckons
 *  it. Stock Linux offers no such figure, so the answer is always -1 (0xD900 not supported; 0x0D00 bad arguments). */
int ORVADiskCurHealthSmartAttrGet(const char* disk, int* remainingLife);

/** 1 when the platform has switched TRIM off for a disk (or for deterministic read-after-TRIM, the DZAT form),
 *  0 when not, -1 for NULL (0x0D00). */
int ORVADiskIsTrimOff(const char* disk);
int ORVADiskIsDZATOff(const char* disk);

/** A value of a disk (or of the disk of a partition) that stays known while the disk is gone: "serial" (as
 *  DiskSerialGet), "id" (its number in its container, decimal) or "container" (empty for a disk inside the unit, else
 *  the container's word: "eunit", "external", "cache", "system"). While the disk is there, the value is learnt from
 *  it now, and all three are kept (see ORVADiskUpdateStrValueCacheFile) in place of whatever was kept under that name,
 *  since another disk may have taken the name. A disk that is there but cannot be learnt from (not a storage disk:
 *  0xD900; sysfs does not tell: 0x0900) answers -1, and what was kept under its name is dropped. Only a disk that is
 *  gone is answered from the kept values. Nothing keeps them when a disk is found: a disk pulled before anyone asked
 *  for one of its values is unknown. Answers 0, or -1 (0x0D00 bad arguments or another key, 0x0900 neither learnt nor
 *  kept, 0x0A00 a kept value that cannot be read, 0x2900 it does not fit). */
int ORVADiskCacheGet(const char* disk, const char* key, char* buffer, size_t size);

/** The partition that carries the data on models without RAID: partition 3 of the first internal disk ("/dev/sda3"),
 *  whether or not that partition exists yet. Answers 0, or -1 (0x0D00 bad arguments, 0x0900 no internal disk, 0x2900
 *  it does not fit). */
int ORVADiskFirstDataDevicePathGet(char* buffer, size_t size);
/** The partition that carries the system on models without RAID: partition 1 of the first internal disk
 *  ("/dev/sda1"), whether or not that partition exists yet. Answers 0, or -1 (0x0D00 bad arguments, 0x0900 no internal
 *  disk, 0x2900 it does not fit). */
int ORVADiskSysDevicePathGet(char* buffer, size_t size);

/** The position of a disk in its expansion unit, from 0, and the unit's name. This system has no expansion units, so
 *  the answer is always -1 (0xD900). */
int ORVAEBoxUnitUniqueGetByDevPath(const char* devPath, char* unitName, size_t size);

/** The model of a disk ("sda", "/dev/sda", "nvme0n1") as the disk reports it, trimmed. Answers 0, or -1: bad
 *  arguments (0x0D00), no such disk or no model (0x0600), a buffer too small (0x2900). */
int ORVALnxDiskGetModel(const char* disk, char* buffer, size_t size);

ORVA_END_DECLS

#endif
