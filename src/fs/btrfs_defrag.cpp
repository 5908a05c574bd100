// Defragmentation of a volume's shares by two background processes: a worker, which runs the tool over each share in
// turn and reports the end, and a counter, which counts the files to do. Both are found again through their pid
// files, which the starter writes before either begins.
#include "fs/btrfs_defrag.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/notify.h>
#include <orva/platform/process.h>
#include <orva/platform/share.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/space_names.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "fs/btrfs_job_files.h"
#include "util/sz_list.h"

const char* const gszDefragBlackList[] = {"@HarborKeeper", nullptr};

namespace orva::btrfs {
namespace {

constexpr const char* kDefraggedKey = "total_defragged_files";
constexpr const char* kTotalKey = "total_files";
constexpr const char* kDoneTag = "StgMgrFsDefragDone";
constexpr const char* kNoSpaceTag = "StgMgrFsDefragFailNoSpace";
constexpr const char* kVolumeNameKey = "%VOLUME_NAME%";
constexpr const char* kEndOfPairs = nullptr;
constexpr const char* kNoSpaceText = "Insufficient free space on the volume.";
constexpr const char* kUuidFailure = "Fail to get uuid of";
constexpr std::size_t kVolumeNameRoom = 128;
// The count is written each time the files counted since the last write hold this many bytes.
constexpr uint64_t kBytesPerWrite = 100ULL * 1024 * 1024;
constexpr int kWalkDescriptors = 64;
// A walk stays on the share's file system and never follows a link.
constexpr int kWalkFlags = FTW_PHYS | FTW_MOUNT;
constexpr int kWalkGoOn = 0;
// Process ids at or below this are never signalled: 0 and -1 would name groups, 1 is init.
constexpr int64_t kLowestSignalled = 1;
constexpr int kEnded = 0;
// How long an ending waits for the processes it signalled, so that none of them writes a file after it was removed.
constexpr std::chrono::milliseconds kEndWait{5000};
constexpr const char* kProcesses = "/proc";
// Of the fields after the command name in "/proc/<pid>/stat": the state, the parent and the process group.
constexpr std::size_t kGroupField = 2;

struct DefragFiles {
  std::string progress;
  std::string total;
  std::string workerPid;
  std::string counterPid;
  explicit DefragFiles(const std::string& uuid)
      : progress(JobFile(kDefragProgressFile, uuid)),
        total(JobFile(kDefragTotalFile, uuid)),
        workerPid(JobFile(kDefragWorkerPidFile, uuid)),
        counterPid(JobFile(kDefragCounterPidFile, uuid)) {}
};

void RecordPid(const std::string& pidFile, pid_t pid) {
  if (OLIBCFileSetKeyValue(pidFile.c_str(), kPidKey, std::to_string(pid).c_str(), nullptr) != 1) {
    LOG(LOG_ERR, "Fail to record pid %s", pidFile.c_str());
  }
}

// The process id that a pid file names, when it names one that may be signalled; nothing, and silently when there
// is no file.
std::optional<pid_t> PidIn(const std::string& pidFile) {
  const auto value = KeyOf(pidFile, kPidKey);
  const auto pid = value ? ParseInt(*value) : std::nullopt;
  if (pid && *pid > kLowestSignalled && *pid <= INT_MAX) return static_cast<pid_t>(*pid);
  if (Exists(pidFile)) LOG(LOG_ERR, "Fail to get pid of defrag process");
  return std::nullopt;
}

// The process group of a process, from the fields after the last ")" of its stat line.
std::optional<pid_t> GroupOf(const std::string& pid) {
  const auto stat = ReadFile(PathIn(PathIn(kProcesses, pid), "stat"));
  if (!stat) return std::nullopt;
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const std::vector<std::string> fields = Fields(std::string_view(*stat).substr(close + 1));
  if (fields.size() <= kGroupField) return std::nullopt;
  const auto group = ParseInt(fields[kGroupField]);
  if (!group) return std::nullopt;
  return static_cast<pid_t>(*group);
}

// The processes that a signal to the group, or to the process alone, reached.
std::vector<pid_t> SignalledProcesses(pid_t pid, bool group) {
  if (!group) return {pid};
  std::vector<pid_t> members;
  for (const std::string& entry : EntriesOf(kProcesses)) {
    const auto number = ParseInt(entry);
    if (number && GroupOf(entry) == pid) members.push_back(static_cast<pid_t>(*number));
  }
  return members;
}

// Waits until each process has ended (one that has ended but was not yet reaped counts as ended), up to the limit.
void AwaitEnd(const std::vector<pid_t>& pids) {
  const auto deadline = std::chrono::steady_clock::now() + kEndWait;
  for (const pid_t pid : pids) {
    // Through the system call: the C library of the target declares its wrapper without C linkage.
    const Fd watched(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!watched) continue;  // gone already
    pollfd ended{watched.Get(), POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (RetryOnInterrupt([&] { return ::poll(&ended, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))); }) !=
        1) {
      LOG(LOG_WARNING, "Process %d has not ended yet", pid);
    }
  }
}

// Forks a child that the parent records first: the child goes on only once the parent has run the step, so that
// whatever the step writes exists before the child can do, or end, anything. Answers the pid in the parent, 0 in the
// child, or -1. A child in a group of its own leads it from the moment the parent has it.
pid_t ForkRecorded(bool ownGroup, const std::function<void(pid_t)>& record) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return FAIL("Failed to make a pipe: %m");
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);
  const pid_t pid = OLIBCProcForkEx(OLIBC_FORK_RESET_SIGNALS);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (ownGroup) ::setpgid(0, 0);
    writeEnd.Close();
    char ignored = 0;
    // The end of the pipe comes when the parent has recorded the child, or has gone.
    RetryOnInterrupt([&] { return ::read(readEnd.Get(), &ignored, 1); });
    return 0;
  }
  if (ownGroup && ::setpgid(pid, pid) != 0 && errno != EACCES) LOG(LOG_WARNING, "Failed to set group of %d: %m", pid);
  record(pid);
  return pid;
}

