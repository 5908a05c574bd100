/* What the example roads share: the failure record behind OrvaExampleError, the steps they show, the spaces they look
 * up, the size foretold before an operation, the build file around it and the file systems grown after it. Internal
 * to the examples' library; no program includes it. */
#ifndef ORVA_EXAMPLES_EXAMPLE_SUPPORT_H
#define ORVA_EXAMPLES_EXAMPLE_SUPPORT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <orva/storage/space.h>
#include <orva/storage/space_size.h>

enum {
  kExampleMiB = 1024 * 1024,
  kExampleNameSize = 128,
};

/* Records why a step failed, with the core's error slot, where OrvaExampleError shows it; answers -1. */
__attribute__((format(printf, 1, 2))) int ExampleFail(const char* format, ...);

/* A step begins: its name is shown, and the error slot is cleared so that a failure reports this step's code. */
__attribute__((format(printf, 2, 3))) void ExampleStep(FILE* out, const char* format, ...);

/* Sleeps that many milliseconds, through interruptions. */
void ExampleSleepMs(long ms);

/* Seconds of the monotonic clock, for deadlines. */
double ExampleSeconds(void);

/* Copies a text into a field of that size, cut to fit; NULL copies "", and a NULL field is left alone. */
void ExampleCopy(char* to, size_t size, const char* from);

/* The listed record of the one space at that path, or NULL. */
SpaceInfo* ExampleSpaceAt(const char* path);

/* The spaces whose parent is the pool, for the caller to free; answers their number, or -1 when they cannot be
 * listed. */
int ExampleChildrenOf(const char* poolPath, SpaceInfo** ppChildren);

/* The disk name of a member partition ("/dev/sdc5" -> "/dev/sdc"): the longest disk in /sys/block it begins with;
 * -1 when none is there. */
int ExampleDiskOfMember(const char* member, char* disk, size_t size);

/* Asks the library what size the estimate's space will have, shows it and hands it back (pForetold may be NULL). */
int ExampleForetell(SizeEstimateInput* estimate, uint64_t* pForetold, FILE* out);

/* An operation of a road and the build file that names its space as busy with the task while it runs. Each road
 * writes its own build file (buildFileSeq), so that two roads do not take each other's. */
typedef struct ExampleOperation {
  const SpaceInfo* space;
  int buildFileSeq;
  int task;
  int (*run)(void* input);
  void* input;
} ExampleOperation;

/* Runs the operation while the build file is there; the file goes on every exit. A build file that cannot be written
 * is recorded as such, a failed operation as the text formatted; both answer -1. */
__attribute__((format(printf, 2, 3))) int ExampleWhileBuilding(const ExampleOperation* operation, const char* failure,
                                                               ...);

/* Grows the file system of every mounted volume on the space: the space itself when it is a volume, and every
 * volume of a pool. */
int ExampleGrowFileSystems(const char* spacePath, FILE* out);

#endif
