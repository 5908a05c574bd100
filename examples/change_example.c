#define _POSIX_C_SOURCE 200809L

#include "change_example.h"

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
#include <orva/storage/space_convert.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/space_replace.h>
#include <orva/storage/space_size.h>
#include <orva/storage/volume.h>

enum {
  kErrorSize = 512,
  kBuildFileSeq = 2, /* this road's only build file; the growth roads use 1 */
  kMiB = 1024 * 1024,
  kNameSize = 128,
};

static const char kSysBlock[] = "/sys/block/";
static const char kDevPrefix[] = "/dev/";

static _Thread_local char gError[kErrorSize];

const char* OrvaExampleChangeError(void) { return gError; }

/* Records why a step failed, with the core's error slot; answers -1. */
__attribute__((format(printf, 1, 2))) static int Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int used = vsnprintf(gError, sizeof gError, format, args);
  va_end(args);
  if (used < 0) used = 0;
  if ((size_t)used < sizeof gError && OLIBCErrGet() != 0) {
    snprintf(gError + used, sizeof gError - (size_t)used, " [0x%04X %s:%d]", (unsigned)OLIBCErrGet(),
             OLIBCErrorGetFile(), OLIBCErrorGetLine());
  }
  return -1;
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

static void Copy(char* to, size_t size, const char* from) {
  if (to) snprintf(to, size, "%s", from ? from : "");
}

static SpaceInfo* SpaceAt(const char* path) {
  SpaceInfo* list = NULL;
  if (ORVASpaceInfoGet(path, &list) != 1) {
    ORVASpaceInfoFree(list);
    return NULL;
  }
  return list;
}

/* The space record and the new disks: what every road hands over. The list exists even when empty, as the
 * conversion asks for one. */
typedef struct Request {
  SpaceInfo* space;
  OLIBCSzList* disks;
} Request;

static void RequestFree(Request* request) {
  OLIBCSzListFree(request->disks);
  ORVASpaceInfoFree(request->space);
  memset(request, 0, sizeof *request);
}

static int RequestOf(const OrvaExampleChangeArgs* pArgs, Request* request) {
  memset(request, 0, sizeof *request);
  if (!pArgs || !pArgs->spacePath) return Fail("no space named");
  OLIBCErrSetEx(0, "", 0);
  request->space = SpaceAt(pArgs->spacePath);
  if (!request->space) return Fail("the space %s is not listed", pArgs->spacePath);
  request->disks = OLIBCSzListAlloc(0);
  if (!request->disks) return Fail("out of memory");
  for (size_t i = 0; i < pArgs->diskCount; ++i) {
    if (OLIBCSzListPush(&request->disks, pArgs->disks[i]) < 0) return Fail("out of memory");
  }
  return 0;
}

static int Foretell(const Request* request, int task, const char* replacedDisk, uint64_t* pForetold, FILE* out) {
  Step(out, "foretelling the size of %s", request->space->szPath);
  SizeEstimateInput estimate;
  memset(&estimate, 0, sizeof estimate);
  Copy(estimate.szSpacePath, sizeof estimate.szSpacePath, request->space->szPath);
  Copy(estimate.szReplacedDisk, sizeof estimate.szReplacedDisk, replacedDisk);
  estimate.task = task;
  estimate.pSpace = request->space;
  estimate.pslDisks = request->disks->count > 0 ? request->disks : NULL;
  uint64_t size = 0;
  if (ORVASpaceSizeEstimate(&estimate, &size, NULL) != 0) {
    return Fail("the size of %s cannot be foretold", request->space->szPath);
  }
  if (out) fprintf(out, "    foretold size: %llu MiB\n", (unsigned long long)(size / kMiB));
  if (pForetold) *pForetold = size;
  return 0;
}

/* The build file that names the space as busy with the task, written before an operation and removed after it. */
static SpaceBuildFileObj* BuildFileOf(const SpaceInfo* space, int task) {
  SpaceBuildFileObj* build = ORVASpaceBuildFileObjAlloc();
  if (!build) return NULL;
  if (ORVASpaceBuildFileObjInit(kBuildFileSeq, task, 0, space->szPath, (int)space->type, (int)space->deviceType,
                                build) != 0 ||
      ORVASpaceBuildFileSet(build) != 0) {
    ORVASpaceBuildFileObjFree(build);
    return NULL;
  }
  return build;
}

