// Waiting for md syncs on the change notification of sync_action, and the repair progress files.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid_wait.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "raid/wait_rules.h"

namespace {

// Blocks until an md array's sync ends or begins, by alternating between reading the array's
// record and waiting on its sync_action file. SyncActionWatch owns the open file and falls back to
// sleeping when it cannot poll. Judge decides after each read whether to wait on, stop or fail.
// The repair waits build on RAIDRebuildingWait and RAIDWaitRebuildingStart, and the list versions
// take one array after another. The progress-file lookup at the end stands apart from the waiting.
constexpr int kNotOpen = -1;
// Both the size of the read buffer and the least buffer that RAIDSysfsPollReadAttr accepts from a
// caller.
constexpr std::size_t kAttributeValueSize = 512;
constexpr int kPollTimeoutMs = 30000;
constexpr auto kSleep = std::chrono::seconds(30);
constexpr int kStartChecks = 5;
// Callers accept an array that ends normal or degraded.
constexpr int32_t kNormalOrDegraded = RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED;
constexpr uint8_t kOnePass = 0;
constexpr uint8_t kTwoPasses = 1;
constexpr const char* kProgressFolder = "/etc/raid/progress_repair";

// The array's sync_action, watched for changes when it can be; otherwise the wait sleeps.
class SyncActionWatch {
 public:
  // A failed open leaves the descriptor at -1, which Wait takes as the sign to sleep. The first
  // read is done at once because poll reports a sysfs file as changed until it has been read.
  explicit SyncActionWatch(const char* mdPath) {
    if (RAIDSysfsPollOpen(mdPath, "sync_action", &record_) != 0) {
      LOG(LOG_ERR, "Failed to RAIDSysfsPollOpen [md=%s] for polling. error=%m", mdPath);
      return;
    }
    Rearm();
  }
  // A copy would close the same descriptor a second time.
  SyncActionWatch(const SyncActionWatch&) = delete;
  SyncActionWatch& operator=(const SyncActionWatch&) = delete;
  ~SyncActionWatch() { RAIDSysfsPollClose(&record_); }

  // Until md signals a change of the attribute, or at most 30 s.
  void Wait() {
    if (record_.fd == kNotOpen) {
      std::this_thread::sleep_for(kSleep);
      return;
    }
    // On a timeout there is no change to take in, so nothing is read and the caller simply looks
    // at the array again.
    const int changed = RAIDSysfsPollDataAvail(&record_, kPollTimeoutMs);
    if (changed == 0) {
      Rearm();
    } else if (changed < 0) {
      LOG(LOG_DEBUG, "Fail to RAIDSysfsPollDataAvail(), downgrade to sleep function");
      // Without this sleep a poll that keeps failing would turn the caller's loop into a busy one.
      std::this_thread::sleep_for(kSleep);
    }
  }

 private:
  // Reading the value is what lets md signal the next change.
  void Rearm() {
    char value[kAttributeValueSize] = "";
    RAIDSysfsPollReadAttr(&record_, value, sizeof value);
  }

  pollfd record_{kNotOpen, 0, 0};
};

// The record is null unless the read answered 1, so callers test the pointer alone. The raw answer
// goes to `result` for their log lines.
orva::Owned<RAIDInfo> ReadArray(const char* mdPath, int* result) {
  orva::Owned<RAIDInfo> info;
  *result = RAIDInfoGet(mdPath, orva::Out(info));
  if (*result != 1) info.reset();
  return info;
}

const char* PathAt(const OLIBCSzList& list, int index) { return list.items[index]; }

// RAIDRepairWait over a list, passing over arrays that are already normal.
bool RepairWaitAll(const OLIBCSzList& paths, uint8_t twoStage) {
  for (int i = 0; i < paths.count; ++i) {
    int read = 0;
    const auto info = ReadArray(PathAt(paths, i), &read);
    if (!info) {
      LOG(LOG_ERR, "Failed to get RAID info: %s", PathAt(paths, i));
      return false;
    }
    // A normal array is passed over entirely, so no second pass is awaited for it either.
    if (info->status == RAID_STATUS_NORMAL) continue;
    if (RAIDRepairWait(info.get(), twoStage, kNormalOrDegraded) != 0) {
      LOG(LOG_ERR, "RAID '%s' rebuilding err. Stop waiting", PathAt(paths, i));
      return false;
    }
  }
  return true;
}

}  // namespace

