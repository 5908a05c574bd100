/*
 * Takes storage locks in the test process and in spawned children, then checks the outcome by
 * return value, error code, elapsed time, file mode, semaphore state and syslog lines. A Holder
 * supplies the competing process: once it is constructed, its child owns the lock, and killing it
 * frees the lock for whoever waits. The lock files, their semaphores, the last error and the
 * captured syslog are shared by the tests and outlive a single call, so a test clears or resets
 * what it is about to measure.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <orva/platform/errors.h>
#include <orva/storage/lock.h>

#include "base/file.h"
#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"
#include "util/storage_lock.h"

namespace orva::test {
namespace {

using Clock = std::chrono::steady_clock;

// Takes in the sticky bit as well as the nine access bits; without it 01777 would read as 0777.
constexpr mode_t kPermissionBits = 07777;

// A path that cannot be examined answers 0, the same as a file with no permission bits.
mode_t ModeOf(const char* path) {
  struct stat status{};
  return stat(path, &status) == 0 ? status.st_mode & kPermissionBits : 0;
}

// A child process that holds a lock until it is killed.
class Holder {
 public:
  // Returns only after the child has reported through the pipe, so a test can count on the lock
  // being held at once and needs no sleep.
  explicit Holder(int id) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = Spawn([&] {
      close(ready[0]);
      const char held = ORVASpaceLock(id, SPACE_LOCK_WAIT_TRY) >= 0 ? 'y' : 'n';
      EXPECT_EQ(write(ready[1], &held, 1), 1);
      // The child has to stay alive after reporting, since its lock is given back when it dies.
      pause();
      return 0;
    });
    // The parent's write end must be closed before the read: if the child died without writing,
    // read would otherwise block forever instead of seeing end of file.
    close(ready[1]);
    char held = 0;
    EXPECT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    close(ready[0]);
  }
  ~Holder() { Kill(); }
  void Kill() {
    // Makes a second call harmless, such as the destructor's after an explicit Kill. It also keeps
    // kill from being given 0, which would signal the whole process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Reap(pid_);
    pid_ = 0;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

TEST(LockTable, NamesEveryLockInItsOrder) {
  const struct {
    int id;
    const char* file;
  } rows[] = {
      {0, "/run/space/lock/action_batch.lock"},
      {2, "/run/space/lock/action_service.lock"},
      {1, "/run/space/lock/action_lvm_vg.lock"},
      {3, "/run/space/lock/action_get_seq.lock"},
      {4, "/run/space/lock/action_virtual_repo_conf.lock"},
      {5, "/run/space/lock/action_virtuak_dsik_conf.lock"},
      {6, "/run/space/lock/action_iscsi_all_conf.lock"},
      {7, "/run/space/lock/action_data_scrubbing_conf.lock"},
      {8, "/run/space/lock/action_raid_setting.conf.lock"},
      {9, "/run/space/lock/action_data_scrubbing_tmp_conf.lock"},
      {10, "/run/space/lock/action_resource_conf.lock"},
      {11, "/run/space/lock/action_raid_stripe_cache_resize.lock"},
      {12, "/run/space/lock/action_operation_target_check.lock"},
      {13, "/run/space/lock/action_raid_bitmap_action.lock"},
  };
  // Counts table positions, which are not ids: position 1 holds id 2 and position 2 holds id 1.
  // ORVALockFileGet is asked by id, rgLockFile by position.
  int row = 0;
  for (const auto& expected : rows) {
    EXPECT_EQ(rgLockFile[row].id, expected.id);
    EXPECT_STREQ(rgLockFile[row].szPath, expected.file);
    EXPECT_STREQ(ORVALockFileGet(expected.id), expected.file);
    ++row;
  }
  // The entry after the 14 locks ends the table. Its id 0 is also that of the first lock, so only
  // the null path marks the end.
  EXPECT_EQ(rgLockFile[row].id, 0);
  EXPECT_EQ(rgLockFile[row].szPath, nullptr);
  EXPECT_EQ(ORVALockFileGet(99), nullptr);
}

// An unknown id is refused before anything is made.
TEST(Lock, RefusesAnUnknownId) {
  // With the whole tree gone, finding no /run/space afterwards proves that the refused call made
  // nothing.
  ASSERT_EQ(system("rm -rf /run/space"), 0);
  EXPECT_EQ(ORVASpaceLock(99, SPACE_LOCK_WAIT_TRY), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Exists("/run/space", false));
}

// Only a regular file is a lock file: ftok would follow a link planted in the open directory.
TEST(Lock, RefusesWhatIsNoRegularFileAtTheLockPath) {
  const char* lockFile = ORVALockFileGet(SPACE_LOCK_RAID_BITMAP_ACTION);
  const char* elsewhere = "/tmp/elsewhere.lock";
  const struct {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the link's target is
    // spelled out again in the first case instead of using elsewhere.
    int (*plant)(const char* path);
    const char* reason;
  } cases[] = {
      {"link to a file", [](const char* path) { return symlink("/tmp/elsewhere.lock", path); },
       "Too many levels of symbolic links"},
      {"dangling link", [](const char* path) { return symlink("/tmp/nothing-here.lock", path); },
       "Too many levels of symbolic links"},
      {"fifo", [](const char* path) { return mkfifo(path, 0666); }, "Operation not permitted"},
  };
  ASSERT_TRUE(ReplaceFile(elsewhere, ""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = ORVASpaceLock(SPACE_LOCK_RAID_BITMAP_ACTION, SPACE_LOCK_WAIT_TRY);
    ASSERT_GE(handle, 0);  // the directory made
    ORVASpaceUnLock(handle);
    // The regular file left by the first lock must go, or symlink and mkfifo would fail because
    // the path exists.
    ASSERT_EQ(std::remove(lockFile), 0);
    ASSERT_EQ(c.plant(lockFile), 0);
    ClearSyslog();
    EXPECT_EQ(ORVASpaceLock(SPACE_LOCK_RAID_BITMAP_ACTION, SPACE_LOCK_WAIT_TRY), -1);
    // Both links must give the ELOOP text. Had the dangling one been followed, the reason would be
    // a missing file instead.
    EXPECT_EQ(LinesWith(std::string("failed to fopen(") + lockFile + "), errno=" + c.reason).size(), 1u);
    EXPECT_TRUE(LinesWith("failed to ftok(").empty());  // one failure, one line
    ASSERT_EQ(std::remove(lockFile), 0);
  }
  std::remove(elsewhere);
}

// Whatever the caller's umask and whatever modes an older system left, the lock directory ends up open to all but
// sticky, its parent writable by root alone, and the caller's umask as it was.
TEST(Lock, GivesItsDirectoriesTheirModes) {
  const struct {
    const char* name;
    mode_t spaceBefore;  // 0: missing
    mode_t lockBefore;
    mode_t umaskBefore;
  } cases[] = {
      {"fresh under umask 0", 0, 0, 0},
      {"fresh under umask 077", 0, 0, 077},
      {"left open by an older system", 0777, 0777, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(system("rm -rf /run/space"), 0);
    if (c.spaceBefore) {
      ASSERT_EQ(mkdir("/run/space", 0), 0);
      // mkdir's mode is cut by the umask and chmod's is not, so the old modes are set in a second
      // step.
      ASSERT_EQ(chmod("/run/space", c.spaceBefore), 0);
      ASSERT_EQ(mkdir("/run/space/lock", 0), 0);
      ASSERT_EQ(chmod("/run/space/lock", c.lockBefore), 0);
    }
    const mode_t callers = umask(c.umaskBefore);
    const int handle = ORVASpaceLock(SPACE_LOCK_RESOURCE_CONF, SPACE_LOCK_WAIT_TRY);
    // One call both restores the caller's umask and returns the one in force, which the lock must
    // have left alone. It comes before the ASSERT, which could leave the test with the mask still
    // changed.
    EXPECT_EQ(umask(callers), c.umaskBefore);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(ModeOf("/run/space"), 0755u);
    EXPECT_EQ(ModeOf("/run/space/lock"), 01777u);
    // Under umask 077 a plain create with 0644 would end as 0600, so this also shows that the mask
    // does not reach the lock file.
    EXPECT_EQ(ModeOf(ORVALockFileGet(SPACE_LOCK_RESOURCE_CONF)), 0644u);
    semid_ds status{};
    EXPECT_EQ(semctl(handle, 0, IPC_STAT, &status), 0);
    EXPECT_EQ(status.sem_perm.mode & 0777, 0666u);
    ORVASpaceUnLock(handle);
  }
}

TEST(Lock, AnotherHoldersLockIsNotTakenWithinTheWait) {
  const Holder holder(SPACE_LOCK_DATA_SCRUBBING_CONF);
  for (const int wait : {SPACE_LOCK_WAIT_TRY, SPACE_LOCK_WAIT_DEFAULT}) {
    SCOPED_TRACE(wait);
    ClearSyslog();
    const auto start = Clock::now();
    EXPECT_EQ(ORVASpaceLock(SPACE_LOCK_DATA_SCRUBBING_CONF, wait), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_TIMEOUT);
    // The wait is in seconds: for a wait of 1, anything from 0.95 to just under 2.0 passes.
    EXPECT_GE(SecondsSince(start), wait - 0.05);
    EXPECT_LT(SecondsSince(start), wait + 1.0);
    EXPECT_TRUE(LinesWith("semop fail").empty());
  }
}

// Has to be a real handler: the default action of SIGALRM ends the process, and an ignored signal
// would not interrupt the wait.
void OnAlarm(int) {}

TEST(Lock, ASignalDoesNotCutTheWaitShort) {
  const Holder holder(SPACE_LOCK_RAID_SETTING_CONF);
  struct sigaction onAlarm{};
  onAlarm.sa_handler = OnAlarm;
  struct sigaction before;
  ASSERT_EQ(sigaction(SIGALRM, &onAlarm, &before), 0);
  // Fires once, after 200000 microseconds. A wait cut short would end near 0.2 seconds, well under
  // the 0.95 required below.
  const itimerval soon{.it_interval = {0, 0}, .it_value = {0, 200000}};
  setitimer(ITIMER_REAL, &soon, nullptr);
  const auto start = Clock::now();
  EXPECT_EQ(ORVASpaceLock(SPACE_LOCK_RAID_SETTING_CONF, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_TIMEOUT);
  EXPECT_GE(SecondsSince(start), 0.95);
  sigaction(SIGALRM, &before, nullptr);
}

TEST(Lock, AKilledHolderGivesItsLockBack) {
  Holder holder(SPACE_LOCK_LVM_VG);
  EXPECT_EQ(ORVASpaceLock(SPACE_LOCK_LVM_VG, SPACE_LOCK_WAIT_TRY), -1);
  holder.Kill();
  const int handle = ORVASpaceLock(SPACE_LOCK_LVM_VG, SPACE_LOCK_WAIT_TRY);
  EXPECT_GE(handle, 0);
  ORVASpaceUnLock(handle);
}

TEST(Lock, UnlockGivesTheLocksBackAndRefusesNoHandle) {
  const int first = ORVASpaceLock(SPACE_LOCK_DATA_SCRUBBING_CONF, SPACE_LOCK_WAIT_TRY);
  const int second = ORVASpaceLock(SPACE_LOCK_DATA_SCRUBBING_TMP_CONF, SPACE_LOCK_WAIT_TRY);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // The -1 stands between two good handles to show that it does not keep the one after it from
  // being released.
  const int handles[] = {first, -1, second};
  ORVASpaceUnLockMulti(handles, 3);
  for (const int id : {SPACE_LOCK_DATA_SCRUBBING_CONF, SPACE_LOCK_DATA_SCRUBBING_TMP_CONF}) {
    SpaceLockInfo info{};
    ASSERT_EQ(ORVASpaceLockGet(ORVALockFileGet(id), &info), 0);
    EXPECT_EQ(info.value, 1);
  }

  // The error is reset before each refused call, so a code left by the one before cannot satisfy
  // the check.
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  ORVASpaceUnLock(-1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  ORVASpaceUnLockMulti(handles, 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  ORVASpaceUnLockMulti(nullptr, 1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// Answers 1 for a free lock, 0 for a held one and -1 when the state cannot be read.
int FreeValue(int id) {
  SpaceLockInfo info{};
  return ORVASpaceLockGet(ORVALockFileGet(id), &info) == 0 ? info.value : -1;
}

TEST(StorageLock, HoldsTheLockUntilTheScopeEnds) {
  {
    const StorageLock lock(SPACE_LOCK_RAID_SETTING_CONF, SPACE_LOCK_WAIT_TRY);
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(FreeValue(SPACE_LOCK_RAID_SETTING_CONF), 0);
  }
  EXPECT_EQ(FreeValue(SPACE_LOCK_RAID_SETTING_CONF), 1);
}

TEST(StorageLock, ALockNotObtainedIsNotGivenBack) {
  const Holder holder(SPACE_LOCK_RESOURCE_CONF);
  {
    const StorageLock lock(SPACE_LOCK_RESOURCE_CONF, SPACE_LOCK_WAIT_TRY);
    EXPECT_FALSE(lock.Held());
  }
  // Read while holder is still alive: had the StorageLock given back a lock it never got, the
  // value would be 1 here.
  EXPECT_EQ(FreeValue(SPACE_LOCK_RESOURCE_CONF), 0);
}

TEST(LockGet, ReadsTheHolderAndTheWaiters) {
  const char* file = ORVALockFileGet(SPACE_LOCK_RAID_STRIPE_CACHE_RESIZE);
  Holder holder(SPACE_LOCK_RAID_STRIPE_CACHE_RESIZE);
  const pid_t waiter = Spawn([] { return ORVASpaceLock(SPACE_LOCK_RAID_STRIPE_CACHE_RESIZE, 5) >= 0 ? 0 : 1; });
  SpaceLockInfo info{};
  // Polls for about two seconds at most (100 times 20 ms) until the waiter is queued. That is
  // shorter than the waiter's own 5 seconds, so it is still waiting when the holder is killed.
  for (int tries = 0; tries < 100 && info.waiters == 0; ++tries) {
    ASSERT_EQ(ORVASpaceLockGet(file, &info), 0);
    usleep(20000);
  }
  EXPECT_EQ(info.value, 0);
  EXPECT_EQ(info.pid, holder.Pid());
  EXPECT_EQ(info.waiters, 1);
  // The holder must die before the waiter is reaped; otherwise the waiter would time out and exit
  // with 1.
  holder.Kill();
  const int status = Reap(waiter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(LockGet, NeedsTheLockFile) {
  SpaceLockInfo info{};
  EXPECT_EQ(ORVASpaceLockGet("/run/space/lock/no_such.lock", &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STATE_FILE);
  EXPECT_FALSE(Exists("/run/space/lock/no_such.lock"));
  EXPECT_EQ(ORVASpaceLockGet(nullptr, &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(LockDel, RemovesTheSemaphoreAndKeepsTheFile) {
  const char* file = ORVALockFileGet(SPACE_LOCK_BATCH);
  const int handle = ORVASpaceLock(SPACE_LOCK_BATCH, SPACE_LOCK_WAIT_TRY);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(ORVASpaceLockDel(file), 0);
  EXPECT_TRUE(Exists(file));
  EXPECT_EQ(semctl(handle, 0, GETVAL), -1);
  SpaceLockInfo info{};
  ASSERT_EQ(ORVASpaceLockGet(file, &info), 0);
  // The lock was never unlocked, yet it reads as free, because deleting the semaphore dropped the
  // held state with it.
  EXPECT_EQ(info.value, 1);

  ASSERT_EQ(mkdir("/run/volume-locks", 0755) == 0 || errno == EEXIST, true);
  // This path is not in the lock table, and the test makes only its directory, yet the file is
  // expected to exist after the call.
  EXPECT_EQ(ORVASpaceLockDel("/run/volume-locks/volume1.available.lock"), 0);
  EXPECT_TRUE(Exists("/run/volume-locks/volume1.available.lock"));
  EXPECT_EQ(ORVASpaceLockDel(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(Bridges, FailWhenTheStorageManagementLibraryIsMissing) {
  ClearSyslog();
  EXPECT_EQ(ORVASpaceOperationTargetRegisterDisk(nullptr, nullptr), -1);
  EXPECT_EQ(ORVASpaceOperationTargetRegisterDiskList(nullptr, nullptr), -1);
  // Returns nothing, as does ORVASpacePoolBatchUnlock, so for these two the syslog line checked
  // below is the only sign of failure.
  ORVASpaceOperationTargetRelease(nullptr);
  char record[64] = {};
  EXPECT_EQ(ORVASpacePoolBatchLock(record, nullptr), -1);
  EXPECT_EQ(ORVASpacePoolBatchLockByReuseId(record, "reuse_1"), -1);
  ORVASpacePoolBatchUnlock(record);
  for (const char* symbol :
       {"ORVAStgOperationTargetRegisterDisk", "ORVAStgOperationTargetRegisterDiskList", "ORVAStgOperationTargetRelease",
        "ORVAStgPoolBatchLock", "ORVAStgPoolBatchLockByReuseId", "ORVAStgPoolBatchUnlock"}) {
    EXPECT_EQ(LinesWith(std::string("Failed to dlopen [") + symbol + "] of [liborvastoragemgmt.so]").size(), 1u)
        << symbol;
  }
}

}  // namespace
}  // namespace orva::test
