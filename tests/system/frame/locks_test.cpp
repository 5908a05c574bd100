// The storage locks on a real kernel: the kernel gives a dead holder's lock back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <orva/platform/errors.h>
#include <orva/storage/lock.h>

namespace {

TEST(Locks, AKilledHolderGivesItsLockBack) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  // The child reports through the pipe, so the parent goes on only once the lock is held. It then
  // pauses to keep the lock, and leaves by _exit to skip the parent's test teardown.
  if (holder == 0) {
    const char held = ORVASpaceLock(SPACE_LOCK_RESOURCE_CONF, SPACE_LOCK_WAIT_TRY) >= 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');

  EXPECT_EQ(ORVASpaceLock(SPACE_LOCK_RESOURCE_CONF, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_TIMEOUT);
  kill(holder, SIGKILL);
  int status = 0;
  // SIGKILL takes effect asynchronously. Once the child is reaped its descriptors are closed, so
  // the attempt below can succeed without waiting.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);

  const int handle = ORVASpaceLock(SPACE_LOCK_RESOURCE_CONF, SPACE_LOCK_WAIT_TRY);
  EXPECT_GE(handle, 0);
  ORVASpaceUnLock(handle);

  struct stat directory{};
  ASSERT_EQ(stat("/run/space/lock", &directory), 0);
  EXPECT_EQ(directory.st_mode & 07777, 01777u);
  ASSERT_EQ(stat("/run/space", &directory), 0);
  EXPECT_EQ(directory.st_mode & 07777, 0755u);
}

}  // namespace
