/* Drives the library's btrfs operations as a calling program would: every public function checks
   its arguments, writes its steps to an optional stream and turns a failed call into a message and
   -1. Scrub and defragmentation ask for the running status before they start anything. A
   defragmentation is carried in an OrvaExampleDefrag, which the start fills with process ids and
   the wait or cancel then reaps, all in the same process. The switch to the free-space tree
   collects whichever child ends first, so it must not overlap with a defragmentation started by
   the same process. */
#define _POSIX_C_SOURCE 200809L

#include "btrfs_example.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_free_space.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/btrfs_snapshot.h>

#include "example_support.h"

enum {
  kPathSize = 1024,
  kUuidSize = 64,
  kNumberSize = 32,
  /* Pause between two looks at a child. A timeout can be overrun by about this much: with 1
     second, the wait ends at the first look after it, near 1.2 seconds at the latest. */
  kPollMs = 200,
  kJobRunning = 1, /* ORVAFSDataScrubbingStatus and ORVAFSDefragStatus while the job runs */
  /* The one answer of ORVABtrfsReadOnlySnapshotTake that gets a message of its own; other non-zero
     answers count as plain failures. */
  kSnapshotLimit = -2,
};

/* The process's umask still takes bits away from this mode. */
static const mode_t kFolderMode = 0755;
static const char kEaDir[] = "@eaDir";
/* The pid files of a defragmentation, each followed by "." and the file-system UUID; key pid. */
static const char kWorkerPidFile[] = "/run/btrfs_defrag.pid";
static const char kCounterPidFile[] = "/run/btrfs_defrag_count_total.pid";
static const char kPidKey[] = "pid";

/* "<folder>/<name>" into a path buffer; -1 when it does not fit. */
static int Join(char* path, size_t size, const char* folder, const char* name) {
  const int length = snprintf(path, size, "%s/%s", folder, name);
  /* snprintf answers the length without the terminator, so a length equal to the size is already
     cut off: 1023 characters fit into 1024 bytes, 1024 do not. */
  if (length < 0 || (size_t)length >= size) return ExampleFail("the path %s/%s is too long", folder, name);
  return 0;
}

static int MakeFolder(const char* path) {
  /* An existing folder is no error, so later snapshots of the volume can share it. mkdir makes
     only the last component; the volume path must be there already. */
  if (mkdir(path, kFolderMode) != 0 && errno != EEXIST) {
    return ExampleFail("cannot make the folder %s: %s", path, strerror(errno));
  }
  return 0;
}

int OrvaExampleSnapshotTake(const char* szVolumePath, const char* szSource, const char* szName, char* szSnapshot,
                            size_t cbSnapshot, FILE* out) {
  if (!szVolumePath || !szSource || !szName) return ExampleFail("no volume, source or snapshot name");
  char folder[kPathSize];
  char snapshot[kPathSize];
  /* The order matters: the snapshot path is built from the finished folder path, and the folder is
     made only once both paths are known to fit. */
  if (Join(folder, sizeof folder, szVolumePath, ORVA_EXAMPLE_SNAPSHOT_FOLDER) != 0 ||
      Join(snapshot, sizeof snapshot, folder, szName) != 0 || MakeFolder(folder) != 0) {
    return -1;
  }
  ExampleStep(out, "taking a read-only snapshot of %s as %s", szSource, snapshot);
  const int result = ORVABtrfsReadOnlySnapshotTake(szSource, snapshot);
  if (result == kSnapshotLimit) return ExampleFail("the snapshot limit is reached; %s was not taken", snapshot);
  if (result != 0) return ExampleFail("taking the snapshot %s of %s failed", snapshot, szSource);
  /* Written on success only; after a failure the caller's buffer is as it was. */
  if (szSnapshot) ExampleCopy(szSnapshot, cbSnapshot, snapshot);
  return 0;
}

int OrvaExampleDeleteOnBehalfOf(const char* szVolumePath, const char* szSource, const char* szDeleted, FILE* out) {
  if (!szVolumePath || !szSource || !szDeleted) return ExampleFail("no volume, source or subvolume to delete");
  char eaDir[kPathSize];
  if (Join(eaDir, sizeof eaDir, szVolumePath, kEaDir) != 0) return -1;
  ExampleStep(out, "recording %s as deleted on behalf of %s", szDeleted, szSource);
  if (ORVAEAMKDir(eaDir) != 0) return ExampleFail("cannot make the folder %s", eaDir);
  /* When the deletion further down fails, this record has already been made, so -1 from this
     function does not mean that nothing was changed. */
  if (ORVABtrfsDeletedSubvolAdd(szSource, szDeleted) != 0) {
    return ExampleFail("recording %s as deleted on behalf of %s failed", szDeleted, szSource);
  }
  ExampleStep(out, "deleting the subvolume %s", szDeleted);
  if (ORVABtrfsDeleteSubVol(szDeleted) != 0) return ExampleFail("deleting the subvolume %s failed", szDeleted);
  return 0;
}

