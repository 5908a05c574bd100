#define _POSIX_C_SOURCE 200809L

#include "grow_example.h"

#include <ctype.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>
#include <orva/storage/space_size.h>
#include <orva/storage/volume.h>

#include "storage_example.h"

enum {
  kBuildFileSeq = 1, /* this program's only build file */
  kMiB = 1024 * 1024,
  kNameSize = 128,
};

static const char kSysBlock[] = "/sys/block/";
static const char kDevPrefix[] = "/dev/";

/* Records why a step failed, with the core's error slot, where OrvaExampleError shows it; answers -1. */
__attribute__((format(printf, 1, 2))) static int Fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return OrvaExampleFailed(text);
}

/* A step begins: its name is shown, and the error slot is cleared so that a failure reports this step's code. */
__attribute__((format(printf, 2, 3))) static void Step(FILE* out, const char* format, ...) {
  OLIBCErrSetEx(0, "", 0);
  if (!out) return;
  va_list args;
  va_start(args, format);
  fputs("  ", out);
  vfprintf(out, format, args);
  fputc('\n', out);
  fflush(out);
  va_end(args);
}

static SpaceInfo* SpaceAt(const char* path) {
  SpaceInfo* list = NULL;
  if (ORVASpaceInfoGet(path, &list) != 1) {
    ORVASpaceInfoFree(list);
    return NULL;
  }
  return list;
}

/* What every road hands over: the space record, and the new disks, or the disk group of a new RAID group. */
typedef struct Request {
  SpaceInfo* space;
  OLIBCSzList* disks;
  SpaceMultiDiskGroupIn* groups;
  SpaceMultiRAIDAddDiskIn* newGroup;
} Request;

static void RequestFree(Request* request) {
  ORVASpaceMultiDiskGroupInFree(request->groups, NULL);
  ORVASpaceMultiRAIDAddDiskInFree(request->newGroup);
  OLIBCSzListFree(request->disks);
  ORVASpaceInfoFree(request->space);
  memset(request, 0, sizeof *request);
}

static int RequestOf(const OrvaExampleGrowArgs* pArgs, Request* request) {
  memset(request, 0, sizeof *request);
  if (!pArgs || !pArgs->spacePath) return Fail("no space named");
  request->space = SpaceAt(pArgs->spacePath);
  if (!request->space) return Fail("the space %s is not listed", pArgs->spacePath);
  if (pArgs->growth != ORVA_EXAMPLE_GROW_BY_GROUP) {
    for (size_t i = 0; i < pArgs->diskCount; ++i) {
      if (OLIBCSzListPush(&request->disks, pArgs->disks[i]) < 0) return Fail("out of memory");
    }
    return 0;
  }
  SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
  request->newGroup = ORVASpaceMultiRAIDAddDiskInAlloc(NULL, 1);
  if (!group || !request->newGroup) {
    ORVASpaceMultiDiskGroupInFree(group, NULL);
    return Fail("out of memory");
  }
  request->groups = group;
  group->pTarget = request->newGroup;
  for (size_t i = 0; i < pArgs->diskCount; ++i) {
    if (OLIBCSzListPush(&group->pDisks, pArgs->disks[i]) < 0) return Fail("out of memory");
  }
  return 0;
}

static int Foretell(const Request* request, int task, uint64_t* pForetold, FILE* out) {
  SizeEstimateInput estimate;
  memset(&estimate, 0, sizeof estimate);
  snprintf(estimate.szSpacePath, sizeof estimate.szSpacePath, "%s", request->space->szPath);
  estimate.task = task;
  estimate.pslDisks = request->disks;
  estimate.pDiskGroups = request->groups;
  /* A space of RAID groups may be listed as one RAID group in a volume group; its groups are sized only under their
   * own device type, which the estimate writes into the record that it looks up itself. */
  if (request->groups) estimate.devType = SPACE_DEVICE_RAID_GROUPS;
  uint64_t size = 0;
  if (ORVASpaceSizeEstimate(&estimate, &size, NULL) != 0)
    return Fail("the size of %s cannot be foretold", request->space->szPath);
  if (out) fprintf(out, "    foretold size: %llu MiB\n", (unsigned long long)(size / kMiB));
  if (pForetold) *pForetold = size;
  return 0;
}

