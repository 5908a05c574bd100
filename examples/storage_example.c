/* Takes a hybrid pool and its volumes through their whole life by calling the storage library step
   by step: creation, waiting, listing, start-up after a boot, shutdown and deletion. Creation goes
   from the pool to a logical volume in it, then to that volume's layers and its file system.
   Start-up works upwards from the disks (arrays, volume groups, space map, layers, checks,
   mounts), and shutdown goes the other way, so their steps must keep their order. In these
   sequences a failed step is reported through ExampleFail and ends the operation before the next
   layer is touched. Records from the library are snapshots: they are read again after a change,
   and what is needed later is copied out before they are freed. */
#define _POSIX_C_SOURCE 200809L

#include "storage_example.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_map.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_conf.h>

#include "example_support.h"

/* kMaxArrays and kMaxMembers size the fixed tables of start-up and shutdown; the loops that fill
   those tables test them before they add an entry. */
enum {
  kRedundancy = 1,         /* the disks a hybrid pool may lose */
  kRaidGroupLimit = 12,    /* the group tag kept in the space block */
  kFirstDataPartition = 3, /* partitions 1 and 2 belong to the system arrays */
  kLastDataPartition = 16, /* beyond every tier a hybrid space makes */
  kMaxArrays = 64,
  kMaxMembers = 64,
  kPollMs = 500,
  kTenth = 10,
  kBar = 100,
};

/* Used when a request names no volume path. orva-create prints the same path on its own for that
   case, so the two must change together. */
static const char kDefaultVolume[] = "/volume1";
/* Cut from the front of member names in the listing; a name without it is printed whole. */
static const char kDevPrefix[] = "/dev/";
/* Folders the settings files live in; the library does not make them. */
static const char* const kSettingFolders[] = {"/usr/orva/etc", "/var/lib/space"};
/* The process's umask still takes bits away from this mode when mkdir applies it. */
static const mode_t kFolderMode = 0755;

/* The top device stands for the space once it is set; an empty one falls back to the space's own
   path. The result points into the record, so it must be copied if it is needed after the record
   is freed. */
static const char* DeviceOf(const SpaceInfo* space) { return space->szTopDev[0] ? space->szTopDev : space->szPath; }