// Runs a step of a child; false when it ran out of memory (logged).
bool Ran(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    LOG(LOG_ERR, "Out of memory");
    return false;
  }
}

void FSDefragTotalFilesRecord(const std::string& totalFile, uint64_t files) {
  if (OLIBCFileSetKeyValue(totalFile.c_str(), kTotalKey, std::to_string(files).c_str(), nullptr) != 1) {
    LOG(LOG_ERR, "Fail to record total file %s count %llu...", totalFile.c_str(),
        static_cast<unsigned long long>(files));
  }
}

// What the walk's call-back, which has no context of its own, counts into: set for the one walk of the counter.
struct CounterState {
  FileTally tally;
  const std::string* totalFile = nullptr;
};
CounterState* gCounter = nullptr;

int FSDefragFileCountCB(const char*, const struct stat* entry, int type, struct FTW*) {
  if (!gCounter || type != FTW_F || !entry || !S_ISREG(entry->st_mode)) return kWalkGoOn;
  if (CountFile(gCounter->tally, static_cast<uint64_t>(entry->st_size))) {
    FSDefragTotalFilesRecord(*gCounter->totalFile, gCounter->tally.files);
  }
  return kWalkGoOn;
}

// The counter's end: its own pid file goes, so that no later cancel signals a stranger that has come to bear its
// number; a file that names another process (a later start's) is left to it.
void RemoveOwnPidFile(const std::string& pidFile) {
  if (PidIn(pidFile) == ::getpid()) RemoveFile(pidFile);
}

// The worker's end whatever the outcome: the counter ended, and the pid and progress files of the volume removed.
void ClearDefrag(const DefragFiles& files) {
  FSDefragProcessKill(files.counterPid, false);
  for (const std::string* file : {&files.workerPid, &files.progress, &files.total}) RemoveFile(*file);
}

