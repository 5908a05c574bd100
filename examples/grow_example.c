#define _POSIX_C_SOURCE 200809L

#include "grow_example.h"

#include <ctype.h>
#include <string.h>
#include <unistd.h>

#include <orva/platform/containers.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_repair.h>
#include <orva/storage/space_request.h>
#include <orva/storage/space_size.h>

#include "example_support.h"

enum {
  kBuildFileSeq = 1, /* the build file of the growth roads; the change roads use 2 */
};

static const char kSysBlock[] = "/sys/block/";
static const char kDevPrefix[] = "/dev/";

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
  if (!pArgs || !pArgs->spacePath) return ExampleFail("no space named");
  request->space = ExampleSpaceAt(pArgs->spacePath);
  if (!request->space) return ExampleFail("the space %s is not listed", pArgs->spacePath);
  if (pArgs->growth != ORVA_EXAMPLE_GROW_BY_GROUP) {
    for (size_t i = 0; i < pArgs->diskCount; ++i) {
      if (OLIBCSzListPush(&request->disks, pArgs->disks[i]) < 0) return ExampleFail("out of memory");
    }
    return 0;
  }
  SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
  request->newGroup = ORVASpaceMultiRAIDAddDiskInAlloc(NULL, 1);
  if (!group || !request->newGroup) {
    ORVASpaceMultiDiskGroupInFree(group, NULL);
    return ExampleFail("out of memory");
  }
  request->groups = group;
  group->pTarget = request->newGroup;
  for (size_t i = 0; i < pArgs->diskCount; ++i) {
    if (OLIBCSzListPush(&group->pDisks, pArgs->disks[i]) < 0) return ExampleFail("out of memory");
  }
  return 0;
}

static int Foretell(const Request* request, int task, uint64_t* pForetold, FILE* out) {
  SizeEstimateInput estimate;
  memset(&estimate, 0, sizeof estimate);
  ExampleCopy(estimate.szSpacePath, sizeof estimate.szSpacePath, request->space->szPath);
  estimate.task = task;
  estimate.pslDisks = request->disks;
  estimate.pDiskGroups = request->groups;
  /* A space of RAID groups may be listed as one RAID group in a volume group; its groups are sized only under their
   * own device type, which the estimate writes into the record that it looks up itself. */
  if (request->groups) estimate.devType = SPACE_DEVICE_RAID_GROUPS;
  return ExampleForetell(&estimate, pForetold, out);
}

/* The operations of the roads, as the build file runs them. */
static int Expand(void* input) { return ORVASpaceExpand(input); }
static int ExpandUnallocated(void* input) { return ORVASpaceExpandUnalloc(input); }
static int Repair(void* input) { return ORVASpaceRepair(input); }
static int FinishHybrid(void* input) { return ORVASpaceExpandUnfinishedJVX(input, 1); }

/* What an operation is handed: the space and the new disks. */
static AddDiskInput InputOf(const Request* request) {
  AddDiskInput input;
  memset(&input, 0, sizeof input);
  input.pSpace = request->space;
  input.pslDisks = request->disks;
  return input;
}

/* Runs the operation on the request's space under the build file of the task; the step is shown, and recorded when
 * it fails, as "<doing> <space>". */
static int Operate(const Request* request, int task, int (*run)(void*), AddDiskInput* input, const char* doing,
                   FILE* out) {
  ExampleStep(out, "%s %s", doing, request->space->szPath);
  const ExampleOperation operation = {request->space, kBuildFileSeq, task, run, input};
  return ExampleWhileBuilding(&operation, "%s %s failed", doing, request->space->szPath);
}

int OrvaExampleExpand(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out) {
  Request request;
  if (RequestOf(pArgs, &request) != 0) {
    RequestFree(&request);
    return -1;
  }
  AddDiskInput input = InputOf(&request);
  input.pDiskGroups = request.groups;
  int (*run)(void*) = Expand;
  int task = SPACE_TASK_EXPAND_WITH_DISKS;
  int result = 0;
  if (pArgs->growth == ORVA_EXAMPLE_GROW_POOL_VOLUME) {
    /* A logical volume takes the size asked for; nothing is planned. */
    input.ullNewSizeMB = pArgs->newSizeMiB;
    if (pForetold) *pForetold = pArgs->newSizeMiB * kExampleMiB;
  } else {
    if (pArgs->growth == ORVA_EXAMPLE_GROW_UNALLOCATED) {
      run = ExpandUnallocated;
      task = SPACE_TASK_EXPAND_UNALLOCATED;
    }
    ExampleStep(out, "foretelling the size of %s", request.space->szPath);
    result = Foretell(&request, task, pForetold, out);
  }
  if (result == 0) result = Operate(&request, task, run, &input, "growing", out);
  if (result == 0) result = ExampleGrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}