/* 1 while a scrub runs on the volume, 0 when none does, -1 when that cannot be told. */
static int ScrubRunning(const char* volume) {
  /* The status call wants room for both counters; only its answer is used here. */
  uint64_t scrubbed = 0;
  uint64_t total = 0;
  const int status = ORVAFSDataScrubbingStatus(volume, &scrubbed, &total);
  if (status < 0) return ExampleFail("the scrub status of %s cannot be read", volume);
  return status == kJobRunning;
}

/* The library's answer is passed on unchanged once it is not negative, so callers must tell 0 from
   a positive value and not test for success with "not -1". */
int OrvaExampleScrub(const char* szVolumePath, int resume, FILE* out) {
  if (!szVolumePath) return ExampleFail("no volume to scrub");
  ExampleStep(out, "asking whether a scrub runs on %s", szVolumePath);
  const int running = ScrubRunning(szVolumePath);
  if (running < 0) return -1;
  if (running) return ExampleFail("a scrub already runs on %s", szVolumePath);
  ExampleStep(out, "%s the scrub of %s", resume == 1 ? "resuming" : "starting", szVolumePath);
  const int result = ORVAFSDoDataScrubbing(szVolumePath, resume);
  if (result < 0) return ExampleFail("the scrub of %s failed", szVolumePath);
  if (out) fprintf(out, "    %s\n", result == 0 ? "finished" : "ended unfinished");
  return result;
}

int OrvaExampleScrubCancel(const char* szVolumePath, int keep, FILE* out) {
  if (!szVolumePath) return ExampleFail("no volume to cancel the scrub of");
  ExampleStep(out, "asking whether a scrub runs on %s", szVolumePath);
  const int running = ScrubRunning(szVolumePath);
  if (running < 0) return -1;
  /* The reverse of the check before a start: here a scrub that does not run is the failure. */
  if (!running) return ExampleFail("no scrub runs on %s", szVolumePath);
  ExampleStep(out, "%s the scrub of %s", keep == 1 ? "pausing" : "cancelling", szVolumePath);
  if (ORVAFSCancelDataScrubbing(szVolumePath, keep) != 0) {
    return ExampleFail("cancelling the scrub of %s failed", szVolumePath);
  }
  return 0;
}

/* The process id that a defragmentation pid file of the volume names; 0 when it names none. */
static pid_t PidOf(const char* base, const char* uuid) {
  char file[kPathSize];
  char text[kNumberSize] = "";
  /* Gives "/run/btrfs_defrag.pid.<uuid>" for the worker. The longer base name has 33 characters
     and the UUID at most 63, so the path is far below the buffer's size. */
  snprintf(file, sizeof file, "%s.%s", base, uuid);
  if (OLIBCFileGetKeyValue(file, kPidKey, text, sizeof text, 0) != 1) return 0;
  char* end = NULL;
  const long pid = strtol(text, &end, 10);
  /* The whole text must be a positive number: "1234" gives 1234, while "", "12x", "0" and "-5"
     give 0. Zero and negative values must not get through, as waitpid would read them as a group
     of children or any child. */
  return end != text && *end == '\0' && pid > 0 ? (pid_t)pid : 0;
}