/* Runs the operation while the build file names the space as busy with the task; the file goes on every exit. */
static int WhileBuilding(const Request* request, int task, int (*operation)(const AddDiskInput*), AddDiskInput* input) {
  SpaceBuildFileObj* build = ORVASpaceBuildFileObjAlloc();
  if (!build) return Fail("out of memory");
  if (ORVASpaceBuildFileObjInit(kBuildFileSeq, task, 0, request->space->szPath, (int)request->space->type,
                                (int)request->space->deviceType, build) != 0 ||
      ORVASpaceBuildFileSet(build) != 0) {
    ORVASpaceBuildFileObjFree(build);
    return Fail("the build file of %s cannot be written", request->space->szPath);
  }
  const int result = operation(input);
  ORVASpaceBuildFileRemove(build);
  ORVASpaceBuildFileObjFree(build);
  return result;
}

/* The space itself when it is a volume, and every volume of a pool. */
static int GrowFileSystems(const char* spacePath, FILE* out) {
  SpaceInfo* list = NULL;
  OLIBCErrSetEx(0, "", 0);
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME, &list) < 0) return Fail("listing the volumes failed");
  int result = 0;
  for (const SpaceInfo* space = list; space && result == 0; space = space->pNext) {
    if (strcmp(space->szPath, spacePath) != 0 && strcmp(space->szParent, spacePath) != 0) continue;
    if (ORVAFSHasMountPoint(space->szReference) != 1) continue;
    Step(out, "growing the file system of %s", space->szReference);
    if (ORVAVolumeExpand(space) != 0) result = Fail("growing the file system of %s failed", space->szReference);
  }
  ORVASpaceInfoFree(list);
  return result;
}

int OrvaExampleExpand(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out) {
  Request request;
  if (RequestOf(pArgs, &request) != 0) {
    RequestFree(&request);
    return -1;
  }
  AddDiskInput input;
  memset(&input, 0, sizeof input);
  input.pSpace = request.space;
  input.pslDisks = request.disks;
  input.pDiskGroups = request.groups;
  int (*operation)(const AddDiskInput*) = ORVASpaceExpand;
  int task = SPACE_TASK_EXPAND_WITH_DISKS;
  int result = 0;
  if (pArgs->growth == ORVA_EXAMPLE_GROW_POOL_VOLUME) {
    /* A logical volume takes the size asked for; nothing is planned. */
    input.ullNewSizeMB = pArgs->newSizeMiB;
    if (pForetold) *pForetold = pArgs->newSizeMiB * kMiB;
  } else {
    if (pArgs->growth == ORVA_EXAMPLE_GROW_UNALLOCATED) {
      operation = ORVASpaceExpandUnalloc;
      task = SPACE_TASK_EXPAND_UNALLOCATED;
    }
    Step(out, "foretelling the size of %s", request.space->szPath);
    result = Foretell(&request, task, pForetold, out);
  }
  if (result == 0) {
    Step(out, "growing %s", request.space->szPath);
    if (WhileBuilding(&request, task, operation, &input) != 0) result = Fail("growing %s failed", pArgs->spacePath);
  }
  if (result == 0) result = GrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}

/* The disk name of a member partition ("/dev/sdc5" -> "/dev/sdc"): the longest disk in /sys/block it begins with. */
static int DiskOfMember(const char* member, char* disk, size_t size) {
  if (strncmp(member, kDevPrefix, strlen(kDevPrefix)) != 0) return -1;
  const char* name = member + strlen(kDevPrefix);
  for (size_t length = strlen(name); length > 0; --length) {
    char path[kNameSize * 2];
    snprintf(path, sizeof path, "%s%.*s", kSysBlock, (int)length, name);
    if (access(path, F_OK) == 0) {
      snprintf(disk, size, "%s%.*s", kDevPrefix, (int)length, name);
      return 0;
    }
  }
  return -1;
}

/* Takes the disks of faulty members out of the space's arrays where every array can spare them. */
static int DeactivateFaultyDisks(const char* spacePath, FILE* out) {
  SpaceInfo* space = SpaceAt(spacePath);
  if (!space) return Fail("the space %s is not listed after its repair", spacePath);
  int result = 0;
  for (const RAIDList* node = space->pRaidList; node && result == 0; node = node->pNext) {
    for (const RAIDDisk* member = node->pInfo ? node->pInfo->pDisks : NULL; member && result == 0;
         member = member->pNext) {
      if (!(member->state & (RAID_DISK_FAULTY | RAID_DISK_ERROR))) continue;
      char disk[kNameSize];
      if (DiskOfMember(member->szPath, disk, sizeof disk) != 0) continue; /* a pulled disk was let go before */
      if (RAIDDiskIsDeactivationSafe(space->pRaidList, disk, NULL) != 1) continue;
      Step(out, "taking the faulty disk %s out of its arrays", disk);
      if (RAIDDiskDeactivate(space->pRaidList, disk) != 0) result = Fail("taking %s out failed", disk);
    }
  }
  ORVASpaceInfoFree(space);
  return result;
}

