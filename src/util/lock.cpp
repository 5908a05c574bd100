#include <sys/sem.h>

#include <orva/storage/lock.h>

#include "base/log.h"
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

constexpr short kGive = 1;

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
  if (orva::TakeLockSemaphore(semaphore, waitSeconds) < 0) return -1;
  return semaphore;
}

void ORVASpaceUnLock(int handle) {
  if (handle < 0) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return;
  }
  // With SEM_UNDO, as the take was, so that the kernel has nothing left to give back when the process exits.
  sembuf give{.sem_num = 0, .sem_op = kGive, .sem_flg = SEM_UNDO};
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
