// Data scrubbing of a btrfs volume: the scrub runs in the caller's process until it ends, while its status and its
// cancel come from other processes and meet it only in the progress files and the tool.
#include "fs/btrfs_scrub.h"

#include <fcntl.h>
#include <linux/btrfs_tree.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/notify.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/data_scrubbing.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "fs/btrfs_job_files.h"

namespace orva::btrfs {
namespace {

// The files that the btrfs tool lists the files with checksum errors in; emptied at every start.
constexpr const char* kChecksumFailedFiles = "/tmp/btrfs_cksumfailed_files";
constexpr mode_t kChecksumFailedMode = 0644;
constexpr const char* kScrubbedKey = "total_scrubbed_bytes";
constexpr const char* kTotalKey = "total_bytes";
constexpr const char* kSectionStatusKey = "scrubbingstatus";
constexpr const char* kSectionTimeKey = "scrubbingtimestamp";
constexpr const char* kUuidFailure = "Scrubbing:Failed to get uuid of";
// Compared for equality: any other value, nonzero ones included, starts a new scrub.
constexpr int kResume = 1;
constexpr int kKeepPosition = 1;

// Space-information entries that a scrub reads, and the profile whose blocks are stored twice.
constexpr uint64_t kScrubbedTypes = BTRFS_BLOCK_GROUP_DATA | BTRFS_BLOCK_GROUP_SYSTEM | BTRFS_BLOCK_GROUP_METADATA;
constexpr uint64_t kStoredTwice = BTRFS_BLOCK_GROUP_DUP;
constexpr uint64_t kCopiesOfDup = 2;
// Past this share of the total (in per cent) the total shown is derived from the bytes scrubbed.
constexpr uint64_t kNearlyDonePercent = 99;
constexpr uint64_t kPercent = 100;

// The space information of the file system mounted at the path: the number of entries, then the entries.
std::vector<btrfs_ioctl_space_info> SpaceInfoOf(const char* volumePath) {
  // A path that cannot be opened gives no entries and no log line; the total then comes out as 0.
  const Fd fd(::open(volumePath, O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  btrfs_ioctl_space_args count{};
  // With no slots offered, the kernel fills in only the number of entries, which sizes the buffer
  // for the second call.
  if (::ioctl(fd.Get(), BTRFS_IOC_SPACE_INFO, &count) < 0) {
    LOG(LOG_ERR, "Scrubbing:ERROR: couldn't get space info - %s", std::strerror(errno));
    return {};
  }
  if (count.total_spaces == 0) return {};
  // Whole 64-bit words, so that the header and the entries that follow it are aligned.
  constexpr std::size_t kWord = sizeof(uint64_t);
  // Rounded up to whole words: 3 entries need 16 + 3 * 24 = 88 bytes, and (88 + 7) / 8 gives 11
  // words.
  std::vector<uint64_t> words(
      (sizeof(btrfs_ioctl_space_args) + count.total_spaces * sizeof(btrfs_ioctl_space_info) + kWord - 1) / kWord);
  auto* args = reinterpret_cast<btrfs_ioctl_space_args*>(words.data());
  args->space_slots = count.total_spaces;
  if (::ioctl(fd.Get(), BTRFS_IOC_SPACE_INFO, args) < 0) {
    LOG(LOG_ERR, "Scrubbing:ERROR: get space info count %llu - %s", static_cast<unsigned long long>(count.total_spaces),
        std::strerror(errno));
    return {};
  }
  // The set of entries can change between the two calls, so the smaller number bounds the copy: 3
  // counted and 4 reported gives 3, which is all the buffer has room for.
  const uint64_t filled = std::min<uint64_t>(args->total_spaces, count.total_spaces);
  return {args->spaces, args->spaces + filled};
}

// The last component of the mount path names the volume's scrubbing section.
std::string SectionOf(const char* volumePath) {
  const std::string path(volumePath);
  // "/volume1" gives "volume1". A path without a slash is taken whole, because npos + 1 is 0; one
  // that ends in a slash gives an empty name.
  return path.substr(path.find_last_of('/') + 1);
}

// Writes keys of the volume's scrubbing section; every failure is only logged.
void WriteSection(OLIBCSzHash* hash, const char* volumePath,
                  std::initializer_list<std::pair<const char*, std::string>> keys) {
  for (const auto& [key, value] : keys) {
    // A key that cannot be set does not hold back the others: the section is still written with
    // what the hash holds.
    if (OLIBCSzHashSetValue(&hash, key, value.c_str()) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '%s'", key, value.c_str());
    }
  }
  const std::string section = SectionOf(volumePath);
  if (ORVASpaceDataScrubbingSetSection(section.c_str(), hash) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to modify section '%s'", section.c_str());
  }
}

// Empties the list of files with checksum errors; a link or FIFO planted at the name is neither followed nor opened.
void EmptyChecksumFailedFiles() {
  // O_TRUNC does the emptying, so nothing is written. O_NONBLOCK makes the open of a FIFO without
  // a reader fail at once, where a plain write-only open would hang before the scrub starts.
  const Fd fd(RetryOnInterrupt([] {
    return ::open(kChecksumFailedFiles, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  kChecksumFailedMode);
  }));
  if (!fd) LOG(LOG_WARNING, "Scrubbing:Failed to empty %s: %m", kChecksumFailedFiles);
}

// Puts both files into their starting state. The status query answers 0 while either file is
// absent, so with no files left from before, the job shows as running only once the total is
// written as well. Failures are logged and do not stop the scrub.
void SeedProgress(const char* volumePath, const std::string& progress, const std::string& totalFile) {
  for (const auto& [key, value] : {std::pair{kScrubbedKey, "0"}, std::pair{kStatusKey, kStatusRunning}}) {
    if (OLIBCFileSetKeyValue(progress.c_str(), key, value, nullptr) != 1) {
      LOG(LOG_ERR, "Scrubbing:Failed to set btrfs scrubbing status of %s'...", volumePath);
    }
  }
  // When the space information cannot be had this writes "0", which the status query later turns
  // into a failure.
  const std::string total = std::to_string(ScrubTotalOf(SpaceInfoOf(volumePath)));
  if (OLIBCFileSetKeyValue(totalFile.c_str(), kTotalKey, total.c_str(), nullptr) != 1) {
    LOG(LOG_ERR, "Scrubbing:Failed to set btrfs scrubbing total of %s'...", volumePath);
  }
}

Owned<OLIBCSzHash> SectionHash() {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  if (!hash) LOG(LOG_ERR, "Scrubbing:Failed to allocate hash...");
  return hash;
}

}  // namespace

uint64_t ScrubTotalOf(std::span<const btrfs_ioctl_space_info> spaces) {
  uint64_t total = 0;
  for (const btrfs_ioctl_space_info& space : spaces) {
    // An entry counts once however many of the three type bits it carries, so a block group that
    // mixes data and metadata is not added twice.
    if (!(space.flags & kScrubbedTypes)) continue;
    // Data with 100 bytes used and DUP metadata with 10 give 100 + 10 * 2 = 120.
    total += space.flags & kStoredTwice ? space.used_bytes * kCopiesOfDup : space.used_bytes;
  }
  return total;
}

uint64_t ShownScrubTotal(uint64_t scrubbed, uint64_t total) {
  // Multiplying both sides avoids a division by the total. With a total of 10000, 9800 scrubbed
  // leaves it as it is; 12000 scrubbed gives 12000 / 99 = 121, times 100 = 12100, so the shown
  // total grows with a scrub that overruns its estimate.
  if (scrubbed * kPercent >= total * kNearlyDonePercent) return scrubbed / kNearlyDonePercent * kPercent;
  return total;
}

}  // namespace orva::btrfs

using namespace orva::btrfs;

// Answers 0 when the scrub finished, 1 when it ended in another way or its status cannot be read,
// and -1 when it could not be run.
int ORVAFSDoDataScrubbing(const char* szVolumePath, int resume) try {
  const auto uuid = JobUuid(szVolumePath, kUuidFailure);
  if (!uuid) return -1;
  // Allocated before any file is touched, so running out of memory here leaves the state of an
  // earlier scrub as it was.
  const auto hash = SectionHash();
  if (!hash) return -1;

  const std::string progress = JobFile(kScrubProgressFile, *uuid);
  const std::string total = JobFile(kScrubTotalFile, *uuid);
  EmptyChecksumFailedFiles();
  // Must come before the scrub starts: the status word is read back afterwards, and a "finished"
  // left by an earlier run would otherwise pass for this one's.
  SeedProgress(szVolumePath, progress, total);
  const std::string name = DisplayNameOf(szVolumePath);
  WriteEvent(ORVA_LOG_INFO, BTRFS_EVENT_SCRUB_STARTING, name);

  const bool resuming = resume == kResume;
  if ((resuming ? ORVABtrfsScrubbingResume(szVolumePath) : ORVABtrfsScrubbing(szVolumePath)) < 0) {
    if (resuming) {
      LOG(LOG_ERR, "Scrubbing:Failed to resume btrfs scrubbing on [%s]...", szVolumePath);
    } else {
      LOG(LOG_ERR, "Scrubbing:Failed to start btrfs scrubbing on [%s]...", szVolumePath);
    }
    // Without the files the status query answers 0; left in place, the seeded "running" would show
    // a scrub that does not exist.
    RemoveFile(progress);
    RemoveFile(total);
    return -1;
  }
  if (resuming) {
    LOG(LOG_INFO, "Scrubbing:Resume btrfs data scrubbing on %s", szVolumePath);
  } else {
    LOG(LOG_INFO, "Scrubbing:Start btrfs data scrubbing on %s", szVolumePath);
  }

  // Success of the call above does not tell a finished scrub from a cancelled one; the status word
  // in the progress file does.
  const auto status = KeyOf(progress, kStatusKey);
  if (!status) {
    LOG(LOG_ERR, "Scrubbing:Failed to get btrfs scrubbing status of %s'...", szVolumePath);
    return 1;
  }
  // An aborted scrub leaves the section and the event log alone here, since the cancelling process
  // writes its own entries to both.
  if (*status != kStatusFinished) return 1;
  WriteEvent(ORVA_LOG_INFO, BTRFS_EVENT_SCRUB_FINISHED, name);
  const std::string done = std::to_string(SCRUBBING_STATUS_DONE);
  const time_t now = std::time(nullptr);
  if (now == static_cast<time_t>(-1)) {
    // No time stamp rather than a false one.
    LOG(LOG_ERR, "Scrubbing:Failed to get current time stamp. error=%s", std::strerror(errno));
    WriteSection(hash.get(), szVolumePath, {{kSectionStatusKey, done}});
  } else {
    WriteSection(hash.get(), szVolumePath,
                 {{kSectionStatusKey, done}, {kSectionTimeKey, orva::Format("%ld", static_cast<long>(now))}});
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFSDataScrubbingStatus(const char* szVolumePath, uint64_t* pullScrubbed, uint64_t* pullTotal) try {
  // Answers 1 while running, 0 when ended or when there are no progress files, and -1 on failure.
  if (!szVolumePath || !pullScrubbed || !pullTotal) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto uuid = JobUuid(szVolumePath, kUuidFailure);
  if (!uuid) return -1;

  const std::string progress = JobFile(kScrubProgressFile, *uuid);
  const std::string totalFile = JobFile(kScrubTotalFile, *uuid);
  *pullScrubbed = 0;
  *pullTotal = 0;
  if (!orva::Exists(progress) || !orva::Exists(totalFile)) return 0;

  const auto scrubbed = CountOf(progress, kScrubbedKey);
  const auto total = CountOf(totalFile, kTotalKey);
  // Both figures are still 0 on this failure and the next, as they are set only after the two
  // checks.
  if (!scrubbed || !total) return FAIL("Fail to get btrfs scrub status of %s'...", szVolumePath);
  if (*total == 0) return FAIL("Scrubbing:Total bytes to scrub of %s is 0", szVolumePath);
  *pullScrubbed = *scrubbed;
  *pullTotal = ShownScrubTotal(*scrubbed, *total);

  // The figures are already handed out at this point, so a caller must look at the answer before
  // using them: a bad status word gives -1 with nonzero figures.
  const auto status = KeyOf(progress, kStatusKey);
  if (!status) return FAIL("Fail to get btrfs scrub status of %s'...", szVolumePath);
  const int state = JobStateOf(*status);
  if (state < 0) return FAIL("Scrubbing:Unknown btrfs scrubbing status '%s' of %s", status->c_str(), szVolumePath);
  return state;
}
CATCH_NO_MEMORY(-1)

int ORVAFSCancelDataScrubbing(const char* szVolumePath, int keep) try {
  // Taken before the cancel, so that a failed allocation cannot leave a scrub stopped with its
  // section still unchanged.
  const auto hash = SectionHash();
  if (!hash) return -1;
  // Only the check of the volume matters here; the status query finds the UUID again for itself.
  if (!JobUuid(szVolumePath, kUuidFailure)) return -1;

  uint64_t scrubbed = 0;
  uint64_t total = 0;
  const int state = ORVAFSDataScrubbingStatus(szVolumePath, &scrubbed, &total);
  if (state < 0) return FAIL("Scrubbing:Failed to get filesyetem data dcrubbing status of [%s]", szVolumePath);
  const bool keeping = keep == kKeepPosition;
  // Three cases go on from here: a running scrub is cancelled first, a request to keep the
  // position with nothing running ends with 0 and changes nothing, and a plain cancel with nothing
  // running still resets the section to idle, which clears an earlier pause.
  if (state == 1) {
    if (ORVABtrfsScrubbingCancel(szVolumePath) < 0) {
      return FAIL("Scrubbing:Failed to cancel btrfs scrubbing on [%s]...", szVolumePath);
    }
  } else if (keeping) {
    return 0;
  }

  LOG(LOG_INFO, "Scrubbing:Stop btrfs data scrubbing on %s", szVolumePath);
  // Reached only after the cancel succeeded or when none was needed, so the section does not claim
  // a stop that failed.
  WriteSection(hash.get(), szVolumePath,
               {{kSectionStatusKey, std::to_string(keeping ? SCRUBBING_STATUS_PAUSED_ALL : SCRUBBING_STATUS_IDLE)}});
  WriteEvent(ORVA_LOG_INFO, BTRFS_EVENT_SCRUB_STOPPED, DisplayNameOf(szVolumePath));
  return 0;
}
CATCH_NO_MEMORY(-1)