// For md2 and "sync_action" the file is /sys/block/md2/md/sync_action. Answers 0 when open, 1 when
// the attribute does not exist and -1 on failure. The record is filled in only on 0, and the
// caller must then release it with RAIDSysfsPollClose.
int RAIDSysfsPollOpen(const char* szMdPath, const char* szAttr, struct pollfd* pRecord) try {
  if (!szMdPath || !szAttr || !pRecord) return FAIL("Bad parameters");
  const char* name = ORVADiskDevPrefixSkip(szMdPath);
  if (!name || !*name) return FAIL("Failed to get md name from %s", szMdPath);
  const std::string path = orva::Format("/sys/block/%s/md/%s", name, szAttr);
  if (!orva::Exists(path)) return 1;
  const int fd = orva::RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); });
  if (fd < 0) return FAIL("Failed to open [%s] for reading. error=%m", path.c_str());
  *pRecord = pollfd{fd, 0, 0};
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDSysfsPollDataAvail(struct pollfd* pRecord, int timeoutMs) {
  if (!pRecord || pRecord->fd == kNotOpen) return FAIL("Bad parameters");
  // The kernel signals a changed sysfs attribute with these two events, not with POLLIN.
  pRecord->events = POLLPRI | POLLERR;
  pRecord->revents = 0;
  const int ready = ::poll(pRecord, 1, timeoutMs);
  if (ready < 0) return FAIL("Failed to poll changes. [fd = %d] error=%m", pRecord->fd);
  return ready == 0 ? 1 : 0;
}

int RAIDSysfsPollReadAttr(struct pollfd* pRecord, char* szBuffer, size_t cbBuffer) try {
  if (!pRecord || pRecord->fd == kNotOpen || !szBuffer || cbBuffer < kAttributeValueSize) {
    return LOG(LOG_ERR, "Bad parameters"), 0;
  }
  char value[kAttributeValueSize] = "";
  // The previous read left the offset at the end, so without going back to the start the next one
  // would not return the new value.
  if (::lseek(pRecord->fd, 0, SEEK_SET) < 0) return 0;
  const ssize_t length = orva::RetryOnInterrupt([&] { return ::read(pRecord->fd, value, sizeof value - 1); });
  if (length <= 0) return 0;
  const std::string_view trimmed = orva::TrimLine(std::string_view(value, static_cast<std::size_t>(length)));
  // At most 511 characters were read, so they fit the 512 bytes demanded above together with the
  // terminator.
  orva::CopyText(szBuffer, cbBuffer, trimmed);
  return static_cast<int>(trimmed.size());
}
CATCH_NO_MEMORY(0)

void RAIDSysfsPollClose(struct pollfd* pRecord) {
  if (!pRecord || pRecord->fd == kNotOpen) return;
  ::close(pRecord->fd);
  // Marks the record as closed, so a second close does nothing and cannot hit a reused descriptor.
  pRecord->fd = kNotOpen;
}

int RAIDRebuildingWait(const char* szMdPath, int32_t statusMask) try {
  using orva::raid::Next;
  if (!szMdPath) return FAIL("bad parameters");
  // Opened and armed before the first read of the array. A change that falls between that read and
  // Wait then ends the poll at once instead of being missed.
  SyncActionWatch watch(szMdPath);
  orva::raid::WaitCounters counters;
  // There is no overall time limit here: the loop runs until Judge answers an end or a failure.
  // The counters live outside it so that they carry over from round to round.
  for (;;) {
    int read = 0;
    const auto info = ReadArray(szMdPath, &read);
    switch (orva::raid::Judge(counters, info.get())) {
      case Next::kFail:
        return FAIL("Failed to get %s info, error=[0x%X], return=%d, retry=%d", szMdPath, OLIBCErrGet(), read,
                    counters.failedReads);
      case Next::kEnd:
        // The record is dereferenced without a test, so Judge must answer kEnd only when it was
        // given one.
        if (!orva::raid::StatusAccepted(*info, statusMask)) {
          LOG(LOG_DEBUG, "%s build error, status is %d, rebuilding: %d", szMdPath, static_cast<int>(info->status), 0);
          return -1;
        }
        return 0;
      case Next::kWait:
        watch.Wait();
        break;
    }
  }
}
CATCH_NO_MEMORY(-1)

