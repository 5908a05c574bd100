#include <sys/sem.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include <orva/storage/lock.h>

#include "base/log.h"
#include "base/syscall.h"
#include "util/lock_semaphore.h"

// The file names are shared with the other programs that take these locks, misspelling included; ids 2 and 1 stand
// in this order.
const SpaceLockFile rgLockFile[] = {
    {SPACE_LOCK_BATCH, "/run/space/lock/action_batch.lock"},
    {SPACE_LOCK_SERVICE, "/run/space/lock/action_service.lock"},
    {SPACE_LOCK_LVM_VG, "/run/space/lock/action_lvm_vg.lock"},
    {SPACE_LOCK_GET_SEQ, "/run/space/lock/action_get_seq.lock"},
    {SPACE_LOCK_VIRTUAL_REPO_CONF, "/run/space/lock/action_virtual_repo_conf.lock"},
    {SPACE_LOCK_VIRTUAL_DISK_CONF, "/run/space/lock/action_virtuak_dsik_conf.lock"},
    {SPACE_LOCK_ISCSI_ALL_CONF, "/run/space/lock/action_iscsi_all_conf.lock"},
    {SPACE_LOCK_DATA_SCRUBBING_CONF, "/run/space/lock/action_data_scrubbing_conf.lock"},
    {SPACE_LOCK_RAID_SETTING_CONF, "/run/space/lock/action_raid_setting.conf.lock"},
    {SPACE_LOCK_DATA_SCRUBBING_TMP_CONF, "/run/space/lock/action_data_scrubbing_tmp_conf.lock"},
    {SPACE_LOCK_RESOURCE_CONF, "/run/space/lock/action_resource_conf.lock"},
    {SPACE_LOCK_RAID_STRIPE_CACHE_RESIZE, "/run/space/lock/action_raid_stripe_cache_resize.lock"},
    {SPACE_LOCK_OPERATION_TARGET_CHECK, "/run/space/lock/action_operation_target_check.lock"},
    {SPACE_LOCK_RAID_BITMAP_ACTION, "/run/space/lock/action_raid_bitmap_action.lock"},
    {0, nullptr},
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr short kTake = -1;
constexpr short kGive = 1;

// One step on semaphore 0, undone by the kernel when the process ends.
sembuf Step(short delta) { return sembuf{.sem_num = 0, .sem_op = delta, .sem_flg = SEM_UNDO}; }

// Takes the semaphore; a signal does not cut the wait short. False with errno EAGAIN when the wait expired.
bool Take(int semaphore, int waitSeconds) {
  sembuf take = Step(kTake);
  if (waitSeconds < 0) {
    return orva::RetryOnInterrupt([&] { return semop(semaphore, &take, 1); }) == 0;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
    const auto nanos = left > 0 ? left : 0;
    constexpr long kNanosPerSecond = 1000000000;
    const timespec timeout{.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond),
                           .tv_nsec = static_cast<long>(nanos % kNanosPerSecond)};
    if (semtimedop(semaphore, &take, 1, &timeout) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

const char* ORVALockFileGet(int id) {
  for (const SpaceLockFile* row = rgLockFile; row->szPath; ++row) {
    if (row->id == id) return row->szPath;
  }
  return nullptr;
}

int ORVASpaceLock(int id, int waitSeconds) {
  const char* lockFile = ORVALockFileGet(id);
  if (!lockFile) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  orva::PrepareLockDirectory();

  const int semaphore = orva::OpenLockSemaphore(lockFile);
  if (semaphore < 0) return -1;
  if (!Take(semaphore, waitSeconds)) {
    if (errno == EAGAIN) return FAIL_SILENT(OLIBC_ERR_TIMEOUT);
    return FAIL("semop fail semid %X errno = %m\n", semaphore);
  }
  return semaphore;
}

void ORVASpaceUnLock(int handle) {
  if (handle < 0) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return;
  }
  sembuf give = Step(kGive);
  if (semop(handle, &give, 1) != 0) LOG(LOG_ERR, "semop fail semid %d errno = %m\n", handle);
}

void ORVASpaceUnLockMulti(const int* pHandles, int count) {
  if (!pHandles || count < 1) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return;
  }
  for (int i = count - 1; i >= 0; --i) {
    if (pHandles[i] >= 0) ORVASpaceUnLock(pHandles[i]);
  }
}
