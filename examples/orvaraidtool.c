// orvaraidtool: the appliance's side of data scrubbing.
//   orvaraidtool --method=sche-scrubbing --run     the schedule's hourly step, run by its scheduler task
//   orvaraidtool --method=scrubbing-unit <space>   the program of "data-scrubbing@<space>": runs the space's
//                                                  scrubbing with the trigger of its action marker, then watches the
//                                                  md passes it started until every one has ended
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/data_scrubbing_schedule.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>

#include "example_support.h"
#include "raidtool.h"

enum {
  kMaxWatched = 64,
  kSysfsValueSize = 64,
  kKernelRecordSize = 8192,
  kSectionNameSize = 32,
  kStatusSize = 8,
  // The watch wakes for every kernel message, and at least this often to read the arrays again.
  kWatchWakeMs = 1000,
  // How long a stop takes to write the space's status after it has stopped the passes: it waits for the scrubbing
  // files' lock (10 s) at most, and a little more.
  kSettleMs = 12000,
  kSettleStepMs = 200,
};

typedef struct Watched {
  int mdNumber;
  int ended;
  RaidToolKernelWord kernel;
} Watched;

__attribute__((format(printf, 1, 2))) static void Say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  fprintf(stderr, "orvaraidtool: ");
  vfprintf(stderr, format, arguments);
  fputc('\n', stderr);
  va_end(arguments);
}

static int ReadSysfs(int mdNumber, const char* attribute, char* buffer, size_t size) {
  char path[kRaidToolPathSize];
  snprintf(path, sizeof path, "/sys/block/md%d/md/%s", mdNumber, attribute);
  FILE* file = fopen(path, "re");
  if (!file) return -1;
  const int read = fgets(buffer, (int)size, file) ? 0 : -1;
  fclose(file);
  return read;
}

static int ScrubbingStatusOf(const char* spacePath) {
  char value[kStatusSize] = "";
  if (ORVASpaceDataScrubbingGetSectionValue(spacePath, "scrubbingstatus", value, sizeof value) < 0) return -1;
  char* end = NULL;
  const long status = strtol(value, &end, 10);
  return end == value ? -1 : (int)status;
}