/* "3.0 GiB" */
static const char* Size(uint64_t bytes, char* buffer, size_t size) {
  /* The order matters: each step to the right stands for one division by 1024. */
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = (double)bytes;
  size_t unit = 0;
  /* 3221225472 bytes are divided three times and give 3.0 with unit 3, "GiB"; 1023 bytes are not
     divided at all. The second condition stops at the last unit, so larger values stay in PiB and
     simply grow. */
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  /* Plain bytes get no decimal, as they were never divided. */
  snprintf(buffer, size, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  /* Returning the caller's buffer lets the call stand as a printf argument; two sizes in one
     printf need two buffers. */
  return buffer;
}

static const char* KindOf(uint32_t type) {
  switch (type) {
    case SPACE_TYPE_VOLUME:
      return "volume";
    case SPACE_TYPE_LUN:
      return "LUN";
    case SPACE_TYPE_POOL:
      return "pool";
    case SPACE_TYPE_SSD_CACHE:
      return "SSD cache";
    case SPACE_TYPE_UNUSED:
      return "unused";
    default:
      return "unknown";
  }
}

/* A device type without a case of its own is shown as "expansion unit RAID", so a new type needs
   its case here to be told apart. */
static const char* BuildOf(uint32_t deviceType) {
  switch (deviceType) {
    case SPACE_DEVICE_JVX:
      return "hybrid RAID";
    case SPACE_DEVICE_RAID_GROUP:
      return "RAID group";
    case SPACE_DEVICE_SINGLE:
      return "single disk";
    case SPACE_DEVICE_RAID_GROUPS:
      return "RAID groups";
    default:
      return "expansion unit RAID";
  }
}

static const char* LevelOf(uint32_t level) {
  switch (level) {
    case RAID_LEVEL_RAID0:
      return "raid0";
    case RAID_LEVEL_RAID1:
      return "raid1";
    case RAID_LEVEL_RAID5:
      return "raid5";
    case RAID_LEVEL_RAID6:
      return "raid6";
    case RAID_LEVEL_RAID10:
      return "raid10";
    case RAID_LEVEL_LINEAR:
      return "linear";
    case RAID_LEVEL_RAIDQ4:
      return "raidQ4";
    default:
      return "?";
  }
}

/* The background work of a status block, or NULL when none runs. */
static const char* WorkOf(const SpaceStatus* status) {
  /* NULL is the sign by which OrvaExampleWait knows that the work is over, so an unknown action
     must still get a name: it falls to "sync" below. */
  if (status->activity != SPACE_ACTIVITY_BACKGROUND) return NULL;
  switch (status->action) {
    case SPACE_TASK_RAID1_SYNC:
      return "mirror resync";
    case SPACE_TASK_PARITY_SYNC:
      return "parity build";
    case SPACE_TASK_DATA_SCRUBBING:
      return "data scrubbing";
    default:
      return "sync";
  }
}

/* A total of 0 gives 0 instead of a division by zero. The conversion to double comes before the
   multiplication, so large counts do not overflow and fractions survive: 1 of 8 gives 12.5. */
static double PercentOf(const SpaceStatus* status) {
  return status->ullTotal ? (double)status->ullDone * kBar / (double)status->ullTotal : 0;
}

/* A folder that is already there counts as made, so this can run before every creation. mkdir
   makes just the last part of a path, so the parent folders must exist. */
static int MakeSettingFolders(void) {
  for (size_t i = 0; i < sizeof kSettingFolders / sizeof kSettingFolders[0]; ++i) {
    if (mkdir(kSettingFolders[i], kFolderMode) != 0 && errno != EEXIST) {
      return ExampleFail("cannot make the settings folder %s: %s", kSettingFolders[i], strerror(errno));
    }
  }
  return 0;
}

/* Every internal data disk that no space uses. */
static int FreeDisks(OLIBCSzList** ppDisks) {
  ORVADiskInfo* disks = NULL;
  if (DiskInfoEnum(ORVA_DISK_CONTAINER_INTERNAL, &disks) < 0) return ExampleFail("cannot list the disks");
  /* A failure ends the loop but not the function, so the enumerated disks are still freed below.
     Paths pushed before the failure stay in the caller's list, which the caller frees. */
  int result = 0;
  for (const ORVADiskInfo* disk = disks; disk && result == 0; disk = disk->pNext) {
    /* The container alone does not decide: the disk's own port must be internal too. */
    if (disk->port != ORVA_DISK_PORT_INTERNAL) continue;
    /* The in-use question is asked about a list, so each disk gets a list of one. Just the answer
       0 makes the disk free; any other answer leaves it out of the pool. */
    OLIBCSzList* one = NULL;
    if (OLIBCSzListPush(&one, disk->path) < 0) {
      result = ExampleFail("out of memory");
    } else if (ORVASpaceDiskIsInUse(one) == 0 && OLIBCSzListPush(ppDisks, disk->path) < 0) {
      result = ExampleFail("out of memory");
    }
    OLIBCSzListFree(one);
  }
  DiskInfoEnumFree(disks);
  return result;
}

/* Shows the progress of a wait: one line rewritten on a terminal, a line at every tenth elsewhere. */
typedef struct Progress {
  FILE* out;
  int terminal;
  /* The highest tenth printed so far when the output is no terminal. It starts at -1, so that a
     wait beginning at 0 % gets its first line. */
  int shownTenth;
  /* 1 while the terminal's cursor stands on a progress line that has no newline yet. */
  int open;
} Progress;

/* A line can be rewritten in place only on a terminal that the caller named; a console that nobody watches counts as
 * none. */
static int Terminal(FILE* out) {
  /* The order of the tests protects fileno from a null stream. An unset, empty or "dumb" TERM is
     refused because ShowProgress sends an escape sequence to what is accepted here. */
  const char* term = getenv("TERM");
  return out && isatty(fileno(out)) && term && *term && strcmp(term, "dumb") != 0;
}

static void ShowProgress(Progress* progress, const char* work, double percent, uint64_t secondsLeft) {
  if (!progress->out) return;
  /* Stays empty when the time left is 0, so the line then ends after the percentage. */
  char left[64] = "";
  if (secondsLeft) snprintf(left, sizeof left, ", about %llu s left", (unsigned long long)secondsLeft);
  if (progress->terminal) {
    /* The carriage return goes back to the start of the line, and the escape sequence clears to
       its end, so a shorter text leaves nothing of a longer one behind. */
    fprintf(progress->out, "\r    %s %5.1f %%%s\033[K", work, percent, left);
    progress->open = 1;
  } else {
    /* 37.5 % gives tenth 3 and is printed if 3 was not reached before; 39 % gives 3 again and is
       dropped. A percentage that falls back prints nothing until it passes the highest tenth
       shown. */
    const int tenth = (int)(percent / kTenth);
    if (tenth <= progress->shownTenth) return;
    progress->shownTenth = tenth;
    fprintf(progress->out, "    %s %5.1f %%%s\n", work, percent, left);
  }
  /* Without the flush, a terminal line that has no newline could stay in the stream's buffer. */
  fflush(progress->out);
}

/* Called before an error is reported too, so that the message does not continue the progress line.
   Clearing the flag makes a second call harmless. */
static void EndProgress(Progress* progress) {
  if (progress->out && progress->open) fputc('\n', progress->out);
  progress->open = 0;
}

/* A wait that showed progress ends on a full line. */
static void FinishProgress(Progress* progress) {
  /* On a terminal the open line tells that something was shown, elsewhere the tenth does; a wait
     that showed nothing stays silent. If 100 % was already printed as a line, tenth 10 is not
     above the last one and no second line follows. */
  if (progress->shownTenth >= 0 || progress->open) ShowProgress(progress, "done", kBar, 0);
  EndProgress(progress);
}

/* Where the build of a pool in the making is shown; the creation's progress call-back takes no context. */
static _Thread_local FILE* gBuildOut;

/* The creation's progress call-back: before the library waits for the initial build of the arrays, the same wait is
 * done here with its progress shown, so that the library's own wait then ends at once. */
static void ShowBuild(AddDiskProgress* pProgress) {
  /* The call-back is told of other steps as well; these two are the ones with an array build to
     wait for. */
  if (pProgress->step != SPACE_PROGRESS_RAID1_SYNC && pProgress->step != SPACE_PROGRESS_PARITY_SYNC) return;
  const OLIBCSzList* arrays = pProgress->pslDevices;
  if (!arrays) return;
  if (gBuildOut) {
    fputs("  waiting for the initial build of", gBuildOut);
    for (int i = 0; i < arrays->count; ++i) fprintf(gBuildOut, " %s", arrays->items[i]);
    fputc('\n', gBuildOut);
  }
  Progress progress = {gBuildOut, Terminal(gBuildOut), -1, 0};
  for (;;) {
    /* One array that is still busy keeps the wait going. An array whose status cannot be read does
       not count as busy, so it cannot hold the loop forever. */
    int running = 0;
    for (int i = 0; i < arrays->count; ++i) {
      RAIDRebuildStatus status;
      memset(&status, 0, sizeof status);
      if (RAIDRebuildStatusGet(arrays->items[i], &status) == 0 && status.state != RAID_REBUILD_IDLE) running = 1;
    }
    if (!running) break;
    RAIDRebuildStatus sum;
    memset(&sum, 0, sizeof sum);
    /* Without a sum there is nothing to show, so the wait here ends early and leaves the rest to
       the library. */
    if (RAIDRebuildProgressCalculate(arrays, &sum) != 0) break;
    ShowProgress(&progress, "build", sum.ullTotal ? (double)sum.ullDone * kBar / (double)sum.ullTotal : 0,
                 sum.ullSecondsLeft);
    ExampleSleepMs(kPollMs);
  }
  FinishProgress(&progress);
}

/* pCreated may be null. Otherwise its two paths are filled as the pool and then the logical volume
   come into being, so after a failure they tell how far the creation got: a pool path with an
   empty volume space means that the pool was made and the logical volume was not. */
int OrvaExampleCreate(const OrvaExampleCreateArgs* pArgs, OrvaExampleCreated* pCreated, FILE* out) {
  /* Cleared before the first check, so a request refused early also leaves empty paths. */
  if (pCreated) memset(pCreated, 0, sizeof *pCreated);
  if (!pArgs) return ExampleFail("no request");
  const char* volume = pArgs->volumePath ? pArgs->volumePath : kDefaultVolume;
  char fsName[32] = "";
  /* The two calls report differently: the first must answer 1, while for the second any value but
     0 is a failure. Testing the type here means that no pool is made for a file system that could
     not follow. */
  if (ORVAFSTypeInternalSupported(pArgs->fsType) != 1 || ORVAFSGetFSNameById(pArgs->fsType, fsName, sizeof fsName)) {
    return ExampleFail("volumes are made with btrfs, ext4 or ext3, not type %d", pArgs->fsType);
  }
  if (MakeSettingFolders() != 0) return -1;

  OLIBCSzList* disks = NULL;
  int result = 0;
  /* Disks named by the caller are taken as given; the search for free ones runs just for an empty
     request. */
  for (size_t i = 0; i < pArgs->diskCount && result == 0; ++i) {
    if (OLIBCSzListPush(&disks, pArgs->disks[i]) < 0) result = ExampleFail("out of memory");
  }
  if (result == 0 && pArgs->diskCount == 0) result = FreeDisks(&disks);
  if (result == 0 && (!disks || disks->count == 0)) result = ExampleFail("no free internal disk to make a pool of");
  if (result != 0) {
    OLIBCSzListFree(disks);
    return -1;
  }

  SpaceCreateInput pool;
  /* Fields not set below go to the library as zero. */
  memset(&pool, 0, sizeof pool);
  pool.spaceType = SPACE_TYPE_POOL;
  pool.devType = SPACE_DEVICE_JVX;
  pool.redundancy = kRedundancy;
  pool.raidGroupLimit = kRaidGroupLimit;
  pool.pslDisks = disks;
  pool.blWaitSync = pArgs->waitBuild ? 1 : 0;
  pool.pfnProgress = ShowBuild;
  /* Must be set before the creation starts, as ShowBuild reads it from there. The variable is
     thread-local, so the call-back finds the stream when it runs on this same thread. */
  gBuildOut = out;
  char poolPath[ORVA_EXAMPLE_PATH_SIZE] = "";
  ExampleStep(out, "making a hybrid pool on %d disks", disks->count);
  result = ORVASpaceCreate(&pool, poolPath, sizeof poolPath);
  /* Freed whether or not the creation succeeded. The request still points at the list, so it must
     not be used again after this. */
  OLIBCSzListFree(disks);
  if (result != 0) return ExampleFail("making the hybrid pool failed");
  if (pCreated) ExampleCopy(pCreated->poolPath, sizeof pCreated->poolPath, poolPath);

  /* A second request, for a space inside the pool just made: the pool's path ties it to its
     parent, and no disks are named. */
  SpaceCreateInput lv;
  memset(&lv, 0, sizeof lv);
  lv.spaceType = SPACE_TYPE_VOLUME;
  lv.devType = SPACE_DEVICE_JVX;
  lv.ullLvSizeMB = pArgs->sizeMiB;
  lv.raidGroupLimit = kRaidGroupLimit;
  lv.fsType = (uint32_t)pArgs->fsType;
  ExampleCopy(lv.szPoolPath, sizeof lv.szPoolPath, poolPath);
  /* The mount path is given as the space's reference; OrvaExampleDelete looks a volume up by that
     kind of path. */
  ExampleCopy(lv.szReferencePath, sizeof lv.szReferencePath, volume);
  char spacePath[ORVA_EXAMPLE_PATH_SIZE] = "";
  ExampleStep(out, "making the logical volume of %s in %s", volume, poolPath);
  if (ORVASpaceCreate(&lv, spacePath, sizeof spacePath) != 0) {
    return ExampleFail("making the logical volume of %s in %s failed", volume, poolPath);
  }
  if (pCreated) ExampleCopy(pCreated->volumeSpace, sizeof pCreated->volumeSpace, spacePath);

  ExampleStep(out, "loading the layers of %s", spacePath);
  SpaceInfo* space = ExampleSpaceAt(spacePath);
  if (!space) return ExampleFail("the new space %s is not listed", spacePath);
  char top[VSPACE_DEVICE_SIZE] = "";
  result = ORVAVSpaceLoadAll(space, NULL, top, sizeof top);
  ORVASpaceInfoFree(space);
  if (result != 0) return ExampleFail("loading the layers of %s failed", spacePath);

  ExampleStep(out, "making the %s file system on %s and mounting it at %s", fsName, spacePath, volume);
  /* The space is listed afresh, so the file system is made from a record read after the layers
     were loaded. */
  space = ExampleSpaceAt(spacePath);
  if (!space) return ExampleFail("the new space %s is not listed", spacePath);
  result = ORVAVolumeCreate(space, pArgs->fsType);
  ORVASpaceInfoFree(space);
  if (result != 0) return ExampleFail("making the %s volume %s on %s failed", fsName, volume, spacePath);

  return 0;
}

/* Polls the space until it has no background work left. A timeout of 0 means no limit; otherwise
   the limit is tested once per round, so the wait can run over it by about one poll. */
int OrvaExampleWait(const char* szSpacePath, unsigned timeoutSeconds, FILE* out) {
  if (!szSpacePath) return ExampleFail("no space to wait for");
  Progress progress = {out, Terminal(out), -1, 0};
  const double end = ExampleSeconds() + timeoutSeconds;
  for (;;) {
    OLIBCErrSetEx(0, "", 0);
    /* Each round needs a new record, as the status in an old one does not move. */
    SpaceInfo* space = ExampleSpaceAt(szSpacePath);
    if (!space) {
      EndProgress(&progress);
      return ExampleFail("the space %s is not listed", szSpacePath);
    }
    /* Work points to a string constant and the numbers are copies, so they outlive the record
       freed below. */
    const char* work = WorkOf(&space->status);
    const double percent = PercentOf(&space->status);
    const uint64_t left = space->status.ullSecondsLeft;
    /* Tested before the missing work is taken as the end; otherwise a crashed space with no work
       running would pass for a finished one. */
    const int crashed = ORVASpaceIsCrashed(space);
    ORVASpaceInfoFree(space);
    if (crashed) {
      EndProgress(&progress);
      return ExampleFail("the space %s crashed while it was built", szSpacePath);
    }
    if (!work) break;
    ShowProgress(&progress, work, percent, left);
    if (timeoutSeconds && ExampleSeconds() > end) {
      EndProgress(&progress);
      return ExampleFail("the %s of %s did not end within %u s", work, szSpacePath, timeoutSeconds);
    }
    ExampleSleepMs(kPollMs);
  }
  FinishProgress(&progress);
  return 0;
}

static void ListArrays(const SpaceInfo* space, FILE* out) {
  for (const RAIDList* node = space->pRaidList; node; node = node->pNext) {
    const RAIDInfo* array = node->pInfo;
    if (!array) continue;
    char size[32];
    fprintf(out, "      %-10s %-7s %9s  ", array->szPath, LevelOf(array->level),
            Size(array->ullArraySize, size, sizeof size));
    for (const RAIDDisk* member = array->pDisks; member; member = member->pNext) {
      /* "/dev/" has 5 characters, so "/dev/sda3" is printed from its sixth on, as "sda3". */
      const size_t prefix = strlen(kDevPrefix);
      fprintf(out, " %s", member->szPath + (strncmp(member->szPath, kDevPrefix, prefix) == 0 ? prefix : 0));
    }
    RAIDRebuildStatus rebuild = array->rebuild;
    /* The total is tested too, as it is the divisor of the percentage. */
    if (rebuild.state != RAID_REBUILD_IDLE && rebuild.ullTotal) {
      fprintf(out, "   sync %.1f %%", (double)rebuild.ullDone * kBar / (double)rebuild.ullTotal);
    }
    fputc('\n', out);
  }
}

static void ListSpace(const SpaceInfo* space, FILE* out) {
  char size[32];
  /* The question mark is what gets printed if the summary call writes nothing. */
  char state[SPACE_SUMMARY_STATUS_SIZE] = "?";
  ORVASpaceSummaryStatusGet(space, state, sizeof state);
  fprintf(out, "  %-20s %-7s %-12s %9s  %s", space->szPath, KindOf(space->type), BuildOf(space->deviceType),
          Size(space->ullSize, size, sizeof size), state);
  if (space->type == SPACE_TYPE_VOLUME || space->type == SPACE_TYPE_LUN) fprintf(out, "  %s", space->szReference);
  /* A space that is its own parent, or has none, stands at the top and gets no "in". The same test
     decides below whether its arrays are listed. */
  if (strcmp(space->szParent, space->szPath) != 0 && space->szParent[0]) fprintf(out, " in %s", space->szParent);
  const char* work = WorkOf(&space->status);
  if (work) fprintf(out, "  (%s %.1f %%)", work, PercentOf(&space->status));
  fputc('\n', out);
  /* The arrays of a pool are shown once, under the pool. */
  if (strcmp(space->szParent, space->szPath) == 0 || !space->szParent[0]) ListArrays(space, out);
}

static void ListVolume(const VolumeInfo* volume, FILE* out) {
  char fsName[32] = "?";
  ORVAFSGetFSNameById(volume->fsType, fsName, sizeof fsName);
  fprintf(out, "  %-12s %-22s", volume->szMountPath, volume->szDevName);
  if (!volume->blMounted) {
    fprintf(out, " not mounted\n");
    return;
  }
  FSInfo* fs = NULL;
  /* A mounted volume whose use cannot be read still gets its line, with the name derived from its
     type; one such volume does not end the listing. */
  if (FSInfoGet(volume->szMountPath, &fs) != 1 || !fs) {
    fprintf(out, " %-6s mounted\n", fsName);
    return;
  }
  char used[32];
  char total[32];
  /* Used space is what is not free: with 100 GiB in total and 25 GiB free the line says 75.0 GiB
     and 75 %. */
  const uint64_t usedBytes = fs->ullTotalBytes - fs->ullFreeBytes;
  fprintf(out, " %-6s %-10s used %s of %s (%.0f %%)%s\n", fs->szTypeName, fs->readWrite ? "read-write" : "read-only",
          Size(usedBytes, used, sizeof used), Size(fs->ullTotalBytes, total, sizeof total),
          fs->ullTotalBytes ? (double)usedBytes * kBar / (double)fs->ullTotalBytes : 0.0,
          fs->state == ORVA_FS_STATE_ERROR ? "  needs attention" : "");
  FSInfoFree(fs);
}

int OrvaExampleList(FILE* out) {
  if (!out) return ExampleFail("no stream to list to");
  OLIBCErrSetEx(0, "", 0);
  SpaceInfo* spaces = NULL;
  const int count = ORVASpaceInfoEnum(SPACE_TYPES_ALL, &spaces);
  if (count < 0) return ExampleFail("listing the spaces failed");
  fprintf(out, "Spaces (%d)\n", count);
  for (const SpaceInfo* space = spaces; space; space = space->pNext) ListSpace(space, out);
  ORVASpaceInfoFree(spaces);

  /* The volume enumeration returns NULL both for no volumes and for a failure, and the error code
     tells them apart. It must therefore be cleared here, or a leftover error would turn an empty
     list into a failure. */
  OLIBCErrSetEx(0, "", 0);
  VolumeInfo* volumes = ORVAMountVolInfoEnum(0, VOLUME_INFO_ENUM_ALL);
  if (!volumes && OLIBCErrGet() != 0) return ExampleFail("listing the volumes failed");
  fprintf(out, "Volumes\n");
  if (!volumes) fprintf(out, "  none\n");
  for (const VolumeInfo* volume = volumes; volume; volume = volume->pNext) ListVolume(volume, out);
  ORVAMountVolInfoFree(volumes);
  return 0;
}

/* The arrays found on the disks: an md path, its UUID and the members that carry it. */
typedef struct FoundArray {
  char md[64];
  char uuid[64];
  /* Pointers into the partition table of Found, which must stay in place as long as the arrays are
     used. */
  const char* members[kMaxMembers];
  int memberCount;
} FoundArray;

typedef struct Found {
  FoundArray arrays[kMaxArrays];
  int count;
  /* The slot at partitionCount is the scratch space for the next candidate; the slots before it
     belong to accepted members. */
  char partitions[kMaxArrays * kMaxMembers][32];
  int partitionCount;
} Found;

/* Groups members by UUID: two partitions with the same UUID end up in one entry. The md path comes
   from the first member met, and later ones do not change it. NULL means that the UUID is new and
   the table is full. */
static FoundArray* ArrayOf(Found* found, const RAIDSB* sb) {
  for (int i = 0; i < found->count; ++i) {
    if (strcmp(found->arrays[i].uuid, sb->szUUID) == 0) return &found->arrays[i];
  }
  if (found->count == kMaxArrays) return NULL;
  FoundArray* array = &found->arrays[found->count++];
  ExampleCopy(array->md, sizeof array->md, sb->szMdPath);
  ExampleCopy(array->uuid, sizeof array->uuid, sb->szUUID);
  return array;
}

/* Reads the md superblock of every data partition of every data disk. */
static int FindArrays(Found* found) {
  ORVADiskInfo* disks = NULL;
  if (DiskInfoEnum(ORVA_DISK_CONTAINER_ALL_DATA, &disks) < 0) return ExampleFail("cannot list the disks");
  for (const ORVADiskInfo* disk = disks; disk; disk = disk->pNext) {
    for (int number = kFirstDataPartition; number <= kLastDataPartition; ++number) {
      if (found->partitionCount == kMaxArrays * kMaxMembers) break;
      /* The path is written straight into the next free slot. A candidate dropped by one of the
         tests below leaves the count alone, so the next one overwrites it. */
      char* partition = found->partitions[found->partitionCount];
      if (ORVADiskDevicePartitionPathGet(disk->name, number, partition, sizeof found->partitions[0]) != 0) continue;
      if (access(partition, F_OK) != 0) continue;
      RAIDSB sb;
      memset(&sb, 0, sizeof sb);
      /* Both strings are needed: the UUID to group the members and the md path to name the array
         that is assembled. */
      if (RAIDSBGet(partition, &sb) != 1 || !sb.szUUID[0] || !sb.szMdPath[0]) continue;
      FoundArray* array = ArrayOf(found, &sb);
      if (!array || array->memberCount == kMaxMembers) continue;
      array->members[array->memberCount++] = partition;
      ++found->partitionCount;
    }
  }
  DiskInfoEnumFree(disks);
  return 0;
}

static int AssembleArrays(FILE* out) {
  /* Static, because the partition names alone take 64 * 64 * 32 = 131072 bytes, much for a stack.
     Calls share this table, so it is cleared first and two threads must not be in here at once. */
  static Found found;
  memset(&found, 0, sizeof found);
  if (FindArrays(&found) != 0) return -1;
  for (int i = 0; i < found.count; ++i) {
    const FoundArray* array = &found.arrays[i];
    /* An array that already runs is passed over, so start-up can be repeated after it stopped
       halfway. */
    if (RAIDIsDetected(array->md) == 1) continue;
    ExampleStep(out, "assembling %s from %d members", array->md, array->memberCount);
    OLIBCSzList* members = NULL;
    for (int m = 0; m < array->memberCount; ++m) {
      if (OLIBCSzListPush(&members, array->members[m]) < 0) {
        OLIBCSzListFree(members);
        return ExampleFail("out of memory");
      }
    }
    RAIDAssembleArgs args;
    memset(&args, 0, sizeof args);
    /* The arguments borrow the strings and the member list, so the list is freed after the call
       and not before. */
    args.szMdPath = array->md;
    args.szUUID = array->uuid;
    args.pMembers = members;
    const int code = RAIDAssemble(&args);
    OLIBCSzListFree(members);
    if (code != 0) return ExampleFail("assembling %s failed (%d)", array->md, code);
  }
  return 0;
}

/* Needs the volume groups active. The first space that fails ends the loop, and the list is still
   freed. */
static int LoadLayers(FILE* out) {
  SpaceInfo* spaces = NULL;
  if (ORVASpaceInfoEnum(SPACE_TYPES_VOLUME_LUN, &spaces) < 0) return ExampleFail("listing the spaces failed");
  int result = 0;
  for (SpaceInfo* space = spaces; space && result == 0; space = space->pNext) {
    ExampleStep(out, "loading the layers of %s", space->szPath);
    char top[VSPACE_DEVICE_SIZE] = "";
    if (ORVAVSpaceLoadAll(space, NULL, top, sizeof top) != 0) {
      result = ExampleFail("loading the layers of %s failed", space->szPath);
    }
  }
  ORVASpaceInfoFree(spaces);
  return result;
}

static int CheckVolumes(int checkAll, FILE* out) {
  SpaceInfo* spaces = NULL;
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME, &spaces) < 0) return ExampleFail("listing the spaces failed");
  int result = 0;
  for (SpaceInfo* space = spaces; space && result == 0; space = space->pNext) {
    const char* device = DeviceOf(space);
    const int type = ORVAFSTypeGetFromDisk(device);
    const int ext = type == ORVA_FS_EXT3 || type == ORVA_FS_EXT4;
    /* A volume marked for a check is checked whatever its type; checkAll adds the unmarked ones,
       but of ext3 and ext4 alone. */
    if (!(ORVAFsIsVolumeNeedFsck(device) == 1 || (checkAll && ext))) continue;
    ExampleStep(out, "checking the file system of %s on %s", space->szReference, device);
    /* A negative verdict means that the check did not run and 2 that errors remain: either ends
       start-up before anything is mounted. 1 means repaired, and start-up goes on. */
    const int verdict = ORVAFSCheck(device);
    if (verdict < 0 || verdict == 2) {
      result = ExampleFail("the file system of %s on %s %s", space->szReference, device,
                           verdict < 0 ? "could not be checked" : "has errors that were not fixed");
    } else if (out) {
      fprintf(out, "    %s\n", verdict == 1 ? "errors found and repaired" : "clean");
    }
  }
  ORVASpaceInfoFree(spaces);
  return result;
}