/* Takes the disks of faulty members out of the space's arrays where every array can spare them. */
static int DeactivateFaultyDisks(const char* spacePath, FILE* out) {
  SpaceInfo* space = ExampleSpaceAt(spacePath);
  if (!space) return ExampleFail("the space %s is not listed after its repair", spacePath);
  int result = 0;
  for (const RAIDList* node = space->pRaidList; node && result == 0; node = node->pNext) {
    for (const RAIDDisk* member = node->pInfo ? node->pInfo->pDisks : NULL; member && result == 0;
         member = member->pNext) {
      if (!(member->state & (RAID_DISK_FAULTY | RAID_DISK_ERROR))) continue;
      char disk[kExampleNameSize];
      if (ExampleDiskOfMember(member->szPath, disk, sizeof disk) != 0) continue; /* a pulled disk was let go before */
      if (RAIDDiskIsDeactivationSafe(space->pRaidList, disk, NULL) != 1) continue;
      ExampleStep(out, "taking the faulty disk %s out of its arrays", disk);
      if (RAIDDiskDeactivate(space->pRaidList, disk) != 0) result = ExampleFail("taking %s out failed", disk);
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
  char sysfs[kExampleNameSize * 2];
  snprintf(sysfs, sizeof sysfs, "%s%s", kSysBlock, disk + strlen(kDevPrefix));
  if (strncmp(disk, kDevPrefix, strlen(kDevPrefix)) != 0 || access(sysfs, F_OK) == 0) return 0;
  for (const RAIDList* node = space->pRaidList; node; node = node->pNext) {
    for (const RAIDDisk* member = node->pInfo ? node->pInfo->pDisks : NULL; member; member = member->pNext) {
      if (!IsPartitionOf(member->szPath, disk)) continue;
      ExampleStep(out, "letting %s of the pulled disk go from %s", member->szPath, node->pInfo->szPath);
      if (RAIDDevSysfsSet(node->pInfo->szPath, member->szPath, "state", "faulty") < 0 ||
          RAIDDevSysfsSet(node->pInfo->szPath, member->szPath, "state", "remove") < 0) {
        return ExampleFail("letting %s go from %s failed", member->szPath, node->pInfo->szPath);
      }
    }
  }
  return 0;
}

int OrvaExampleRepair(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out) {
  Request request;
  int result = RequestOf(pArgs, &request);
  if (result == 0 && pArgs->failedDisk) {
    ExampleStep(out, "flagging %s as faulty", pArgs->failedDisk);
    if (ORVASpaceDiskFaultyFlagTouch(pArgs->failedDisk) != 1) {
      result = ExampleFail("flagging %s failed", pArgs->failedDisk);
    }
    if (result == 0) result = ForgetPulledDisk(request.space, pArgs->failedDisk, out);
    /* The record lists the arrays as they were. */
    ORVASpaceInfoFree(request.space);
    request.space = result == 0 ? ExampleSpaceAt(pArgs->spacePath) : NULL;
    if (result == 0 && !request.space) result = ExampleFail("the space %s is not listed", pArgs->spacePath);
  }
  if (result == 0) {
    ExampleStep(out, "foretelling the size of %s", request.space->szPath);
    result = Foretell(&request, SPACE_TASK_REPAIR, pForetold, out);
  }
  if (result == 0) {
    AddDiskInput input = InputOf(&request);
    result = Operate(&request, SPACE_TASK_REPAIR, Repair, &input, "repairing", out);
  }
  if (result == 0) result = DeactivateFaultyDisks(pArgs->spacePath, out);
  if (result == 0) result = ExampleGrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}

int OrvaExampleFinishExpansion(const OrvaExampleGrowArgs* pArgs, uint64_t* pForetold, FILE* out) {
  Request request;
  int result = RequestOf(pArgs, &request);
  if (result == 0) {
    ExampleStep(out, "foretelling what the unfinished expansion of %s adds", request.space->szPath);
    result = Foretell(&request, SPACE_TASK_FINISH_JVX_EXPAND, pForetold, out);
  }
  if (result == 0) {
    AddDiskInput input = InputOf(&request);
    result = Operate(&request, SPACE_TASK_EXPAND_WITH_DISKS, FinishHybrid, &input, "finishing the expansion of", out);
  }
  if (result == 0) result = ExampleGrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}
