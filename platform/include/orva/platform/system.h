/** @file
 *  The running system: kernel version, memory, network interfaces, the status dump for post-mortems, and the service
 *  manager's view of units and of volume unmounts. */
#ifndef ORVA_PLATFORM_SYSTEM_H
#define ORVA_PLATFORM_SYSTEM_H

#include <stddef.h>
#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** 1 when the running kernel's version is at least major.minor.patch, else 0. */
int ORVAKernelVersionCheck(int major, int minor, int patch);

/** The physical memory of the machine in KiB; 0 when it cannot be read. */
unsigned long long OLIBSystemPhysMemSizeGet(void);

/** Room of OLIBNetInterface.szName, terminating zero included. */
#define OLIBNET_NAME_SIZE 16

/** One network interface. */
typedef struct OLIBNetInterface {
  char szName[OLIBNET_NAME_SIZE]; /**< "eth0", "bond0" */
} OLIBNetInterface;

/** Lists the network interfaces into an array of max records, in name order. Answers how many were written, or -1
 *  (bad arguments 0x0D00, unreadable 0x0A00). */
int OLIBNetGetInterfaceInfo(OLIBNetInterface* interfaces, int max);

/** The file that ORVASysStatusDump writes. */
#define ORVA_SYS_STATUS_LOG "/var/log/orva_sys_status.log"

/** Appends the state of the system to ORVA_SYS_STATUS_LOG, for whoever looks into a failure later: the time, the
 *  mounts, and every process with a file open below a mount point of a volume. Answers 0, or -1 when the file cannot
 *  be written. */
int ORVASysStatusDump(void);

/** 1 when the service manager reports the unit active, 0 when not (also when there is no service manager), -1 for
 *  NULL (0x0D00). */
int ORVACSystemdActiveStatusGet(const char* unit);

/** Stops (or starts) a unit and waits for the service manager to finish. Answers 1 on success, also for a unit that
 *  does not exist and without a service manager, 0 on failure, -1 for NULL (0x0D00). */
int ORVACSystemdStop(const char* unit);
int ORVACSystemdStart(const char* unit);

/** Starts a unit without waiting for it. The instance of a template unit ("data-scrubbing@/dev/vg1") may hold any
 *  text: it is escaped as systemd-escape escapes a text, each "/" a "-" ("data-scrubbing@-dev-vg1.service"), and the
 *  unit's program gets it back unescaped through "%I". A name without a type is a service. Without a service manager
 *  the one ExecStart of the unit file (the template's, from /etc/systemd/system or else /lib/systemd/system), with
 *  its specifiers put in, is started detached, in a session of its own, its output going nowhere. Answers 1 when it
 *  was started (or the service manager took the job), 0 when not, -1 for NULL (0x0D00). */
int ORVACSystemdStartNoBlock(const char* unit);

/** What ORVACSystemdVolumeGroupUnmountAction calls while the volumes are out of the service manager's hands. It
 *  answers 1 for success. */
typedef int (*ORVACSystemdUnmountCallback)(void* context);

/** Lets the caller unmount a group of volumes (their mount paths in the list) and do its work on them: the mount
 *  units of those paths are kept from being started again while the call-back runs. Without a service manager the
 *  call-back is simply called. Answers 1 when the call-back answered 1, 0 when it did not, -1 for bad arguments
 *  (0x0D00). */
int ORVACSystemdVolumeGroupUnmountAction(const OLIBCSzList* mountPaths, ORVACSystemdUnmountCallback callback,
                                         void* context);

/** Memory figures of the running system, in KiB. */
typedef struct ORVASysMemInfo {
  uint64_t total;
  uint64_t free;
  uint64_t buffers;
  uint64_t cached;
} ORVASysMemInfo;

/** Reads the memory figures. Answers 0, or -1 (0x0D00 NULL; 0x0A00 unreadable). */
int ORVASysMemInfoGet(ORVASysMemInfo* info);

ORVA_END_DECLS

#endif