int OrvaExampleStartup(int checkAll, FILE* out) {
  ExampleStep(out, "assembling the data arrays from the disks");
  if (AssembleArrays(out) != 0) return -1;
  ExampleStep(out, "activating the volume groups");
  if (LVMVgActivate(NULL) != 0) return ExampleFail("activating the volume groups failed");
  ExampleStep(out, "writing the space map");
  /* Written once the arrays and groups are up and before LoadLayers enumerates the spaces. */
  if (ORVASpaceMapFileDump() < 0) return ExampleFail("writing the space map failed");
  if (LoadLayers(out) != 0) return -1;
  if (CheckVolumes(checkAll, out) != 0) return -1;
  ExampleStep(out, "mounting every volume");
  if (ORVAVolumeMountAll() != 0) return ExampleFail("mounting the volumes failed");
  return 0;
}

int OrvaExampleShutdown(FILE* out) {
  /* The arrays are read before anything stops, while the spaces still list them. */
  char arrays[kMaxArrays][sizeof(((RAIDInfo*)0)->szPath)];
  int count = 0;
  SpaceInfo* spaces = NULL;
  OLIBCErrSetEx(0, "", 0);
  if (ORVASpaceInfoEnum(SPACE_TYPES_ALL, &spaces) < 0) return ExampleFail("listing the spaces failed");
  for (const SpaceInfo* space = spaces; space; space = space->pNext) {
    for (const RAIDList* node = space->pRaidList; node; node = node->pNext) {
      if (!node->pInfo || count == kMaxArrays) continue;
      /* An array can be listed under a pool and again under a space in it. It is kept once, as a
         second stop would meet an array that is already down and could end the shutdown with an
         error. */
      int seen = 0;
      for (int i = 0; i < count && !seen; ++i) seen = strcmp(arrays[i], node->pInfo->szPath) == 0;
      if (!seen) ExampleCopy(arrays[count++], sizeof arrays[0], node->pInfo->szPath);
    }
  }
  ORVASpaceInfoFree(spaces);

  ExampleStep(out, "unmounting every volume");
  /* Mounted file systems keep the logical volumes busy, and active volume groups keep the arrays
     busy, so each layer has to go before the one beneath it. */
  if (ORVAVolumeUnmountAll() != 0) return ExampleFail("unmounting the volumes failed");
  ExampleStep(out, "deactivating the volume groups");
  if (LVMPoweroff() != 0) return ExampleFail("deactivating the volume groups failed");
  for (int i = 0; i < count; ++i) {
    ExampleStep(out, "stopping %s", arrays[i]);
    if (RAIDStop(arrays[i]) != 0) return ExampleFail("stopping %s failed", arrays[i]);
  }
  return 0;
}

