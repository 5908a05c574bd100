/*
 * Checks the platform's numbered locks and path locks between real processes. A process may take a
 * numbered lock again while holding it, so whether others are shut out is asked from a forked
 * child, which tries once and returns what it found as its exit code. When a test needs somebody
 * else to hold the lock, a child takes it and reports through a pipe, so the test goes on only
 * once the lock is really held. Most numbered tests share one lock, and each must release it as
 * often as it took it, or the next test finds it busy.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include <orva/platform/errors.h>
#include <orva/platform/locks.h>

#include "base/file.h"
#include "base/owned.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr unsigned kExclusive = OLIBC_LOCK_EXCLUSIVE;
constexpr unsigned kShared = OLIBC_LOCK_SHARED;
constexpr unsigned kWait = OLIBC_LOCK_WAIT;
constexpr unsigned kLock = OLIBC_LOCK_SPACE_MAP;

// What a probe in another process found.
enum Probe { kGot = 0, kBusy = 1, kOther = 2 };

// A forked child, killed and reaped when the test leaves it behind.
class Child {
 public:
  // The child runs the body inside the constructor and leaves by _exit, so it never returns into
  // the test and runs none of the parent's exit handlers or destructors.
  explicit Child(const std::function<int()>& body) : pid_(fork()) {
    if (pid_ == 0) _exit(body());
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    // The pid is -1 after Wait or a failed fork, and kill(-1) would signal every process it may
    // reach, so the check must stay.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  // The exit code, or -1 when it was killed.
  int Wait() {
    int status = 0;
    // The pid is forgotten as it is reaped, so the destructor cannot later kill an unrelated
    // process that got the same number.
    if (waitpid(std::exchange(pid_, -1), &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Only sends the signal; the child still has to be reaped, by Wait or by the destructor.
  void Kill() { kill(pid_, SIGKILL); }

 private:
  pid_t pid_;
};

// Must run right after the take and in the same process, because it reads the error which that
// take left behind.
Probe ProbeOf(int answer) {
  if (answer >= 0) return kGot;
  return OLIBCErrGet() == OLIBC_ERR_LOCK ? kBusy : kOther;
}

// Tries a take once from another process.
int ProbeElsewhere(const std::function<int()>& take) {
  // A lock the probe gets goes away with the child, so probing leaves nothing held.
  Child child([&] { return static_cast<int>(ProbeOf(take())); });
  return child.Wait();
}
int ProbeNumbered(unsigned lock) {
  return ProbeElsewhere([=] { return OLIBCFileLock(lock, 0); });
}

// A process that takes the lock, says so, and keeps it until it is killed or the given time has passed.
class Holder {
 public:
  // A negative hold keeps the lock until the process is killed, and release is then not reached. A
  // caller that gives a hold time must give a release too, since calling an empty std::function
  // throws.
  explicit Holder(const std::function<int()>& take, const std::function<void()>& release = {},
                  milliseconds hold = milliseconds(-1)) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    orva::Fd readEnd(fds[0]), writeEnd(fds[1]);
    child_ = std::make_unique<Child>([&] {
      readEnd.Close();
      if (take() < 0) return 1;
      const char ready = 'r';
      // Sent only after the take succeeded; a child that fails exits without writing.
      if (write(writeEnd.Get(), &ready, 1) != 1) return 1;
      if (hold.count() < 0) pause();
      usleep(static_cast<useconds_t>(std::chrono::microseconds(hold).count()));
      release();
      return 0;
    });
    // With the parent's copy closed, the child's is the last write end. If the take fails, the
    // child's exit ends the pipe and the read below returns 0 instead of blocking for good.
    writeEnd.Close();
    char ready = 0;
    ready_ = read(readEnd.Get(), &ready, 1) == 1;
  }
  bool Ready() const { return ready_; }
  Child& Process() { return *child_; }

 private:
  std::unique_ptr<Child> child_;
  bool ready_ = false;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(NumberedLock, IsReentrantAndReleasedByNumberWithoutModeBits) {
  // Two takes need two releases: after the first release the probe is still refused, after the
  // second it gets the lock, and a third has nothing to release and fails.
  const int handle = OLIBCFileLock(kLock | kExclusive | kWait, 0);
  ASSERT_GE(handle, 0);
  EXPECT_GE(OLIBCFileLock(kLock | kExclusive, 0), 0);
  EXPECT_EQ(ProbeNumbered(kLock | kExclusive), kBusy);
  EXPECT_EQ(OLIBCFileUnlock(kLock), 0);
  EXPECT_EQ(ProbeNumbered(kLock | kShared), kBusy);  // one take is still held
  EXPECT_EQ(OLIBCFileUnlock(kLock), 0);
  EXPECT_EQ(ProbeNumbered(kLock | kExclusive), kGot);
  EXPECT_EQ(OLIBCFileUnlock(kLock), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
}

TEST(NumberedLock, RefusesBadNumbers) {
  // No number and no mode, mode bits without a number, and a number that asks for both modes at
  // once.
  for (const unsigned bad : {0u, kExclusive | kWait, kLock | kShared | kExclusive}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(OLIBCFileLock(bad, 0), -1) << bad;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << bad;
  }
}

TEST(NumberedLock, TimesOutAfterTheWaitAndOnlyWhenToldToWait) {
  // The holder has to be another process, as a second take from this one would simply succeed.
  Holder holder([] { return OLIBCFileLock(kLock | kExclusive, 0); });
  ASSERT_TRUE(holder.Ready());
  auto start = Clock::now();
  EXPECT_EQ(OLIBCFileLock(kLock | kExclusive | kWait, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
  // The lower bound shows that the full second was waited; the upper one leaves room for a slow
  // machine.
  EXPECT_GE(SecondsSince(start), 1.0);
  EXPECT_LT(SecondsSince(start), 3.0);

  start = Clock::now();
  EXPECT_EQ(OLIBCFileLock(kLock | kExclusive, 5), -1);  // no wait bit: one try
  EXPECT_LT(SecondsSince(start), 0.5);
}

TEST(NumberedLock, AnotherProcessWaitsForTheRelease) {
  Holder holder([] { return OLIBCFileLock(kLock | kExclusive, 0); }, [] { OLIBCFileUnlock(kLock); }, milliseconds(300));
  ASSERT_TRUE(holder.Ready());
  const auto start = Clock::now();
  EXPECT_GE(OLIBCFileLock(kLock | kExclusive | kWait, 10), 0);
  // Less than the 300 ms of the hold, because the holder's sleep may have begun a little before
  // the clock was read here.
  EXPECT_GE(SecondsSince(start), 0.2);
  // An exit code of 0 shows that the holder released the lock and ended by itself.
  EXPECT_EQ(holder.Process().Wait(), 0);
  EXPECT_EQ(OLIBCFileUnlock(kLock), 0);
}

TEST(NumberedLock, AKilledHolderGivesTheLockBack) {
  Holder holder([] { return OLIBCFileLock(kLock | kExclusive, 0); });
  ASSERT_TRUE(holder.Ready());
  EXPECT_EQ(OLIBCFileLock(kLock | kExclusive, 0), -1);
  holder.Process().Kill();
  // The -1 confirms death by signal. Once the child is reaped its descriptors are closed, so the
  // take below should hardly have to wait.
  EXPECT_EQ(holder.Process().Wait(), -1);
  const auto start = Clock::now();
  EXPECT_GE(OLIBCFileLock(kLock | kExclusive | kWait, 5), 0);
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(OLIBCFileUnlock(kLock), 0);
}

TEST(NumberedLock, SharedHoldersShareAndExcludeAnExclusiveOne) {
  ASSERT_GE(OLIBCFileLock(kLock | kShared, 0), 0);
  EXPECT_EQ(ProbeNumbered(kLock | kShared), kGot);
  EXPECT_EQ(ProbeNumbered(kLock | kExclusive), kBusy);
  EXPECT_EQ(OLIBCFileLock(kLock | kExclusive, 0), -1);  // no upgrade in place
  // The refused upgrade must leave the shared holding intact and uncounted: two shared takes are
  // matched by exactly two releases.
  EXPECT_GE(OLIBCFileLock(kLock | kShared, 0), 0);
  EXPECT_EQ(OLIBCFileUnlock(kLock), 0);
  EXPECT_EQ(OLIBCFileUnlock(kLock), 0);
  EXPECT_EQ(ProbeNumbered(kLock | kExclusive), kGot);
}

// A forked child holds a copy of the parent's descriptor but not the parent's holding.
TEST(NumberedLock, AForkedChildNeitherHoldsNorReleasesTheParentsLock) {
  ASSERT_GE(OLIBCFileLock(kLock | kExclusive, 0), 0);
  // Exit code 1 means that the child could release its parent's lock, 2 that it got the lock
  // itself or failed with another error.
  Child child([] {
    if (OLIBCFileUnlock(kLock) != -1) return 1;
    return OLIBCFileLock(kLock | kExclusive, 0) == -1 && OLIBCErrGet() == OLIBC_ERR_LOCK ? 0 : 2;
  });
  EXPECT_EQ(child.Wait(), 0);
  // The child has exited and closed its copy of the descriptor, which must not have freed the
  // parent's lock.
  EXPECT_EQ(ProbeNumbered(kLock | kExclusive), kBusy);

  // Forked while the lock is held, so it keeps the descriptor open past the release. A lock bound
  // to the open file would survive a mere close here, so the release has to unlock explicitly.
  Child lingering([] {
    pause();
    return 0;
  });
  EXPECT_EQ(OLIBCFileUnlock(kLock), 0);
  EXPECT_EQ(ProbeNumbered(kLock | kExclusive), kGot);  // the lingering copy of the descriptor keeps nothing
}

TEST(NumberedLock, LockFilesAreMadeWithTheirModesAndNoLinkIsFollowed) {
  ASSERT_GE(OLIBCFileLock(OLIBC_LOCK_EXTERNAL_DISKS | kExclusive, 0), 0);
  EXPECT_EQ(OLIBCFileUnlock(OLIBC_LOCK_EXTERNAL_DISKS), 0);
  struct stat status;
  // lstat rather than stat, so that a link in place of the directory or the file would show up as
  // one.
  ASSERT_EQ(lstat("/run/lock/orva", &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  ASSERT_EQ(lstat("/run/lock/orva/00020000", &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0644u);

  const std::string target = "/run/lock/planted-target";
  // symlink fails if the name exists, so this needs a sandbox in which the fstab lock has not been
  // taken before.
  ASSERT_EQ(symlink(target.c_str(), "/run/lock/orva/00100000"), 0);
  EXPECT_EQ(OLIBCFileLock(OLIBC_LOCK_FSTAB | kExclusive, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  // Creating a file through a dangling link would have made the target.
  EXPECT_FALSE(orva::Exists(target));
  unlink("/run/lock/orva/00100000");
}

// Each test gets a directory of its own. path_ is built from directory_ and must be declared after
// it.
class FileLock : public testing::Test {
 protected:
  orva::test::TempDir directory_{"locks"};
  std::string path_ = directory_.PathOf("state.lock");
};

TEST_F(FileLock, ExclusiveExcludesSharedShares) {
  const char* path = path_.c_str();
  // The second argument is 1 for exclusive and 0 for shared; the timed call adds the seconds to
  // wait, with 0 for a single try. Unlike a numbered lock, a path lock is released through the
  // descriptor that the take returned.
  const int fd = OLIBCFileLockByFile(path, 1);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(orva::Exists(path_));
  EXPECT_EQ(ProbeElsewhere([=] { return OLIBCFileLockTimeByFile(path, 0, 0); }), kBusy);
  const auto start = Clock::now();
  EXPECT_EQ(ProbeElsewhere([=] { return OLIBCFileLockTimeByFile(path, 1, 1); }), kBusy);
  EXPECT_GE(SecondsSince(start), 1.0);
  EXPECT_EQ(OLIBCFileUnlockByFile(fd), 0);

  const int shared = OLIBCFileLockTimeByFile(path, 0, 0);
  ASSERT_GE(shared, 0);
  EXPECT_EQ(ProbeElsewhere([=] { return OLIBCFileLockTimeByFile(path, 0, 0); }), kGot);
  EXPECT_EQ(ProbeElsewhere([=] { return OLIBCFileLockTimeByFile(path, 1, 0); }), kBusy);
  EXPECT_EQ(OLIBCFileUnlockByFile(shared), 0);
  EXPECT_EQ(ProbeElsewhere([=] { return OLIBCFileLockTimeByFile(path, 1, 0); }), kGot);
}

TEST_F(FileLock, AWaiterGetsTheLockWhenTheHolderDies) {
  const char* path = path_.c_str();
  Holder holder([=] { return OLIBCFileLockByFile(path, 1); });
  ASSERT_TRUE(holder.Ready());
  EXPECT_EQ(OLIBCFileLockTimeByFile(path, 1, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
  holder.Process().Kill();
  // This take has no time limit and may start while the killed holder is still going away; it
  // returns only because the lock dies with its process.
  const int fd = OLIBCFileLockByFile(path, 1);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(OLIBCFileUnlockByFile(fd), 0);
}

// Path locks sit in directories where anybody may create files (/run/lock): a new one is made 0644 whatever the umask,
// and a link or a FIFO planted at the path is neither followed nor waited on.
TEST_F(FileLock, MakesRegularFilesOnlyAndFollowsNoLink) {
  // Under this umask a plain create with 0644 would give 0600. The old value is restored before
  // any assertion can leave the test.
  const mode_t umaskBefore = umask(077);
  const int fd = OLIBCFileLockTimeByFile(path_.c_str(), 1, 0);
  umask(umaskBefore);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OLIBCFileUnlockByFile(fd), 0);
  struct stat status;
  ASSERT_EQ(lstat(path_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0644u);

  const std::string missing = directory_.PathOf("missing-target");
  const std::string existing = directory_.PathOf("existing-target");
  // The content and the unusual mode are there to reveal a write, a truncation or a change of mode
  // made through the link.
  ASSERT_TRUE(orva::ReplaceFile(existing, "kept", 0600));
  const std::pair<const char*, std::function<int()>> plants[] = {
      {"link to nothing", [&] { return symlink(missing.c_str(), path_.c_str()); }},
      {"link to a file", [&] { return symlink(existing.c_str(), path_.c_str()); }},
      {"FIFO", [&] { return mkfifo(path_.c_str(), 0666); }},
  };
  for (const auto& [what, plant] : plants) {
    SCOPED_TRACE(what);
    // Removes the lock file of the first part, then each earlier plant, so it also shows that a
    // refused take leaves in place what it found.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    ASSERT_EQ(plant(), 0);
    // Both ways of taking must refuse at once with an open error; an open that waited for the
    // other end of the FIFO would hang the unbounded call.
    for (const bool bounded : {true, false}) {
      OLIBCErrSetEx(0, nullptr, 0);
      const int got = bounded ? OLIBCFileLockTimeByFile(path_.c_str(), 1, 1) : OLIBCFileLockByFile(path_.c_str(), 0);
      EXPECT_EQ(got, -1);
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
      if (got >= 0) OLIBCFileUnlockByFile(got);
    }
    EXPECT_FALSE(orva::Exists(missing));
    EXPECT_EQ(orva::ReadFile(existing), "kept");
    ASSERT_EQ(stat(existing.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
  }
}

TEST_F(FileLock, RefusesBadArguments) {
  EXPECT_EQ(OLIBCFileLockByFile(nullptr, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // The missing parent directory keeps the lock file from being created, which counts as a failed
  // open and not as a bad argument.
  EXPECT_EQ(OLIBCFileLockTimeByFile(directory_.PathOf("no/such").c_str(), 1, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(OLIBCFileUnlockByFile(-1), -1);
}

}  // namespace
