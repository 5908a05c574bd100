/*
 * Runs stock btrfs as a child process and copies the kernel's scrub count into the progress file
 * about once a second while the child lives. When the child ends, its exit code and the status
 * then on record together decide the final keys and the code returned. A scrub and a cancel are
 * separate calls that meet in two files: the cancel marks the progress file and the ending scrub
 * reads that mark, each while it holds the lock file of the same fsid. Losing that order would
 * make a cancelled scrub look like a failed one.
 */
#include "scrub_job.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <orva/platform/files.h>
#include <orva/platform/locks.h>

#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "process/spawn.h"

namespace orva::platform::scrub {

namespace {

constexpr std::string_view kProgressPrefix = "/tmp/.btrfs_scrub.progress.";
// Beside the progress file: held by a cancel while it asks, and by an ended scrub while it decides.
constexpr std::string_view kLockPrefix = "/tmp/.btrfs_scrub.lock.";
constexpr const char* kScrubbedKey = "total_scrubbed_bytes";
constexpr const char* kStatusKey = "status";
constexpr const char* kResumeFromKey = "resume_from_bytes";
// How often the kernel's count is copied into the progress file while the scrub runs.
constexpr int kProgressPeriodMs = 1000;
constexpr size_t kValueRoom = 64;
constexpr int kExclusive = 1;

// Every return other than 1 comes back as an empty string, so callers see no difference between a
// failed lookup and an empty value.
std::string Value(const std::string& file, const char* key) {
  char value[kValueRoom] = "";
  return OLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) == 1 ? value : "";
}

// A failed write is told but not returned: the scrub's exit code does not depend on the progress
// file being writable.
void Set(const std::string& file, const char* key, std::string_view value) {
  if (OLIBCFileSetKeyValue(file.c_str(), key, std::string(value).c_str(), nullptr) != 1) {
    fprintf(stderr, "btrfs-scrub: cannot write %s of %s\n", key, file.c_str());
  }
}

// Taken for a scope; a lock that cannot be had is said and the work goes on without it.
class ScrubLock {
 public:
  explicit ScrubLock(std::string_view fsid)
      : fd_(OLIBCFileLockByFile((std::string(kLockPrefix) + std::string(fsid)).c_str(), kExclusive)) {
    if (fd_ < 0) fprintf(stderr, "btrfs-scrub: cannot lock the scrub of %.*s\n", int(fsid.size()), fsid.data());
  }
  // A copy would unlock the same descriptor a second time.
  ScrubLock(const ScrubLock&) = delete;
  ScrubLock& operator=(const ScrubLock&) = delete;
  ~ScrubLock() {
    if (fd_ >= 0) OLIBCFileUnlockByFile(fd_);
  }