/* The number of volumes and LUNs left in a pool; -1 when they cannot be listed. */
static int ChildrenOf(const char* pool) {
  SpaceInfo* children = NULL;
  const int count = ExampleChildrenOf(pool, &children);
  ORVASpaceInfoFree(children);
  return count;
}

int OrvaExampleDelete(const char* szVolumePath, FILE* out) {
  if (!szVolumePath) return ExampleFail("no volume to delete");
  OLIBCErrSetEx(0, "", 0);
  SpaceFilter filter;
  memset(&filter, 0, sizeof filter);
  /* The filter keeps a pointer to this variable, so it must live until the filter call has
     returned. */
  const uint32_t volumes = SPACE_TYPE_VOLUME;
  filter.szReference = szVolumePath;
  filter.pTypeMask = &volumes;
  SpaceInfo* space = NULL;
  /* Below 1 covers both a failed search and one that found nothing. */
  if (ORVASpaceInfoFilter(&filter, &space) < 1 || !space) {
    ORVASpaceInfoFree(space);
    return ExampleFail("no volume space of %s is listed", szVolumePath);
  }
  /* The record is freed before the deletion begins, so the three strings used later are copied,
     the device among them because DeviceOf points into the record. */
  char path[sizeof space->szPath];
  char parent[sizeof space->szParent];
  char device[sizeof space->szTopDev];
  ExampleCopy(path, sizeof path, space->szPath);
  ExampleCopy(parent, sizeof parent, space->szParent);
  ExampleCopy(device, sizeof device, DeviceOf(space));
  ORVASpaceInfoFree(space);

  /* A volume that is not mounted skips this step and can be deleted all the same. */
  if (ORVAFSHasMountPoint(szVolumePath) == 1) {
    ExampleStep(out, "unmounting %s", szVolumePath);
    if (VolumeUnmount(szVolumePath) != 0) return ExampleFail("unmounting %s failed", szVolumePath);
  }
  ExampleStep(out, "removing the settings and the volume id of %s", szVolumePath);
  /* The settings and the volume id are both released by device, so this comes before the space
     that provides the device is deleted. */
  if (ORVAVolumeConfRemove(device, NULL) != 0) return ExampleFail("removing the settings of %s failed", szVolumePath);
  if (ORVAStgCoreResourceReleaseVolume(szVolumePath, device) != 0) {
    return ExampleFail("releasing the volume id of %s failed", szVolumePath);
  }
  ExampleStep(out, "deleting the space %s", path);
  if (ORVASpaceDelete(path) != 0) return ExampleFail("deleting the space %s failed", path);

  /* A space without a parent, or one that is its own parent, has no pool to look after. */
  if (!parent[0] || strcmp(parent, path) == 0) return 0;
  OLIBCErrSetEx(0, "", 0);
  const int left = ChildrenOf(parent);
  /* A failed listing must not be read as an empty pool, since the pool is deleted when the count
     is 0. With two volumes in a pool, deleting the first leaves 1 and keeps the pool; deleting the
     second leaves 0 and removes it. */
  if (left < 0) return ExampleFail("listing what is left in the pool %s failed", parent);
  if (left > 0) return 0;
  ExampleStep(out, "deleting the pool %s, now empty", parent);
  if (ORVASpaceDelete(parent) != 0) return ExampleFail("deleting the pool %s failed", parent);
  return 0;
}
