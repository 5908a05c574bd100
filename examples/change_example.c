/* Changes an existing storage space in one of three ways: migrating it, replacing one of its
   disks, or converting it into a pool. The arguments become a Request, a size is foretold, the
   core's operation runs as a callback inside ExampleWhileBuilding, and the file systems are grown
   last. A result variable links the steps: once it is not 0 the later ones are skipped, and the
   Request is still freed at the end. A replacement also retires the old disk before the file
   systems grow. A conversion learns the new pool's path through a callback that leaves it in a
   thread-local buffer. */
#define _POSIX_C_SOURCE 200809L

#include "change_example.h"

#include <string.h>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_convert.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/space_replace.h>
#include <orva/storage/space_size.h>

#include "example_support.h"
#include "storage_example.h"

enum {
  kBuildFileSeq = 2, /* the build file of the change roads; the growth roads use 1 */
};

/* The change functions report through the same error text as the storage examples, so a later
   failure in either replaces it. */
const char* OrvaExampleChangeError(void) { return OrvaExampleError(); }

/* The space record and the new disks: what every road hands over. The list exists even when empty, as the
 * conversion asks for one. */
typedef struct Request {
  SpaceInfo* space;
  OLIBCSzList* disks;
} Request;

/* The operation inputs borrow the record and the list, so this comes only after the operation has
   returned. Clearing the struct leaves no pointer to released memory behind. */
static void RequestFree(Request* request) {
  OLIBCSzListFree(request->disks);
  ORVASpaceInfoFree(request->space);
  memset(request, 0, sizeof *request);
}

/* On failure the request keeps what was obtained so far, so the caller must call RequestFree
   whatever the answer. Clearing it first makes that possible even when no space is named. */
static int RequestOf(const OrvaExampleChangeArgs* pArgs, Request* request) {
  memset(request, 0, sizeof *request);
  if (!pArgs || !pArgs->spacePath) return ExampleFail("no space named");
  /* Empties the error slot, so that a failure reported from here on does not carry the code of an
     earlier call. */
  OLIBCErrSetEx(0, "", 0);
  request->space = ExampleSpaceAt(pArgs->spacePath);
  if (!request->space) return ExampleFail("the space %s is not listed", pArgs->spacePath);
  request->disks = OLIBCSzListAlloc(0);
  if (!request->disks) return ExampleFail("out of memory");
  for (size_t i = 0; i < pArgs->diskCount; ++i) {
    if (OLIBCSzListPush(&request->disks, pArgs->disks[i]) < 0) return ExampleFail("out of memory");
  }
  return 0;
}

/* replacedDisk is NULL for the tasks that replace no disk. */
static int Foretell(const Request* request, int task, const char* replacedDisk, uint64_t* pForetold, FILE* out) {
  ExampleStep(out, "foretelling the size of %s", request->space->szPath);
  SizeEstimateInput estimate;
  memset(&estimate, 0, sizeof estimate);
  ExampleCopy(estimate.szSpacePath, sizeof estimate.szSpacePath, request->space->szPath);
  ExampleCopy(estimate.szReplacedDisk, sizeof estimate.szReplacedDisk, replacedDisk);
  estimate.task = task;
  estimate.pSpace = request->space;
  /* An empty list is handed over as NULL, in the same way as for the migration itself. */
  estimate.pslDisks = request->disks->count > 0 ? request->disks : NULL;
  return ExampleForetell(&estimate, pForetold, out);
}

/* A migration's input and task, as the build file runs it. */
typedef struct Migration {
  AddDiskInput input;
  int task;
} Migration;

/* The build helper calls back with a single pointer, while the core wants an input and a task; the
   Migration struct carries both. */
static int Migrate(void* migration) {
  Migration* self = migration;
  return ORVASpaceMigrate(&self->input, self->task);
}