int OrvaExampleDefragStart(const char* szVolumePath, OrvaExampleDefrag* pJob, FILE* out) {
  if (!szVolumePath || !pJob) return ExampleFail("no volume to defragment");
  /* Cleared before the first step that can fail, so that a job whose start failed early holds two
     zeros, which Reap takes as already gone. */
  memset(pJob, 0, sizeof *pJob);
  ExampleStep(out, "asking whether a defragmentation runs on %s", szVolumePath);
  uint64_t done = 0;
  uint64_t total = 0;
  const int status = ORVAFSDefragStatus(szVolumePath, &done, &total);
  if (status < 0) return ExampleFail("the defragmentation status of %s cannot be read", szVolumePath);
  if (status == kJobRunning) return ExampleFail("a defragmentation already runs on %s", szVolumePath);
  char uuid[kUuidSize] = "";
  /* Needed only to name the pid files, but read before the start: if it cannot be read, no job has
     been started yet. */
  if (ORVAFSGetBTRFSUuid(szVolumePath, uuid, sizeof uuid) != 0) {
    return ExampleFail("the file-system UUID of %s cannot be read", szVolumePath);
  }
  ExampleStep(out, "starting the defragmentation of the shares of %s", szVolumePath);
  if (ORVAFSDoDefrag(szVolumePath) != 0) return ExampleFail("starting the defragmentation of %s failed", szVolumePath);
  /* Read only after the start has succeeded, as the pid files are to name the processes of this
     job. */
  pJob->worker = PidOf(kWorkerPidFile, uuid);
  pJob->counter = PidOf(kCounterPidFile, uuid);
  if (out) fprintf(out, "    worker %d, file counter %d\n", (int)pJob->worker, (int)pJob->counter);
  /* A counter of 0 is accepted and simply not waited for; a missing worker is a failure. */
  if (!pJob->worker) return ExampleFail("the defragmentation of %s names no worker", szVolumePath);
  return 0;
}

/* Reaps a child of this process, waiting until the deadline (0: none); 0 when it is gone, -1 when it is not. */
static int Reap(pid_t pid, double deadline) {
  if (pid <= 0) return 0;
  /* Polls with WNOHANG because a blocking waitpid could not keep the deadline. */
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    /* ECHILD means that the process was reaped before or is no child of the caller. It counts as
       gone, so the answer says something about the process only when the caller is the one that
       started it. */
    if (ended == pid || (ended < 0 && errno == ECHILD)) return 0;
    if (ended < 0 && errno != EINTR) return -1;
    /* Checked after waitpid, so even a deadline already past allows one look, and a child that has
       ended is still reaped. */
    if (deadline && ExampleSeconds() > deadline) return -1;
    ExampleSleepMs(kPollMs);
  }
}

static int ReapBoth(const OrvaExampleDefrag* pJob, unsigned timeoutSeconds, FILE* out) {
  /* One deadline serves both processes: with 30 seconds and a worker that ends after 25, the
     counter has 5 left. The worker comes first because it is the one that ends the counter; if it
     does not end, the counter is not waited for. */
  const double deadline = timeoutSeconds ? ExampleSeconds() + timeoutSeconds : 0;
  ExampleStep(out, "reaping the worker %d and the file counter %d", (int)pJob->worker, (int)pJob->counter);
  if (Reap(pJob->worker, deadline) != 0) return ExampleFail("the worker %d did not end", (int)pJob->worker);
  if (Reap(pJob->counter, deadline) != 0) return ExampleFail("the file counter %d did not end", (int)pJob->counter);
  return 0;
}

int OrvaExampleDefragWait(const OrvaExampleDefrag* pJob, unsigned timeoutSeconds, FILE* out) {
  if (!pJob) return ExampleFail("no defragmentation to wait for");
  return ReapBoth(pJob, timeoutSeconds, out);
}

int OrvaExampleDefragCancel(const char* szVolumePath, const OrvaExampleDefrag* pJob, unsigned timeoutSeconds,
                            FILE* out) {
  if (!szVolumePath || !pJob) return ExampleFail("no defragmentation to cancel");
  ExampleStep(out, "cancelling the defragmentation of %s", szVolumePath);
  if (ORVAFSCancelDefrag(szVolumePath) != 0) {
    return ExampleFail("cancelling the defragmentation of %s failed", szVolumePath);
  }
  /* The ended processes are children of the caller and would stay as zombies until they are
     reaped, so a cancel ends with the same wait as a normal run. */
  return ReapBoth(pJob, timeoutSeconds, out);
}

/* Waits for the one child of this process until the deadline (0: none); answers its exit status, or -1. */
static int AwaitOnlyChild(double deadline) {
  for (;;) {
    int status = 0;
    /* The call that starts the conversion hands back no process id, so any child is accepted.
       Another child that ended meanwhile would be taken for the conversion and its exit status
       reported. */
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended > 0) return WIFEXITED(status) ? WEXITSTATUS(status) : ExampleFail("the conversion was killed");
    /* Unlike in Reap, having no child is a failure here, as there is then no exit status to judge
       the conversion by. */
    if (ended < 0 && errno == ECHILD) return ExampleFail("no conversion process runs");
    if (ended < 0 && errno != EINTR) return ExampleFail("waiting for the conversion failed: %s", strerror(errno));
    if (deadline && ExampleSeconds() > deadline) return ExampleFail("the conversion did not end in time");
    ExampleSleepMs(kPollMs);
  }
}