 private:
  int fd_;
};

// The bytes that the running scrub has scrubbed on every device of the file system, or nothing while no device
// reports a scrub.
std::optional<uint64_t> KernelScrubbed(const Fd& fs) {
  btrfs_ioctl_fs_info_args info{};
  if (::ioctl(fs.Get(), BTRFS_IOC_FS_INFO, &info) != 0) return std::nullopt;
  std::optional<uint64_t> scrubbed;
  // Device ids can have gaps after a device was removed, so each id up to the highest is tried and
  // those that do not answer are skipped.
  for (uint64_t devid = 1; devid <= info.max_id; ++devid) {
    btrfs_ioctl_dev_info_args device{};
    device.devid = devid;
    if (::ioctl(fs.Get(), BTRFS_IOC_DEV_INFO, &device) != 0) continue;
    btrfs_ioctl_scrub_args progress{};
    progress.devid = devid;
    if (::ioctl(fs.Get(), BTRFS_IOC_SCRUB_PROGRESS, &progress) != 0) continue;
    // The sum gets a value here at the earliest, which keeps "no device reports a scrub" apart
    // from a scrub that has done 0 bytes.
    scrubbed = scrubbed.value_or(0) + progress.progress.data_bytes_scrubbed + progress.progress.tree_bytes_scrubbed;
  }
  return scrubbed;
}

// Runs a stock command line to its end, calling `tick` every period meanwhile: its exit code, or -1 when it did not
// run or was killed.
template <class Tick>
int RunStock(const Argv& argv, Tick tick) {
  const pid_t pid = Spawn(argv, {});
  if (pid < 0) {
    fprintf(stderr, "btrfs-scrub: cannot run %s: %s\n", argv.front().c_str(), strerror(errno));
    return -1;
  }
  // A pidfd turns readable when its process ends, so the poll below wakes at once then, and a
  // timeout (0) means one more tick. Without a pidfd the loop is skipped and the child is waited
  // for with no ticks.
  const Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  pollfd watch{.fd = ended.Get(), .events = POLLIN, .revents = 0};
  while (ended && RetryOnInterrupt([&] { return ::poll(&watch, 1, kProgressPeriodMs); }) == 0) tick();
  const int status = WaitStatus(pid);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Argv StockLine(Verb verb, const Argv& options, const std::string& path) {
  Argv argv{kStockBtrfs, "scrub", verb == Verb::kResume ? "resume" : "start"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(path);
  return argv;
}

}  // namespace

std::string ProgressFile(std::string_view fsid) { return std::string(kProgressPrefix) + std::string(fsid); }

// The finished codes are tested first, so a scrub that completed just as a cancel marked the file
// still counts as finished. Stock code 1 gives 125 when "aborted" is recorded and stays 1 when
// "running" is; -1 becomes 1.
Ending EndOf(Verb verb, int stockCode, std::string_view recorded) {
  if (stockCode == kFinished || stockCode == kUncorrectable) return {stockCode, kStatusFinished};
  // The exit code in this answer is not used: Scrub acts on startAnew before it looks at it.
  if (stockCode == kNothingToResume && verb == Verb::kResume) return {kFailed, std::nullopt, true};
  if (stockCode == kFailed && recorded == kStatusAborted) return {kCancelled, std::nullopt};
  return {stockCode < 0 ? kFailed : stockCode, std::nullopt};
}

int Scrub(Verb verb, const Argv& options, const std::string& path, const std::string& fsid) {
  const std::string progress = ProgressFile(fsid);
  const Fd fs(RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  // The kernel's count is taken as that of the present run, so a resume adds it to this base: 5000
  // recorded and 2000 counted now are written as 7000.
  uint64_t before = verb == Verb::kResume ? ParseUnsigned(Value(progress, kResumeFromKey)).value_or(0) : 0;
  uint64_t written = before;
  const auto tick = [&] {
    const auto now = fs ? KernelScrubbed(fs) : std::nullopt;
    if (!now || before + *now == written) return;
    written = before + *now;
    Set(progress, kScrubbedKey, std::to_string(written));
  };
  for (;;) {
    const int code = RunStock(StockLine(verb, options, path), tick);
    // Taken after the child has ended and before the status is read, so that a cancel holding it
    // can first settle its mark. It is released at the end of each round, hence not held while a
    // new scrub runs.
    const ScrubLock lock(fsid);
    const Ending ending = EndOf(verb, code, Value(progress, kStatusKey));
    if (ending.startAnew) {
      // With the verb now a start, EndOf cannot ask for a new start again, so the loop runs twice
      // at most.
      verb = Verb::kStart;
      before = written = 0;
      continue;
    }
    if (ending.status) Set(progress, kStatusKey, *ending.status);
    // The total includes the earlier base, so the counts of several stops in a row add up.
    if (ending.exitCode == kCancelled) Set(progress, kResumeFromKey, std::to_string(written));
    if (ending.status == kStatusFinished) OLIBCFileRemoveKey(progress.c_str(), kResumeFromKey);
    return ending.exitCode;
  }
}

int Cancel(const std::string& path, const std::string& fsid) {
  const std::string progress = ProgressFile(fsid);
  // Held until the stock cancel has answered and a wrong mark is undone.
  const ScrubLock lock(fsid);
  const bool marked = Value(progress, kStatusKey) == kStatusRunning;
  if (marked) Set(progress, kStatusKey, kStatusAborted);
  const int code = RunStock({kStockBtrfs, "scrub", "cancel", path}, [] {});
  // The cancel was refused or did not run, so the mark is taken back; otherwise a later failure of
  // the scrub would pass for a cancellation.
  if (code != 0 && marked) Set(progress, kStatusKey, kStatusRunning);
  return code < 0 ? kFailed : code;
}

}  // namespace orva::platform::scrub
