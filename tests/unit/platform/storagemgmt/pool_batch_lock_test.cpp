// Pool batch locks: one batch per pool at a time across processes, given back by a holder that dies, and no
// descriptor left behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/storage_mgmt.h>
#include <orva/storage/lock.h>
#include <orva/storage/space.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr char kPoolLock[] = "/run/space/lock/pool_batch/_dev_vg1.lock";
constexpr int kQuietMs = 300;
constexpr int kPromptMs = 5000;

SpaceInfo Space(const char* path, const char* parent) {
  SpaceInfo space{};
  std::strncpy(space.szPath, path, sizeof space.szPath - 1);
  std::strncpy(space.szParent, parent, sizeof space.szParent - 1);
  return space;
}

// The pool /dev/vg1 as itself and as one of its volumes: both name one lock.
const SpaceInfo kPool = Space("/dev/vg1", "/dev/vg1");
const SpaceInfo kVolume = Space("/dev/vg1/volume_1", "/dev/vg1");

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Whether another open file of the lock could take it now.
bool Free(const char* file) {
  Fd fd(::open(file, O_RDONLY | O_CLOEXEC));
  return fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

// Whether a byte arrives on the pipe within the time.
bool Arrives(int fd, int milliseconds) {
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&ready, 1, milliseconds) == 1;
}

// A child that takes the lock of a space, tells the pipe, and holds it until it is killed or, told so, lets go.
pid_t Locker(const SpaceInfo& space, int tell, bool hold) {
  return Spawn([&] {
    ORVAStgPoolBatchLockRecord record{.fd = -1};
    if (ORVAStgPoolBatchLock(&record, &space) != 0) return 1;
    const char taken = 'y';
    if (::write(tell, &taken, 1) != 1) return 1;
    if (hold) ::pause();
    ORVAStgPoolBatchUnlock(&record);
    return 0;
  });
}

class PoolBatchLockTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
    OLIBCErrSetEx(0, nullptr, 0);
  }
  void TearDown() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  int pipe_[2] = {-1, -1};
};

TEST_F(PoolBatchLockTest, ASecondBatchOnThePoolWaitsUntilTheFirstUnlocks) {
  ORVAStgPoolBatchLockRecord record{.fd = -1};
  ASSERT_EQ(ORVAStgPoolBatchLock(&record, &kPool), 0);
  EXPECT_GE(record.fd, 0);
  EXPECT_FALSE(Free(kPoolLock));

  const pid_t second = Locker(kVolume, pipe_[1], false);
  EXPECT_FALSE(Arrives(pipe_[0], kQuietMs));
  // Another pool is not held up.
  const pid_t other = Locker(Space("/dev/vg2", "/dev/vg2"), pipe_[1], false);
  EXPECT_TRUE(Arrives(pipe_[0], kPromptMs));
  char taken = 0;
  ASSERT_EQ(::read(pipe_[0], &taken, 1), 1);
  EXPECT_EQ(Reap(other), 0);
  EXPECT_TRUE(Exists("/run/space/lock/pool_batch/_dev_vg2.lock"));

  ORVAStgPoolBatchUnlock(&record);
  EXPECT_EQ(record.fd, -1);
  EXPECT_TRUE(Arrives(pipe_[0], kPromptMs));
  EXPECT_EQ(Reap(second), 0);
  EXPECT_TRUE(Free(kPoolLock));
}

TEST_F(PoolBatchLockTest, AHolderThatDiesGivesTheLockBack) {
  const pid_t holder = Locker(kVolume, pipe_[1], true);
  ASSERT_TRUE(Arrives(pipe_[0], kPromptMs));
  EXPECT_FALSE(Free(kPoolLock));
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  Reap(holder);
  EXPECT_TRUE(Free(kPoolLock));
  ORVAStgPoolBatchLockRecord record{.fd = -1};
  EXPECT_EQ(ORVAStgPoolBatchLock(&record, &kPool), 0);
  ORVAStgPoolBatchUnlock(&record);
}