int OrvaExampleMigrate(const OrvaExampleChangeArgs* pArgs, int task, uint64_t* pForetold, FILE* out) {
  Request request;
  int result = RequestOf(pArgs, &request);
  if (result == 0) result = Foretell(&request, task, NULL, pForetold, out);
  if (result == 0) {
    Migration migration;
    memset(&migration, 0, sizeof migration);
    migration.task = task;
    migration.input.pSpace = request.space;
    /* The first array in the space's list is the one to migrate; a space without arrays hands over
       NULL. */
    migration.input.pTargetRAID = request.space->pRaidList ? request.space->pRaidList->pInfo : NULL;
    /* No list at all when no disk is added: an empty one would still be checked for its sizes. */
    migration.input.pslDisks = request.disks->count > 0 ? request.disks : NULL;
    ExampleStep(out, "migrating %s by task %d", request.space->szPath, task);
    /* The operation points at the local migration, which must therefore stay in scope until
       ExampleWhileBuilding has returned. */
    const ExampleOperation operation = {request.space, kBuildFileSeq, task, Migrate, &migration};
    result = ExampleWhileBuilding(&operation, "migrating %s failed", request.space->szPath);
  }
  /* Goes by the path, as the record in the request was read before the migration and still
     describes the old state. */
  if (result == 0) result = ExampleGrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}