void SeedProgress(const DefragFiles& files) {
  for (const auto& [key, value] : {std::pair{kDefraggedKey, "0"}, std::pair{kStatusKey, kStatusRunning}}) {
    if (OLIBCFileSetKeyValue(files.progress.c_str(), key, value, nullptr) != 1) LOG(LOG_ERR, "Fail to initial status");
  }
}

void Notify(const std::string& volumePath, DefragOutcome outcome) {
  const std::string displayName = DisplayNameOf(volumePath.c_str());
  std::array<char, kVolumeNameRoom> name{};
  const char* volumeName = ORVASpaceL10nVolumeNameGetByPath(volumePath.c_str(), name.data(), name.size()) == 0
                               ? name.data()
                               : displayName.c_str();
  if (outcome == DefragOutcome::kNoSpace) {
    ORVASpaceL10nSendNotification(kNoSpaceTag, kVolumeNameKey, volumeName, kEndOfPairs);
    WriteEvent(ORVA_LOG_ERROR, BTRFS_EVENT_DEFRAG_NO_SPACE, displayName, kNoSpaceText);
  } else {
    ORVASpaceL10nSendNotification(kDoneTag, kVolumeNameKey, volumeName, kEndOfPairs);
    WriteEvent(ORVA_LOG_INFO, BTRFS_EVENT_DEFRAG_ENDED, displayName);
  }
}

void RunWorker(const std::string& volumePath, const std::vector<std::string>& shares, const std::string& uuid) {
  WriteEvent(ORVA_LOG_INFO, BTRFS_EVENT_DEFRAG_BEGINS, DisplayNameOf(volumePath.c_str()));
  SeedProgress(DefragFiles(uuid));
  std::this_thread::sleep_for(kDefragStartDelay);
  DefragEnd(volumePath, uuid, DefragShares(volumePath, shares), shares.empty());
}

}  // namespace

void EndChild(const std::function<void()>& body, const std::function<void()>& ending) {
  if (!Ran(body)) Ran(ending);
  _exit(kEnded);
}

bool CountFile(FileTally& tally, uint64_t bytes) {
  ++tally.files;
  tally.bytesSinceWritten += bytes;
  if (tally.bytesSinceWritten < kBytesPerWrite) return false;
  tally.bytesSinceWritten = 0;
  return true;
}

DefragOutcome DefragShares(const std::string& volumePath, const std::vector<std::string>& shares) {
  for (const std::string& share : shares) {
    const std::string folder = PathIn(volumePath, share);
    // Only this run's code tells a full volume, not one that an earlier failure left in the slot.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    if (BtrfsDefragWithBlackList(folder.c_str(), gszDefragBlackList) == 0) continue;
    LOG(LOG_ERR, "Fail to start btrfs defrag on [%s]..." ERRSLOT_FMT, folder.c_str(), ERRSLOT);
    if (OLIBCErrGet() == OLIBC_ERR_NO_SPACE_LEFT) return DefragOutcome::kNoSpace;
  }
  return DefragOutcome::kAllTried;
}

void DefragEnd(const std::string& volumePath, const std::string& uuid, DefragOutcome outcome, bool noShares) {
  const DefragFiles files(uuid);
  const auto status = KeyOf(files.progress, kStatusKey);
  if (!status) LOG(LOG_ERR, "Fail to get btrfs defrag status of %s'...", volumePath.c_str());
  if ((status && *status == kStatusFinished) || noShares) Notify(volumePath, outcome);
  ClearDefrag(files);
}

int FSDefragChildRun(const std::string& volumePath, const std::vector<std::string>& shares, const std::string& uuid) {
  // Named before the fork, so that the child's end needs no memory to find its files.
  const DefragFiles files(uuid);
  const pid_t pid = ForkRecorded(true, [&](pid_t child) { RecordPid(files.workerPid, child); });
  if (pid < 0) return FAIL("Fail to fork a process to defrag");
  if (pid == 0) EndChild([&] { RunWorker(volumePath, shares, uuid); }, [&] { ClearDefrag(files); });
  return 0;
}