// The core reaches the library by its name, as the free-space-tree switch does.
TEST_F(PoolBatchLockTest, TheStorageCoreFindsTheLibrary) {
  ORVAStgPoolBatchLockRecord record{.fd = -1};
  ASSERT_EQ(ORVASpacePoolBatchLock(&record, &kVolume), 0);
  EXPECT_FALSE(Free(kPoolLock));
  ORVASpacePoolBatchUnlock(&record);
  EXPECT_TRUE(Free(kPoolLock));
  ASSERT_EQ(ORVASpacePoolBatchLockByReuseId(&record, "reuse_2"), 0);
  EXPECT_FALSE(Free("/run/space/lock/pool_batch/reuse_2.lock"));
  ORVASpacePoolBatchUnlock(&record);
}

TEST_F(PoolBatchLockTest, ReuseIdsWholeOrByNumber) {
  constexpr char kReuseLock[] = "/run/space/lock/pool_batch/reuse_3.lock";
  for (const char* id : {"reuse_3", "3"}) {
    SCOPED_TRACE(id);
    ORVAStgPoolBatchLockRecord record{.fd = -1};
    ASSERT_EQ(ORVAStgPoolBatchLockByReuseId(&record, id), 0);
    EXPECT_FALSE(Free(kReuseLock));
    ORVAStgPoolBatchUnlock(&record);
    EXPECT_TRUE(Free(kReuseLock));
  }
  ORVAStgPoolBatchLockRecord record{.fd = -1};
  for (const char* id : {"", "reuse_1/../x"}) {
    EXPECT_EQ(ORVAStgPoolBatchLockByReuseId(&record, id), -1) << id;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << id;
    EXPECT_EQ(record.fd, -1);
  }
}

TEST_F(PoolBatchLockTest, NoDescriptorIsLeftAndNoneOfTheCallersIsClosed) {
  const std::size_t before = OpenDescriptors();
  ORVAStgPoolBatchLockRecord record{.fd = -1};
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(ORVAStgPoolBatchLock(&record, &kVolume), 0);
    // A second lock into a record that holds one would lose the first descriptor.
    const int held = record.fd;
    EXPECT_EQ(ORVAStgPoolBatchLock(&record, &kVolume), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    EXPECT_EQ(record.fd, held);
    ORVAStgPoolBatchUnlock(&record);
    ORVAStgPoolBatchUnlock(&record);
  }
  EXPECT_EQ(OpenDescriptors(), before);

  // A record that a caller only zeroed holds no lock: its descriptor 0 is not the library's to close.
  ORVAStgPoolBatchLockRecord zeroed{};
  ORVAStgPoolBatchUnlock(&zeroed);
  EXPECT_EQ(zeroed.fd, 0);
  EXPECT_NE(::fcntl(0, F_GETFD), -1);
  ORVAStgPoolBatchUnlock(nullptr);

  // A lock folder that cannot be made: the lock is not taken.
  ASSERT_TRUE(std::filesystem::remove_all("/run/space/lock/pool_batch"));
  ASSERT_TRUE(ReplaceFile("/run/space/lock/pool_batch", ""));
  EXPECT_EQ(ORVAStgPoolBatchLock(&record, &kVolume), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
  EXPECT_EQ(record.fd, -1);
  EXPECT_EQ(OpenDescriptors(), before);
  ASSERT_TRUE(std::filesystem::remove("/run/space/lock/pool_batch"));

  EXPECT_EQ(ORVAStgPoolBatchLock(nullptr, &kVolume), -1);
  EXPECT_EQ(ORVAStgPoolBatchLock(&record, nullptr), -1);
  const SpaceInfo nameless{};
  EXPECT_EQ(ORVAStgPoolBatchLock(&record, &nameless), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAStgPoolBatchLockByReuseId(&record, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace orva::test