static void BuildFileDone(SpaceBuildFileObj* build) {
  ORVASpaceBuildFileRemove(build);
  ORVASpaceBuildFileObjFree(build);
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

int OrvaExampleMigrate(const OrvaExampleChangeArgs* pArgs, int task, uint64_t* pForetold, FILE* out) {
  Request request;
  int result = RequestOf(pArgs, &request);
  if (result == 0) result = Foretell(&request, task, NULL, pForetold, out);
  if (result == 0) {
    AddDiskInput input;
    memset(&input, 0, sizeof input);
    input.pSpace = request.space;
    input.pTargetRAID = request.space->pRaidList ? request.space->pRaidList->pInfo : NULL;
    /* No list at all when no disk is added: an empty one would still be checked for its sizes. */
    input.pslDisks = request.disks->count > 0 ? request.disks : NULL;
    Step(out, "migrating %s by task %d", request.space->szPath, task);
    SpaceBuildFileObj* build = BuildFileOf(request.space, task);
    if (!build) {
      result = Fail("the build file of %s cannot be written", request.space->szPath);
    } else {
      if (ORVASpaceMigrate(&input, task) != 0) result = Fail("migrating %s failed", request.space->szPath);
      BuildFileDone(build);
    }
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

/* 1 when a member of the space's arrays still lies on the disk. */
static int HasMemberOn(const SpaceInfo* space, const char* disk) {
  for (const RAIDList* node = space->pRaidList; node; node = node->pNext) {
    for (const RAIDDisk* member = node->pInfo ? node->pInfo->pDisks : NULL; member; member = member->pNext) {
      char memberDisk[kNameSize];
      if (DiskOfMember(member->szPath, memberDisk, sizeof memberDisk) == 0 && strcmp(memberDisk, disk) == 0) {
        return 1;
      }
    }
  }
  return 0;
}

/* The hot replacement leaves the old member faulty in its array, where it caps the array's growth: it is taken out
 * when every array can spare it, and the space grows into the room that the new disk then leaves. */
static int RetireReplacedDisk(const char* spacePath, const char* disk, FILE* out) {
  OLIBCErrSetEx(0, "", 0);
  SpaceInfo* space = SpaceAt(spacePath);
  if (!space) return Fail("the space %s is not listed after the replacement", spacePath);
  int result = 0;
  if (HasMemberOn(space, disk) && RAIDDiskIsDeactivationSafe(space->pRaidList, disk, NULL) == 1) {
    Step(out, "taking the replaced disk %s out of its arrays", disk);
    if (RAIDDiskDeactivate(space->pRaidList, disk) != 0) result = Fail("taking %s out failed", disk);
    ORVASpaceInfoFree(space);
    space = result == 0 ? SpaceAt(spacePath) : NULL;
    if (result == 0 && !space) result = Fail("the space %s is not listed after taking %s out", spacePath, disk);
    if (result == 0) {
      AddDiskInput input;
      memset(&input, 0, sizeof input);
      input.pSpace = space;
      Step(out, "growing %s into the room of the new disk", spacePath);
      if (ORVASpaceExpandUnalloc(&input) != 0) result = Fail("growing %s failed", spacePath);
    }
  }
  ORVASpaceInfoFree(space);
  return result;
}

int OrvaExampleReplace(const OrvaExampleChangeArgs* pArgs, uint64_t* pForetold, FILE* out) {
  if (!pArgs || !pArgs->replacedDisk || pArgs->diskCount < 1) return Fail("no disk to replace, or none to take it");
  Request request;
  int result = RequestOf(pArgs, &request);
  if (result == 0) result = Foretell(&request, SPACE_TASK_DISK_REPLACE, pArgs->replacedDisk, pForetold, out);
  if (result == 0) {
    AddDiskInput input;
    memset(&input, 0, sizeof input);
    input.pSpace = request.space;
    input.pslDisks = request.disks;
    input.szReplacedDisk = pArgs->replacedDisk;
    Step(out, "replacing %s by %s in %s", pArgs->replacedDisk, pArgs->disks[0], request.space->szPath);
    SpaceBuildFileObj* build = BuildFileOf(request.space, SPACE_TASK_DISK_REPLACE);
    if (!build) {
      result = Fail("the build file of %s cannot be written", request.space->szPath);
    } else {
      if (ORVASpaceDiskReplace(&input) != 0) result = Fail("replacing %s failed", pArgs->replacedDisk);
      BuildFileDone(build);
    }
  }
  if (result == 0) result = RetireReplacedDisk(pArgs->spacePath, pArgs->replacedDisk, out);
  if (result == 0) result = GrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}

/* Where the rename callback, which takes no context, leaves the new volume group's path. */
static _Thread_local char gNewPool[ORVA_EXAMPLE_CHANGE_PATH_SIZE];

static void KeepNewPool(const char* szNewVgPath, const char* szSpaceUuid, const char* szVgUuid) {
  (void)szSpaceUuid;
  (void)szVgUuid;
  Copy(gNewPool, sizeof gNewPool, szNewVgPath);
}

static void NoProgress(AddDiskProgress* pProgress) { (void)pProgress; }

/* The first volume of the pool: the conversion keeps the one volume it had. */
static int PoolVolumeOf(const char* poolPath, char* volumeSpace) {
  SpaceFilter filter;
  memset(&filter, 0, sizeof filter);
  filter.szParent = poolPath;
  SpaceInfo* children = NULL;
  OLIBCErrSetEx(0, "", 0);
  const int count = ORVASpaceInfoFilter(&filter, &children);
  int result = 0;
  if (count < 1 || !children) {
    result = Fail("the pool %s lists no volume", poolPath);
  } else {
    Copy(volumeSpace, ORVA_EXAMPLE_CHANGE_PATH_SIZE, children->szPath);
  }
  ORVASpaceInfoFree(children);
  return result;
}

int OrvaExampleConvertToPool(const OrvaExampleChangeArgs* pArgs, uint64_t* pForetold, char* poolPath, char* volumeSpace,
                             FILE* out) {
  Copy(poolPath, ORVA_EXAMPLE_CHANGE_PATH_SIZE, "");
  Copy(volumeSpace, ORVA_EXAMPLE_CHANGE_PATH_SIZE, "");
  Request request;
  int result = RequestOf(pArgs, &request);
  /* Without new disks nothing is planned: the pool keeps the volume's room. */
  if (result == 0 && request.disks->count == 0) {
    if (pForetold) *pForetold = request.space->ullSize;
  } else if (result == 0) {
    result = Foretell(&request, SPACE_TASK_CONVERT_JVX_TO_POOL, NULL, pForetold, out);
  }
  if (result == 0) {
    JVXPoolConvertInput input;
    memset(&input, 0, sizeof input);
    input.pSpace = request.space;
    input.pslDisks = request.disks;
    input.pfnProgress = NoProgress;
    input.pfnRename = KeepNewPool;
    gNewPool[0] = '\0';
    Step(out, "converting %s into a pool", request.space->szPath);
    SpaceBuildFileObj* build = BuildFileOf(request.space, SPACE_TASK_CONVERT_JVX_TO_POOL);
    if (!build) {
      result = Fail("the build file of %s cannot be written", request.space->szPath);
    } else {
      if (ORVAStgCoreSpaceConvertJVXVolumeToPool(&input) != 0) {
        result = Fail("converting %s into a pool failed", request.space->szPath);
      }
      BuildFileDone(build);
    }
  }
  if (result == 0 && !gNewPool[0]) result = Fail("the conversion of %s named no pool", pArgs->spacePath);
  if (result == 0) {
    Copy(poolPath, ORVA_EXAMPLE_CHANGE_PATH_SIZE, gNewPool);
    char volume[ORVA_EXAMPLE_CHANGE_PATH_SIZE] = "";
    result = PoolVolumeOf(gNewPool, volume);
    if (result == 0) Copy(volumeSpace, ORVA_EXAMPLE_CHANGE_PATH_SIZE, volume);
  }
  if (result == 0) result = GrowFileSystems(gNewPool, out);
  RequestFree(&request);
  return result;
}