/* True when the member ("/dev/sdc5") is a partition of the disk ("/dev/sdc"). */
static int IsPartitionOf(const char* member, const char* disk) {
  const size_t length = strlen(disk);
  return strncmp(member, disk, length) == 0 && isdigit((unsigned char)member[length]);
}

/* The members of a disk that left the machine are let go by the arrays, as the hot-plug handler does: md keeps them,
 * faulty, under a name no device has any more, and the tiers of a hybrid space are planned from live members. */
static int ForgetPulledDisk(const SpaceInfo* space, const char* disk, FILE* out) {
  char sysfs[kNameSize * 2];
  snprintf(sysfs, sizeof sysfs, "%s%s", kSysBlock, disk + strlen(kDevPrefix));
  if (strncmp(disk, kDevPrefix, strlen(kDevPrefix)) != 0 || access(sysfs, F_OK) == 0) return 0;
  for (const RAIDList* node = space->pRaidList; node; node = node->pNext) {
    for (const RAIDDisk* member = node->pInfo ? node->pInfo->pDisks : NULL; member; member = member->pNext) {
      if (!IsPartitionOf(member->szPath, disk)) continue;
      Step(out, "letting %s of the pulled disk go from %s", member->szPath, node->pInfo->szPath);
      if (RAIDDevSysfsSet(node->pInfo->szPath, member->szPath, "state", "faulty") < 0 ||
          RAIDDevSysfsSet(node->pInfo->szPath, member->szPath, "state", "remove") < 0) {
        return Fail("letting %s go from %s failed", member->szPath, node->pInfo->szPath);
      }
    }
  }
  return 0;
}

int OrvaExampleRepair(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out) {
  Request request;
  int result = RequestOf(pArgs, &request);
  if (result == 0 && pArgs->failedDisk) {
    Step(out, "flagging %s as faulty", pArgs->failedDisk);
    if (ORVASpaceDiskFaultyFlagTouch(pArgs->failedDisk) != 1) result = Fail("flagging %s failed", pArgs->failedDisk);
    if (result == 0) result = ForgetPulledDisk(request.space, pArgs->failedDisk, out);
    /* The record lists the arrays as they were. */
    ORVASpaceInfoFree(request.space);
    request.space = result == 0 ? SpaceAt(pArgs->spacePath) : NULL;
    if (result == 0 && !request.space) result = Fail("the space %s is not listed", pArgs->spacePath);
  }
  if (result == 0) {
    Step(out, "foretelling the size of %s", request.space->szPath);
    result = Foretell(&request, SPACE_TASK_REPAIR, pForetold, out);
  }
  if (result == 0) {
    AddDiskInput input;
    memset(&input, 0, sizeof input);
    input.pSpace = request.space;
    input.pslDisks = request.disks;
    Step(out, "repairing %s", request.space->szPath);
    if (WhileBuilding(&request, SPACE_TASK_REPAIR, ORVASpaceRepair, &input) != 0) {
      result = Fail("repairing %s failed", pArgs->spacePath);
    }
  }
  if (result == 0) result = DeactivateFaultyDisks(pArgs->spacePath, out);
  if (result == 0) result = GrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}

static int FinishHybrid(const AddDiskInput* input) { return ORVASpaceExpandUnfinishedJVX(input, 1); }

int OrvaExampleFinishExpansion(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out) {
  Request request;
  int result = RequestOf(pArgs, &request);
  if (result == 0) {
    Step(out, "foretelling what the unfinished expansion of %s adds", request.space->szPath);
    result = Foretell(&request, SPACE_TASK_FINISH_JVX_EXPAND, pForetold, out);
  }
  if (result == 0) {
    AddDiskInput input;
    memset(&input, 0, sizeof input);
    input.pSpace = request.space;
    input.pslDisks = request.disks;
    Step(out, "finishing the expansion of %s", request.space->szPath);
    if (WhileBuilding(&request, SPACE_TASK_EXPAND_WITH_DISKS, FinishHybrid, &input) != 0) {
      result = Fail("finishing the expansion of %s failed", pArgs->spacePath);
    }
  }
  if (result == 0) result = GrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}
