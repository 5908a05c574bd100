#include <sys/sem.h>
#include <sys/stat.h>

#include <cerrno>

#include <orva/storage/lock.h>

#include "base/log.h"
#include "util/lock_semaphore.h"

int ORVASpaceLockGet(const char* szLockFile, SpaceLockInfo* pInfo) {
  if (!szLockFile || !pInfo) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);

  struct stat status;
  if (stat(szLockFile, &status) != 0) {
    return FAIL_SILENT(errno == ENOENT ? OLIBC_ERR_STATE_FILE : OLIBC_ERR_NO_INFO);
  }
  const int semaphore = orva::OpenLockSemaphore(szLockFile);
  if (semaphore < 0) return FAIL_SILENT(OLIBC_ERR_NO_INFO);

  const int value = semctl(semaphore, 0, GETVAL);
  if (value < 0) return FAIL_WITH(OLIBC_ERR_NO_INFO, "fail to count semaphore %d, errno=%m", semaphore);
  const int pid = semctl(semaphore, 0, GETPID);
  if (pid < 0)
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "fail to get pid of semaphore: %u, errno=%m", static_cast<unsigned>(semaphore));
  const int waiters = semctl(semaphore, 0, GETNCNT);
  if (waiters < 0) {
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "fail to get waiting process of semaphore: %d, errno=%m", semaphore);
  }
  *pInfo = SpaceLockInfo{.value = value, .pid = pid, .waiters = waiters};
  return 0;
}

int ORVASpaceLockDel(const char* szLockFile) {
  if (!szLockFile) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);

  const int semaphore = orva::OpenLockSemaphore(szLockFile);
  if (semaphore < 0) return -1;
  if (semctl(semaphore, 0, IPC_RMID) != 0) return FAIL("fail to count semaphore errno=%m");
  return 0;
}