/* The kernel log from now on, so that the end of a pass is heard from the kernel itself; -1 when it cannot be read. */
static int OpenKernelLog(void) {
  const int fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && lseek(fd, 0, SEEK_END) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static void HearKernel(int fd, Watched* watched, int count) {
  char record[kKernelRecordSize];
  for (;;) {
    const ssize_t length = read(fd, record, sizeof record - 1);
    if (length < 0 && errno == EPIPE) continue;  // records were overwritten before we read them
    if (length <= 0) return;
    record[length] = '\0';
    for (int i = 0; i < count; ++i) {
      const RaidToolKernelWord word = RaidToolKernelWordOf(record, watched[i].mdNumber);
      if (word != RAIDTOOL_KERNEL_SILENT) watched[i].kernel = word;
    }
  }
}

/* The arrays whose pass the run started: ORVADoDataScrubbing stamps each with the time it started it. */
static int StartedArrays(const RAIDList* arrays, time_t since, Watched* watched) {
  int count = 0;
  for (const RAIDList* node = arrays; node && count < kMaxWatched; node = node->pNext) {
    if (!node->pInfo) continue;
    char section[kSectionNameSize];
    char stamp[kSysfsValueSize] = "";
    snprintf(section, sizeof section, "md%d", node->pInfo->mdNumber);
    if (ORVASpaceDataScrubbingGetSectionValue(section, "scrubbingtimestamp", stamp, sizeof stamp) < 0) continue;
    if (strtoll(stamp, NULL, 10) < (long long)since) continue;
    watched[count++] = (Watched){.mdNumber = node->pInfo->mdNumber, .ended = 0, .kernel = RAIDTOOL_KERNEL_SILENT};
  }
  return count;
}

static int StorePosition(int mdNumber, uint64_t sector) {
  char section[kSectionNameSize];
  char value[kSysfsValueSize];
  snprintf(section, sizeof section, "md%d", mdNumber);
  snprintf(value, sizeof value, "%" PRIu64, sector);
  OLIBCSzHash* hash = OLIBCSzHashAlloc(1);
  int stored = hash && OLIBCSzHashSetValue(&hash, "scrubbingprogress", value) >= 0 &&
                       ORVASpaceDataScrubbingSetSection(section, hash) == 0
                   ? 0
                   : -1;
  OLIBCSzHashFree(hash);
  return stored;
}

static void PassEnded(const SpaceInfo* space, int startStatus, int kernelLog, Watched* watched, int count, int i) {
  char value[kSysfsValueSize] = "";
  HearKernel(kernelLog, watched, count);
  RaidToolPassEnd end = {.kernel = watched[i].kernel, .startStatus = startStatus};
  if (ReadSysfs(watched[i].mdNumber, "sync_min", value, sizeof value) == 0) end.syncMin = strtoull(value, NULL, 10);
  end.statusAfter = ScrubbingStatusOf(space->szPath);
  // A stop writes the space's status after it has stopped the passes: give it the time to do so.
  for (long waited = 0; end.kernel != RAIDTOOL_KERNEL_DONE && end.statusAfter == startStatus && waited < kSettleMs;
       waited += kSettleStepMs) {
    ExampleSleepMs(kSettleStepMs);
    end.statusAfter = ScrubbingStatusOf(space->szPath);
  }
  switch (RaidToolPassOutcomeOf(&end)) {
    case RAIDTOOL_PASS_COMPLETED:
      Say("%s: the pass of md%d completed", space->szPath, watched[i].mdNumber);
      if (ORVASpaceDataScrubbingUpdateAfterMdDone(space, watched[i].mdNumber, SCRUBBING_STATUS_DONE) < 0) {
        Say("%s: md%d could not be recorded as done", space->szPath, watched[i].mdNumber);
      }
      break;
    case RAIDTOOL_PASS_KEEP:
      Say("%s: the pass of md%d was paused", space->szPath, watched[i].mdNumber);
      if (StorePosition(watched[i].mdNumber, end.syncMin) < 0) {
        Say("%s: the position of md%d could not be stored", space->szPath, watched[i].mdNumber);
      }
      break;
    case RAIDTOOL_PASS_LEAVE:
      Say("%s: the pass of md%d was stopped", space->szPath, watched[i].mdNumber);
      break;
  }
}

/* Until every watched pass has ended: no deadline, as a pass takes as long as the array's size asks. */
static void WatchPasses(const SpaceInfo* space, int startStatus, int kernelLog, Watched* watched, int count) {
  for (int running = count; running > 0;) {
    HearKernel(kernelLog, watched, count);
    running = 0;
    for (int i = 0; i < count; ++i) {
      if (watched[i].ended) continue;
      char action[kSysfsValueSize] = "";
      if (ReadSysfs(watched[i].mdNumber, "sync_action", action, sizeof action) == 0 && RaidToolIsRepairing(action)) {
        ++running;
        continue;
      }
      watched[i].ended = 1;
      PassEnded(space, startStatus, kernelLog, watched, count, i);
    }
    if (running > 0) {
      struct pollfd wake = {.fd = kernelLog, .events = POLLIN};
      poll(&wake, kernelLog >= 0 ? 1 : 0, kWatchWakeMs);
    }
  }
}

static int TriggerOfMarker(const SpaceInfo* space) {
  char marker[kRaidToolPathSize];
  char word[kRaidToolWordSize] = "";
  if (RaidToolMarkerPath(space->szUUID, marker, sizeof marker) < 0) return -1;
  if (OLIBCFileGetKeyValue(marker, space->szPath, word, sizeof word, 0) != 1) {
    Say("%s: no action in the marker %s", space->szPath, marker);
    return -1;
  }
  const int trigger = RaidToolTriggerOfWord(word);
  if (trigger < 0) Say("%s: unknown action '%s' in the marker", space->szPath, word);
  return trigger;
}

static int RunUnit(const char* spacePath) {
  SpaceInfo* space = NULL;
  RAIDList* arrays = NULL;
  OLIBCSzList* volumes = NULL;
  if (ORVASpaceDataScrubbingListGetBySpaceName(spacePath, &space, &arrays, &volumes) < 0) {
    Say("%s: the space's scrubbing lists could not be built", spacePath);
    return 1;
  }
  const int trigger = TriggerOfMarker(space);
  int failed = trigger < 0;
  Watched watched[kMaxWatched];
  int count = 0;
  const int kernelLog = failed ? -1 : OpenKernelLog();
  if (!failed) {
    const time_t since = time(NULL);
    failed = ORVASpaceDataScrubbingStart(space, volumes, arrays, trigger) < 0;
    // Even a failed run may have started some passes: they are watched all the same.
    count = StartedArrays(arrays, since, watched);
  }
  RAIDListFreeKeepRAIDInfo(arrays);
  OLIBCSzListFree(volumes);
  WatchPasses(space, RaidToolStartStatusOf(trigger), kernelLog, watched, count);
  if (kernelLog >= 0) close(kernelLog);
  ORVASpaceInfoFree(space);
  return failed;
}

int main(int argc, char* argv[]) {
  const char* spacePath = NULL;
  switch (RaidToolMethodOf(argc, argv, &spacePath)) {
    case RAIDTOOL_SCHEDULE_RUN:
      return ORVASpaceDataScrubbingScheRun() < 0;
    case RAIDTOOL_SCRUBBING_UNIT:
      return RunUnit(spacePath);
    case RAIDTOOL_USAGE:
      break;
  }
  fprintf(stderr,
          "usage: orvaraidtool --method=sche-scrubbing --run\n"
          "       orvaraidtool --method=scrubbing-unit <space path>\n");
  return 2;
}
