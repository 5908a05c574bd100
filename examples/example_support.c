/* Supplies the steps that the growth and change roads run around a library operation: foretelling
   a size, holding a build file while the operation runs, then growing the file systems. Failures
   are written as text into one buffer per thread, and the helpers that record one answer -1, so a
   road can return their result directly. ExampleStep belongs before each library call, because it
   clears the error slot that Record later appends to the text. */
#define _POSIX_C_SOURCE 200809L

#include "example_support.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <orva/platform/errors.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>
#include <orva/storage/space_build.h>
#include <orva/storage/volume.h>

#include "storage_example.h"

enum { kErrorSize = 512 };

static const char kSysBlock[] = "/sys/block/";
static const char kDevPrefix[] = "/dev/";

/* The last failure of any road of this thread. */
static _Thread_local char gError[kErrorSize];

const char* OrvaExampleError(void) { return gError; }

/* The failure text, followed by the core's error slot when it holds one. */
__attribute__((format(printf, 1, 0))) static void Record(const char* format, va_list args) {
  /* vsnprintf answers the length the whole text would need, so a text that was cut gives used >=
     512 and the slot is not appended; otherwise the slot starts over the terminating zero. */
  int used = vsnprintf(gError, sizeof gError, format, args);
  if (used < 0) used = 0;
  if ((size_t)used < sizeof gError && OLIBCErrGet() != 0) {
    snprintf(gError + used, sizeof gError - (size_t)used, " [0x%04X %s:%d]", (unsigned)OLIBCErrGet(),
             OLIBCErrorGetFile(), OLIBCErrorGetLine());
  }
}

int ExampleFail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(format, args);
  va_end(args);
  return -1;
}

/* The caller's text goes in as an argument, so a percent sign in it is not read as a format. */
int OrvaExampleFailed(const char* szWhy) { return ExampleFail("%s", szWhy ? szWhy : ""); }

void ExampleStep(FILE* out, const char* format, ...) {
  /* Comes before the test of out, so that a road without a progress stream also starts each step
     with an empty slot. */
  OLIBCErrSetEx(0, "", 0);
  if (!out) return;
  va_list args;
  va_start(args, format);
  fputs("  ", out);
  vfprintf(out, format, args);
  fputc('\n', out);
  /* Flushed at once because the operation that follows may block until a rebuild ends. */
  fflush(out);
  va_end(args);
}

void ExampleSleepMs(long ms) {
  /* 1500 ms becomes 1 s and 500000000 ns; on an interruption nanosleep writes the rest back into
     pause, so the loop sleeps only what is left. */
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

double ExampleSeconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

void ExampleCopy(char* to, size_t size, const char* from) {
  if (to) snprintf(to, size, "%s", from ? from : "");
}

SpaceInfo* ExampleSpaceAt(const char* path) {
  SpaceInfo* list = NULL;
  if (ORVASpaceInfoGet(path, &list) != 1) {
    ORVASpaceInfoFree(list);
    return NULL;
  }
  return list;
}

int ExampleChildrenOf(const char* poolPath, SpaceInfo** ppChildren) {
  SpaceFilter filter;
  memset(&filter, 0, sizeof filter);
  filter.szParent = poolPath;
  *ppChildren = NULL;
  return ORVASpaceInfoFilter(&filter, ppChildren);
}

int ExampleDiskOfMember(const char* member, char* disk, size_t size) {
  if (strncmp(member, kDevPrefix, strlen(kDevPrefix)) != 0) return -1;
  const char* name = member + strlen(kDevPrefix);
  /* Shortens the name from its end until a block device matches: "sdc5" is tried first, then
     "sdc". A whole disk therefore answers itself. */
  for (size_t length = strlen(name); length > 0; --length) {
    char path[kExampleNameSize * 2];
    snprintf(path, sizeof path, "%s%.*s", kSysBlock, (int)length, name);
    if (access(path, F_OK) == 0) {
      snprintf(disk, size, "%s%.*s", kDevPrefix, (int)length, name);
      return 0;
    }
  }
  return -1;
}

int ExampleForetell(SizeEstimateInput* estimate, uint64_t* pForetold, FILE* out) {
  uint64_t size = 0;
  if (ORVASpaceSizeEstimate(estimate, &size, NULL) != 0) {
    return ExampleFail("the size of %s cannot be foretold", estimate->szSpacePath);
  }
  /* The division drops a partial MiB from the shown figure; *pForetold keeps the exact bytes and
     is written only on success. */
  if (out) fprintf(out, "    foretold size: %llu MiB\n", (unsigned long long)(size / kExampleMiB));
  if (pForetold) *pForetold = size;
  return 0;
}

int ExampleWhileBuilding(const ExampleOperation* operation, const char* failure, ...) {
  const SpaceInfo* space = operation->space;
  SpaceBuildFileObj* build = ORVASpaceBuildFileObjAlloc();
  if (!build) return ExampleFail("out of memory");
  if (ORVASpaceBuildFileObjInit(operation->buildFileSeq, operation->task, 0, space->szPath, (int)space->type,
                                (int)space->deviceType, build) != 0 ||
      ORVASpaceBuildFileSet(build) != 0) {
    ORVASpaceBuildFileObjFree(build);
    return ExampleFail("the build file of %s cannot be written", space->szPath);
  }
  /* The result is held until the build file is removed, so success and failure share the same
     cleanup. */
  const int result = operation->run(operation->input);
  ORVASpaceBuildFileRemove(build);
  ORVASpaceBuildFileObjFree(build);
  if (result == 0) return 0;
  va_list args;
  va_start(args, failure);
  Record(failure, args);
  va_end(args);
  return -1;
}

int ExampleGrowFileSystems(const char* spacePath, FILE* out) {
  SpaceInfo* list = NULL;
  OLIBCErrSetEx(0, "", 0);
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME, &list) < 0) return ExampleFail("listing the volumes failed");
  int result = 0;
  for (const SpaceInfo* space = list; space && result == 0; space = space->pNext) {
    /* A volume matches by its own path, a pool's volume by its parent: for "/dev/vg1", the volume
       "/dev/vg1/volume_1" is taken through szParent. */
    if (strcmp(space->szPath, spacePath) != 0 && strcmp(space->szParent, spacePath) != 0) continue;
    /* A volume that is not mounted is passed over and does not count as a failure. */
    if (ORVAFSHasMountPoint(space->szReference) != 1) continue;
    ExampleStep(out, "growing the file system of %s", space->szReference);
    if (ORVAVolumeExpand(space) != 0) {
      /* Ends the loop, so later volumes are not grown; the list is still freed below. */
      result = ExampleFail("growing the file system of %s failed", space->szReference);
    }
  }
  ORVASpaceInfoFree(list);
  return result;
}