/* 1 when a member of the space's arrays still lies on the disk. */
static int HasMemberOn(const SpaceInfo* space, const char* disk) {
  /* Goes through every member of every array; a list node without array information is passed
     over. */
  for (const RAIDList* node = space->pRaidList; node; node = node->pNext) {
    for (const RAIDDisk* member = node->pInfo ? node->pInfo->pDisks : NULL; member; member = member->pNext) {
      char memberDisk[kExampleNameSize];
      /* The names are compared exactly, so the disk must be given in the form that
         ExampleDiskOfMember writes. A member whose disk cannot be told counts as not matching. */
      if (ExampleDiskOfMember(member->szPath, memberDisk, sizeof memberDisk) == 0 && strcmp(memberDisk, disk) == 0) {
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
  SpaceInfo* space = ExampleSpaceAt(spacePath);
  if (!space) return ExampleFail("the space %s is not listed after the replacement", spacePath);
  int result = 0;
  /* When no member is left on the disk, or the arrays cannot spare it, nothing is taken out or
     grown and the answer is still 0: the replacement itself has succeeded. */
  if (HasMemberOn(space, disk) && RAIDDiskIsDeactivationSafe(space->pRaidList, disk, NULL) == 1) {
    ExampleStep(out, "taking the replaced disk %s out of its arrays", disk);
    if (RAIDDiskDeactivate(space->pRaidList, disk) != 0) result = ExampleFail("taking %s out failed", disk);
    ORVASpaceInfoFree(space);
    /* The record is read again because the old one still lists the member just taken out; growing
       must start from the arrays as they are now. */
    space = result == 0 ? ExampleSpaceAt(spacePath) : NULL;
    if (result == 0 && !space) result = ExampleFail("the space %s is not listed after taking %s out", spacePath, disk);
    if (result == 0) {
      AddDiskInput input;
      memset(&input, 0, sizeof input);
      /* No disks are set in the input: the space only grows into room that its present disks
         already have. */
      input.pSpace = space;
      ExampleStep(out, "growing %s into the room of the new disk", spacePath);
      if (ORVASpaceExpandUnalloc(&input) != 0) result = ExampleFail("growing %s failed", spacePath);
    }
  }
  ORVASpaceInfoFree(space);
  return result;
}

static int Replace(void* input) { return ORVASpaceDiskReplace(input); }

int OrvaExampleReplace(const OrvaExampleChangeArgs* pArgs, uint64_t* pForetold, FILE* out) {
  /* At least one new disk is required, as the step message reads disks[0]. A missing space path is
     left to RequestOf. */
  if (!pArgs || !pArgs->replacedDisk || pArgs->diskCount < 1) {
    return ExampleFail("no disk to replace, or none to take it");
  }
  Request request;
  int result = RequestOf(pArgs, &request);
  if (result == 0) result = Foretell(&request, SPACE_TASK_DISK_REPLACE, pArgs->replacedDisk, pForetold, out);
  if (result == 0) {
    AddDiskInput input;
    memset(&input, 0, sizeof input);
    input.pSpace = request.space;
    input.pslDisks = request.disks;
    input.szReplacedDisk = pArgs->replacedDisk;
    ExampleStep(out, "replacing %s by %s in %s", pArgs->replacedDisk, pArgs->disks[0], request.space->szPath);
    const ExampleOperation operation = {request.space, kBuildFileSeq, SPACE_TASK_DISK_REPLACE, Replace, &input};
    result = ExampleWhileBuilding(&operation, "replacing %s failed", pArgs->replacedDisk);
  }
  /* Comes before the file systems grow, since taking the old disk out can enlarge the space and a
     file system can only fill room that is already there. */
  if (result == 0) result = RetireReplacedDisk(pArgs->spacePath, pArgs->replacedDisk, out);
  if (result == 0) result = ExampleGrowFileSystems(pArgs->spacePath, out);
  RequestFree(&request);
  return result;
}

/* Where the rename callback, which takes no context, leaves the new volume group's path. */
static _Thread_local char gNewPool[ORVA_EXAMPLE_CHANGE_PATH_SIZE];

/* Must run on the thread that started the conversion: the buffer is thread-local, so a path stored
   from another thread would not be seen, and the conversion would be reported as naming no pool. */
static void KeepNewPool(const char* szNewVgPath, const char* szSpaceUuid, const char* szVgUuid) {
  (void)szSpaceUuid;
  (void)szVgUuid;
  ExampleCopy(gNewPool, sizeof gNewPool, szNewVgPath);
}

static void NoProgress(AddDiskProgress* pProgress) { (void)pProgress; }

static int Convert(void* input) { return ORVAStgCoreSpaceConvertJVXVolumeToPool(input); }

/* The first volume of the pool: the conversion keeps the one volume it had. */
static int PoolVolumeOf(const char* poolPath, char* volumeSpace) {
  SpaceInfo* children = NULL;
  OLIBCErrSetEx(0, "", 0);
  const int count = ExampleChildrenOf(poolPath, &children);
  int result = 0;
  /* Covers a failed listing as well as a pool without volumes. */
  if (count < 1 || !children) {
    result = ExampleFail("the pool %s lists no volume", poolPath);
  } else {
    /* Copied out before the list that holds the path is freed. */
    ExampleCopy(volumeSpace, ORVA_EXAMPLE_CHANGE_PATH_SIZE, children->szPath);
  }
  ORVASpaceInfoFree(children);
  return result;
}

int OrvaExampleConvertToPool(const OrvaExampleChangeArgs* pArgs, uint64_t* pForetold, char* poolPath, char* volumeSpace,
                             FILE* out) {
  /* Both results are emptied first, so they read "" after a failure ahead of the conversion. Each
     buffer must have room for ORVA_EXAMPLE_CHANGE_PATH_SIZE bytes. */
  ExampleCopy(poolPath, ORVA_EXAMPLE_CHANGE_PATH_SIZE, "");
  ExampleCopy(volumeSpace, ORVA_EXAMPLE_CHANGE_PATH_SIZE, "");
  Request request;
  int result = RequestOf(pArgs, &request);
  /* Without new disks nothing is planned: the pool keeps the volume's room. */
  if (result == 0 && request.disks->count == 0) {
    /* The foretold size is then the space's present size. */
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
    /* The buffer outlives a call. Without this, a conversion that names no pool would pass the
       check below with the path from an earlier conversion on the same thread. */
    gNewPool[0] = '\0';
    ExampleStep(out, "converting %s into a pool", request.space->szPath);
    const ExampleOperation operation = {request.space, kBuildFileSeq, SPACE_TASK_CONVERT_JVX_TO_POOL, Convert, &input};
    result = ExampleWhileBuilding(&operation, "converting %s into a pool failed", request.space->szPath);
  }
  if (result == 0 && !gNewPool[0]) result = ExampleFail("the conversion of %s named no pool", pArgs->spacePath);
  if (result == 0) {
    /* Handed out before the volume is looked up: if that or the growth fails, the answer is -1 but
       the caller still learns where the pool is. */
    ExampleCopy(poolPath, ORVA_EXAMPLE_CHANGE_PATH_SIZE, gNewPool);
    char volume[ORVA_EXAMPLE_CHANGE_PATH_SIZE] = "";
    result = PoolVolumeOf(gNewPool, volume);
    if (result == 0) ExampleCopy(volumeSpace, ORVA_EXAMPLE_CHANGE_PATH_SIZE, volume);
  }
  /* Uses the new pool's path, not the one in the arguments, which named the volume before it
     became a pool. */
  if (result == 0) result = ExampleGrowFileSystems(gNewPool, out);
  RequestFree(&request);
  return result;
}
