#include "fake_core.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

static void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void Record(const char* format, ...) {
  FILE* calls = fopen(FAKE_CORE_CALLS, "a");
  if (!calls) return;
  va_list values;
  va_start(values, format);
  vfprintf(calls, format, values);
  va_end(values);
  fputc('\n', calls);
  fclose(calls);
}

static int Exists(const char* path) { return access(path, F_OK) == 0; }

static int ReadPriority(int* a, int* b, int* c, int* d) {
  FILE* file = fopen(FAKE_CORE_PRIORITY, "r");
  if (!file) return sscanf(FAKE_CORE_FIRST_PRIORITY, "%d %d %d %d", a, b, c, d) == 4;
  const int read = fscanf(file, "%d %d %d %d", a, b, c, d);
  fclose(file);
  return read == 4;
}

/* The priority at the time of a call, for its line. */
#define AT " @%d %d %d %d"
#define NOW now[0], now[1], now[2], now[3]
#define CALLED(format, ...)                           \
  do {                                                \
    int now[4] = {0, 0, 0, 0};                        \
    ReadPriority(&now[0], &now[1], &now[2], &now[3]); \
    Record(format AT, __VA_ARGS__, NOW);              \
  } while (0)

int ORVAHAIsRunning(void) { return Exists(FAKE_CORE_RUNNING); }
int ORVAHAChkIfChangePriority(void) { return Exists(FAKE_CORE_RAISE); }

int ORVAHAGetPriority(int* a, int* b, int* c, int* d) {
  Record("GetPriority");
  return ReadPriority(a, b, c, d);
}

int ORVAHASetPriority(int a, int b, int c, int d) {
  Record("SetPriority %d %d %d %d", a, b, c, d);
  FILE* file = fopen(FAKE_CORE_PRIORITY, "w");
  if (!file) return 0;
  fprintf(file, "%d %d %d %d\n", a, b, c, d);
  return fclose(file) == 0;
}

int HACheckRemoteHdd(const void* disks, int flags, int* result) {
  CALLED("HACheckRemoteHdd %p %d %p", disks, flags, (void*)result);
  return 11;
}
int HACheckRemoteMemorySize(int flags) {
  CALLED("HACheckRemoteMemorySize %d", flags);
  return 12;
}
int HACheckRemoteSpace(const void* space, int flags) {
  CALLED("HACheckRemoteSpace %p %d", space, flags);
  return 13;
}
int HADataScrubbingReq(int value, void* data, uint32_t kind) {
  CALLED("HADataScrubbingReq %d %p %u", value, data, kind);
  return 14;
}
int ORVADrbdNameGet(const void* space, char* out, int size) {
  CALLED("ORVADrbdNameGet %p %p %d", space, (void*)out, size);
  return 15;
}
int ORVAHADrbdLoad(const void* space, const char* under, char* out, int size) {
  CALLED("ORVAHADrbdLoad %p %s %p %d", space, under, (void*)out, size);
  return 16;
}
int ORVAHADrbdUnload(const void* space) {
  CALLED("ORVAHADrbdUnload %p", space);
  return 17;
}
int ORVAHADrbdWaitConnect(const char* under) {
  CALLED("ORVAHADrbdWaitConnect %s", under);
  return 18;
}
int ORVAHADumpDiskConf(int flags, const void* disks) {
  CALLED("ORVAHADumpDiskConf %d %p", flags, disks);
  return 19;
}
int ORVAHAFlashcacheCreate(const void* space, const char* device) {
  CALLED("ORVAHAFlashcacheCreate %p %s", space, device);
  return 20;
}
int ORVAHAFlashcacheRepair(const char* disks) {
  CALLED("ORVAHAFlashcacheRepair %s", disks);
  return 21;
}
/* Sizes above 32 bits, so that a truncated answer shows. */
uint64_t ORVAHAGetPartitionSize(const char* disk, int kind) {
  CALLED("ORVAHAGetPartitionSize %s %d", disk, kind);
  return 0x123456789AULL;
}
uint64_t ORVAHAGetRemoteSSDCachePartOffset(const char* disk) {
  CALLED("ORVAHAGetRemoteSSDCachePartOffset %s", disk);
  return 0xABCDEF01234ULL;
}
int ORVAHASpaceDelete(const void* space) {
  CALLED("ORVAHASpaceDelete %p", space);
  return 23;
}
int ORVAHASpaceExpandAdddisk(const void* input) {
  CALLED("ORVAHASpaceExpandAdddisk %p", input);
  return 24;
}
int ORVAHASpaceMetaSet(const void* space) {
  CALLED("ORVAHASpaceMetaSet %p", space);
  return 25;
}
int ORVAHASpaceRepair(const void* space, uint32_t noGrow) {
  CALLED("ORVAHASpaceRepair %p %u", space, noGrow);
  return 26;
}
int ORVAHASpaceRepairRes(int flags) {
  CALLED("ORVAHASpaceRepairRes %d", flags);
  return 27;
}
int ORVAResizeDrbdMD(const char* under) {
  CALLED("ORVAResizeDrbdMD %s", under);
  return 28;
}
int ORVAHASpaceResizeDRBD(const char* under) {
  CALLED("ORVAHASpaceResizeDRBD %s", under);
  return 29;
}
int ORVAHASpaceUnusedUndeploy(const void* space) {
  CALLED("ORVAHASpaceUnusedUndeploy %p", space);
  return 30;
}

#ifndef FAKE_CORE_OLD
int ORVAHAIsActive(void) { return Exists(FAKE_CORE_ACTIVE); }

int ORVAHADrbdCanMountVolumeCheck(void* space, uint32_t alive) {
  CALLED("ORVAHADrbdCanMountVolumeCheck %p %u", space, alive);
  return 1;
}
int ORVAHASpaceCreate(const void* space, const char* under) {
  CALLED("ORVAHASpaceCreate %p %s", space, under);
  return 22;
}
#else
/* The older library cannot tell whether this unit is the active one and lacks the space creation; its mount check
 * is a name without a function: it is found, and its address is 0. */
__asm__(".globl ORVAHADrbdCanMountVolumeCheck\n.set ORVAHADrbdCanMountVolumeCheck, 0\n");
#endif