int OrvaExampleFreeSpaceTreeEnable(const char* szVolumePath, unsigned timeoutSeconds, int* pEnabled, FILE* out) {
  if (!szVolumePath || !pEnabled) return ExampleFail("no volume to switch to the free-space tree");
  char device[kPathSize] = "";
  /* Looked up while the volume is still mounted, before the conversion takes the mount away; the
     feature is read from this device at the end. */
  if (ORVAVolPathToDevPath(szVolumePath, device, sizeof device) != 0) {
    return ExampleFail("the device of %s cannot be found", szVolumePath);
  }
  ExampleStep(out, "switching %s to the free-space tree", szVolumePath);
  /* Set before the conversion starts, so the time spent in the starting call counts against the
     timeout. */
  const double deadline = timeoutSeconds ? ExampleSeconds() + timeoutSeconds : 0;
  if (ORVABtrfsFreeSpaceTreeEnable(szVolumePath) != 0) {
    return ExampleFail("starting the conversion of %s failed", szVolumePath);
  }
  ExampleStep(out, "waiting for the conversion of %s", szVolumePath);
  const int status = AwaitOnlyChild(deadline);
  /* AwaitOnlyChild has already recorded what went wrong; another message here would hide it. */
  if (status < 0) return -1;
  if (status != 0) return ExampleFail("the conversion of %s ended with %d", szVolumePath, status);
  if (ORVAFSHasMountPoint(szVolumePath) != 1) return ExampleFail("%s is not mounted again", szVolumePath);
  ExampleStep(out, "reading the free-space tree feature of %s", device);
  if (ORVABtrfsFreeSpaceTreeFeatureStatusGet(device, pEnabled) != 0) {
    return ExampleFail("the free-space tree feature of %s cannot be read", device);
  }
  if (out) fprintf(out, "    free-space tree %s\n", *pEnabled == 1 ? "on" : "off");
  return 0;
}

int OrvaExampleFreeSpaceAnalysisRecord(const char* szVolumePath, int32_t status, uint8_t degree, int* pFragmented,
                                       FILE* out) {
  if (!szVolumePath) return ExampleFail("no volume to record the analysis of");
  /* The load fills the UUID that names the record and makes the lock folder of the calls after it. */
  ExampleStep(out, "loading the free-space analysis of %s", szVolumePath);
  /* Not initialised here: the load has to fill it before four fields are overwritten. The
     remaining fields go back into the store as they were loaded. */
  FragAnalysis analysis;
  if (ORVABtrfsFreeSpaceAnalysisLoad(szVolumePath, &analysis) != 0) {
    return ExampleFail("the free-space analysis of %s cannot be loaded", szVolumePath);
  }
  /* Taken once, so that both times in the record are equal. */
  const time_t now = time(NULL);
  analysis.status = status;
  analysis.frag_degree = degree;
  analysis.last_checking_time = (long)now;
  analysis.last_analyzing_time = (long)now;
  ExampleStep(out, "storing the free-space analysis of %s", szVolumePath);
  if (ORVABtrfsFreeSpaceAnalysisUpdate(szVolumePath, &analysis) != 0) {
    return ExampleFail("the free-space analysis of %s cannot be stored", szVolumePath);
  }
  int fragmented = 0;
  /* The library judges this after the update, so the answer rests on the stored record and not
     directly on the status and degree handed in. */
  if (ORVABtrfsIsFreeSpaceFragmented(szVolumePath, &fragmented) != 0) {
    return ExampleFail("whether the free space of %s is fragmented cannot be read", szVolumePath);
  }
  /* Set before the notification, so the caller has the finding even when telling the user fails
     and the function answers -1. */
  if (pFragmented) *pFragmented = fragmented;
  if (!fragmented) return 0;
  ExampleStep(out, "telling the user that the free space of %s is fragmented", szVolumePath);
  if (ORVABtrfsFreeSpaceAnalysisNotify(szVolumePath) != 0) {
    return ExampleFail("the notification about %s cannot be sent", szVolumePath);
  }
  /* Recorded only after the notification has gone out; a failed one leaves the former time in
     place. */
  if (ORVABtrfsFreeSpaceAnalysisUpdateNotificationTime(szVolumePath, (long)time(NULL)) != 0) {
    return ExampleFail("the notification time of %s cannot be recorded", szVolumePath);
  }
  return 0;
}