void CountFiles(const std::string& volumePath, const std::vector<std::string>& shares, const std::string& uuid) {
  const DefragFiles files(uuid);
  CounterState state{.totalFile = &files.total};
  gCounter = &state;
  FSDefragTotalFilesRecord(files.total, 0);
  for (const std::string& share : shares) {
    ::nftw(PathIn(volumePath, share).c_str(), FSDefragFileCountCB, kWalkDescriptors, kWalkFlags);
  }
  gCounter = nullptr;
  RemoveOwnPidFile(files.counterPid);
}

void FSDefragProcessKill(const std::string& pidFile, bool group) {
  if (const auto pid = PidIn(pidFile)) {
    const bool toGroup = group && ::kill(-*pid, SIGTERM) == 0;
    if (toGroup || ::kill(*pid, SIGTERM) == 0) {
      AwaitEnd(SignalledProcesses(*pid, toGroup));
    } else if (errno != ESRCH) {
      LOG(LOG_ERR, "Failed to end process %d: %m", *pid);
    }
  }
  RemoveFile(pidFile);
}

}  // namespace orva::btrfs

using namespace orva::btrfs;

int ORVAFSDoDefrag(const char* szVolumePath) try {
  if (!IsBtrfsVolume(szVolumePath)) return -1;
  orva::Owned<OLIBCSzList> shares(OLIBCSzListAlloc(0));
  if (!shares) return FAIL("Fail to OLIBCSzListAlloc...");
  if (ORVAShareEnumByMntPathAndEnumType(szVolumePath, ORVA_SHARE_ENUM_ALL, shares.get()) < 0) {
    return FAIL("Fail to get share in volume %s", szVolumePath);
  }
  const auto uuid = VolumeUuid(szVolumePath);
  if (!uuid) return FAIL("%s %s", kUuidFailure, szVolumePath);

  const std::string volumePath(szVolumePath);
  const std::vector<std::string> names = orva::ItemsOf(shares.get());
  if (FSDefragChildRun(volumePath, names, *uuid) < 0) return -1;

  const DefragFiles files(*uuid);
  const pid_t counter = ForkRecorded(false, [&](pid_t child) { RecordPid(files.counterPid, child); });
  if (counter < 0) {
    LOG(LOG_ERR, "Fail to fork a process to count number of files");
  } else if (counter == 0) {
    EndChild([&] { CountFiles(volumePath, names, *uuid); }, [&] { RemoveOwnPidFile(files.counterPid); });
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFSDefragStatus(const char* szVolumePath, uint64_t* pullDefragged, uint64_t* pullTotal) try {
  if (!szVolumePath || !pullDefragged || !pullTotal) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto uuid = JobUuid(szVolumePath, kUuidFailure);
  if (!uuid) return -1;

  const DefragFiles files(*uuid);
  *pullDefragged = 0;
  *pullTotal = 0;
  if (!orva::Exists(files.progress) || !orva::Exists(files.total)) return 0;
  const auto defragged = CountOf(files.progress, kDefraggedKey);
  const auto total = CountOf(files.total, kTotalKey);
  const auto status = KeyOf(files.progress, kStatusKey);
  if (!defragged || !total || !status) return FAIL("Fail to get btrfs defrag status of %s...", szVolumePath);
  *pullDefragged = *defragged;
  *pullTotal = std::max(*total, *defragged);
  const int state = JobStateOf(*status);
  if (state < 0) return FAIL("Unknown btrfs defrag status '%s' of %s", status->c_str(), szVolumePath);
  return state;
}
CATCH_NO_MEMORY(-1)

int ORVAFSCancelDefrag(const char* szVolumePath) try {
  const auto uuid = JobUuid(szVolumePath, kUuidFailure);
  if (!uuid) return -1;
  const DefragFiles files(*uuid);
  FSDefragProcessKill(files.workerPid, true);
  FSDefragProcessKill(files.counterPid, false);
  RemoveFile(files.progress);
  RemoveFile(files.total);
  WriteEvent(ORVA_LOG_INFO, BTRFS_EVENT_DEFRAG_CANCELLED, DisplayNameOf(szVolumePath));
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFSDoRangeDefrag(void) { return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Range defragmentation is not supported"); }