int RAIDWaitRebuildingStart(const char* szMdPath) try {
  if (!szMdPath) return FAIL("bad parameters");
  SyncActionWatch watch(szMdPath);
  // Each check is followed by a wait of about 30 s at most, so the call gives up after some 150 s.
  // A failed read uses up a check just like an idle array.
  for (int check = 0; check < kStartChecks; ++check) {
    int read = 0;
    const auto info = ReadArray(szMdPath, &read);
    if (info && info->rebuild.state != RAID_REBUILD_IDLE) return 0;
    watch.Wait();
  }
  return FAIL("Failed to get %s info, error=[0x%X], retry=%d", szMdPath, OLIBCErrGet(), kStartChecks);
}
CATCH_NO_MEMORY(-1)

int RAIDRepairWait(const RAIDInfo* info, uint8_t twoStage, int32_t) {
  if (!info) return -1;
  if (RAIDRebuildingWait(info->szPath, kNormalOrDegraded) != 0) {
    return FAIL("RAID '%s' repair err. Stop waiting finished", info->szPath);
  }
  // Only a RAIDQ4 array with twoStage set goes on to the second pass, which takes two more waits:
  // one for its start, one for its end.
  if (info->level != RAID_LEVEL_RAIDQ4 || !twoStage) return 0;
  if (RAIDWaitRebuildingStart(info->szPath) != 0) {
    LOG(LOG_ERR, "RAID '%s' Stop waiting start", info->szPath);
    // A second pass that is not seen to start is logged but still answers 0.
    return 0;
  }
  if (RAIDRebuildingWait(info->szPath, kNormalOrDegraded) != 0) {
    return FAIL("RAID '%s' Stop waiting finished", info->szPath);
  }
  return 0;
}

int RAIDRebuildingMultiWait(const OLIBCSzList* mdPaths) {
  if (!mdPaths) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // The arrays are waited for in list order, but time spent on one also counts for the syncs
  // running beside it. The first failure ends the call.
  for (int i = 0; i < mdPaths->count; ++i) {
    if (RAIDRebuildingWait(PathAt(*mdPaths, i), kNormalOrDegraded) != 0) {
      return FAIL("Failed to wait RAID status: %s", PathAt(*mdPaths, i));
    }
  }
  return 0;
}

int RAIDRepairMultiWait(const OLIBCSzList* oneStagePaths, const OLIBCSzList* twoStagePaths) try {
  if (!oneStagePaths) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!RepairWaitAll(*oneStagePaths, kOnePass)) return FAIL("Failed to wait one stage repair");
  // Both lists are required, but this one is looked at only after the whole first list has ended.
  if (!twoStagePaths) {
    REPORT_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
    return FAIL("Failed to wait two stage repair");
  }
  if (!RepairWaitAll(*twoStagePaths, kTwoPasses)) return FAIL("Failed to wait two stage repair");
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDProgressFileGet(const char* szMdPath, char* szBuffer, size_t cbBuffer) try {
  // The zero test matters for the cut at the end, where cbBuffer - 1 would otherwise wrap around.
  if (!szMdPath || !szBuffer || cbBuffer == 0) return 0;
  // The "_" keeps md2 from matching the files of md20.
  const std::string prefix = std::string(ORVADiskDevPrefixSkip(szMdPath)) + "_";
  if (!orva::Exists(kProgressFolder)) return 0;
  // Listing the folder takes read permission, reaching its entries takes search permission.
  if (::access(kProgressFolder, R_OK | X_OK) != 0) {
    return LOG(LOG_ERR, "Fail to search pattern [%s/%s*]", kProgressFolder, prefix.c_str()), 0;
  }
  std::string newest;
  for (const auto& name : orva::EntriesOf(kProgressFolder)) {
    // Each match replaces the one before, so the last in the order of EntriesOf is used.
    if (orva::StartsWith(name, prefix)) newest = name;
  }
  if (newest.empty()) return 0;
  const std::string path = std::string(kProgressFolder) + "/" + newest;
  // A path longer than the buffer is cut to leave room for the terminator, and the answer is still
  // 1.
  orva::CopyText(szBuffer, cbBuffer, std::string_view(path).substr(0, cbBuffer - 1));
  return 1;
}
CATCH_NO_MEMORY(0)
