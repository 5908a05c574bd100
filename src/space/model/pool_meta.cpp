// The pool metadata area of a volume group: opening it (making it anew when its logical volume is gone), and one
// operation per open.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <orva/platform/errors.h>
#include <orva/storage/lock.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/syscall.h"
#include "base/text.h"
#include "space/model/pool_meta_area.h"

namespace {

namespace pm = orva::space::pool_meta;

using Clock = std::chrono::steady_clock;

// Writers wait for each other as long as for a storage lock, looking again at this pace.
constexpr auto kLockWait = std::chrono::seconds(SPACE_LOCK_WAIT_DEFAULT);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

std::string AreaPath(const char* szVgPath) { return orva::PathIn(szVgPath, POOL_META_LV_NAME); }

// Sets the error code itself, so the operations below only have to return -1. Descriptor 0 counts
// as open; closed is marked by a negative one.
bool IsOpen(const SpacePoolMeta* meta) {
  if (meta && meta->fd >= 0) return true;
  SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
  LOG(LOG_ERR, "bad parameters");
  return false;
}

int AddV1(SpacePoolMeta* meta, const char* key, const char* value) {
  if (!IsOpen(meta)) return -1;
  if (!key || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  // The device wrapper works on the descriptor of the open area, so several operations can follow
  // one another under one open and one lock.
  pm::FdDevice device(meta->fd, meta->szPath);
  return pm::Add(device, meta->header, key, value);
}

int GetV1(SpacePoolMeta* meta, const char* key, char* out, size_t size) try {
  if (!IsOpen(meta)) return -1;
  if (!key || !out || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  pm::FdDevice device(meta->fd, meta->szPath);
  std::string value;
  const int found = pm::Get(device, meta->header, key, &value);
  // The answer is 1 for found, 0 for not found and -1 for failure. Only a found value is copied,
  // so the buffer is untouched on 0, and a failed copy turns 1 into -1.
  return found == 1 && orva::CopyOut(out, size, value) < 0 ? -1 : found;
}
CATCH_NO_MEMORY(-1)

int KeyFindByValueV1(SpacePoolMeta* meta, const char* value, char* out, size_t size) try {
  if (!IsOpen(meta)) return -1;
  if (!value || !out || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  pm::FdDevice device(meta->fd, meta->szPath);
  std::string key;
  const int found = pm::KeyFindByValue(device, meta->header, value, &key);
  // Answers as GetV1 does, with the key of the matching record in the buffer.
  return found == 1 && orva::CopyOut(out, size, key) < 0 ? -1 : found;
}
CATCH_NO_MEMORY(-1)

int SetV1(SpacePoolMeta* meta, const char* key, const char* value) {
  if (!IsOpen(meta)) return -1;
  if (!key || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  pm::FdDevice device(meta->fd, meta->szPath);
  // The result is passed on unchanged because Put relies on it: 0 says that no record was there to
  // change.
  return pm::Set(device, meta->header, key, value);
}

int DeleteV1(SpacePoolMeta* meta, const char* key) {
  if (!IsOpen(meta)) return -1;
  if (!key) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  pm::FdDevice device(meta->fd, meta->szPath);
  return pm::Delete(device, meta->header, key);
}

int EnumV1(SpacePoolMeta* meta, OLIBCSzHash** hash) try {
  if (!IsOpen(meta)) return -1;
  if (!hash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  pm::FdDevice device(meta->fd, meta->szPath);
  return pm::Enum(device, meta->header, [&](const std::string& key, const std::string& value) {
    // A pair that cannot be stored is logged and the walk goes on, so the hash may lack pairs
    // although the enumeration succeeds.
    if (OLIBCSzHashSetValue(hash, key.c_str(), value.c_str()) < 0) {
      LOG(LOG_ERR, "failed to put meta (%s,%s) into hash", key.c_str(), value.c_str());
    }
  });
}
CATCH_NO_MEMORY(-1)

constexpr SpacePoolMetaV1Ops kOpsV1 = {AddV1, GetV1, KeyFindByValueV1, SetV1, DeleteV1, EnumV1};

// Waits, within the storage locks' wait, for the area's exclusive lock on its open descriptor; the lock goes with the
// descriptor. A writer stuck on the device must not hold back the others for ever.
bool LockExclusive(const SpacePoolMeta& meta) {
  // A steady clock keeps the wait the same when the system time is changed.
  const auto deadline = Clock::now() + kLockWait;
  for (;;) {
    // The lock is asked for without blocking, because a blocking flock could not be given a
    // deadline. The first try comes before the deadline is looked at, so a free lock is taken at
    // once.
    if (::flock(meta.fd, LOCK_EX | LOCK_NB) == 0) return true;
    // A lock held elsewhere and an interrupting signal are both reasons to try again; other errors
    // would not pass with waiting.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      REPORT_WITH(OLIBC_ERR_LOCK, "Failed to lock pool meta: %s, errno=%m", meta.szPath);
      return false;
    }
    if (Clock::now() >= deadline) {
      REPORT_WITH(OLIBC_ERR_TIMEOUT, "Timed out waiting for the lock of pool meta: %s", meta.szPath);
      return false;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

// Makes the area anew when its logical volume is gone, or its node when only that is missing.
int RestoreMissingArea(const char* szVgPath, const std::string& path) {
  LOG(LOG_ERR, "Fail to found pool meta, recreate it! -> [%s]", path.c_str());
  // 0 means that the logical volume is gone and 1 that it exists without its node. Another answer
  // changes nothing here and still returns 0, which leaves it to the open that follows to report
  // the missing path.
  const int exists = LVMLvExist(szVgPath, POOL_META_LV_NAME);
  if (exists == 0) {
    // The new area gets a fresh header only; records of the lost one are not brought back.
    if (ORVASpacePoolMetaCreate(szVgPath) < 0) {
      LOG(LOG_ERR, "Failed to create pool meta: [%s], errno=%m", path.c_str());
      return FAIL("Failed to recreate pool meta");
    }
  } else if (exists == 1) {
    LOG(LOG_ERR, "lv exist, use 'vgscan --mknodes' to restore");
    // A failure is only logged, since the caller's open shows whether the node has come back.
    if (ORVAStgCoreSpaceExecl("/sbin/lvm", "vgscan", "--mknodes", nullptr) != 0) {
      LOG(LOG_ERR, "Unable to 'vgscan --mknodes' " ERRSLOT_FMT, ERRSLOT);
    }
  }
  return 0;
}

// One open area, closed when the owner goes.
struct OpenArea {
  SpacePoolMeta meta{};
  SpacePoolMetaV1Ops ops{};
  // Zero initialisation would leave descriptor 0, which is a valid one, and the destructor would
  // close it if the area was never opened.
  OpenArea() { meta.fd = -1; }
  // A copy would close the same descriptor a second time.
  OpenArea(const OpenArea&) = delete;
  OpenArea& operator=(const OpenArea&) = delete;
  // Closing also ends the writer's lock, so the lock lasts exactly as long as this object keeps
  // the area open.
  ~OpenArea() { ORVASpacePoolMetaClose(&meta); }
  int Open(const char* szVgPath, int flags) { return ORVASpacePoolMetaOpen(szVgPath, flags, &meta, &ops); }
};

}  // namespace

// Reads from the descriptor's current position and moves it past the header on success. Magic and
// version are not judged here; ORVASpacePoolMetaOpen does that.
int ORVASpacePoolMetaHeaderRead(int fd, SpacePoolMetaHeader* pHeader) {
  if (fd < 0 || !pHeader) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return FAIL_WITH(OLIBC_ERR_READ, "Fail to do lseek. %m");
  pm::FdDevice device(fd, "pool meta");
  if (!pm::ReadHeader(device, at, pHeader)) return -1;
  // The header is read at an explicit offset, so the position is set here and does not depend on
  // how the device wrapper reads.
  if (::lseek(fd, at + off_t{pm::kHeaderBytes}, SEEK_SET) < 0) return FAIL_WITH(OLIBC_ERR_READ, "Fail to do lseek. %m");
  return 0;
}

// Writes the header held in memory at the current position, so the descriptor must be open for
// writing and stand where the header belongs, as it does right after ORVASpacePoolMetaInit.
int ORVASpacePoolMetaHeaderSet(SpacePoolMeta* pMeta) {
  if (!IsOpen(pMeta)) return -1;
  const off_t at = ::lseek(pMeta->fd, 0, SEEK_CUR);
  if (at < 0) return FAIL_WITH(OLIBC_ERR_WRITE, "Fail to do lseek. %m");
  pm::FdDevice device(pMeta->fd, pMeta->szPath);
  if (!pm::WriteHeader(device, at, pMeta->header)) return -1;
  // Success is reported only after the flush, so a caller does not take a header for stored that
  // the device has not accepted.
  if (!device.Flush()) return FAIL_WITH(OLIBC_ERR_WRITE, "failed to sync meta header of %s, errno=%m", pMeta->szPath);
  if (::lseek(pMeta->fd, at + off_t{pm::kHeaderBytes}, SEEK_SET) < 0) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Fail to do lseek. %m");
  }
  return 0;
}

void ORVASpacePoolMetaClose(SpacePoolMeta* pMeta) {
  // Null and already closed areas are accepted, and the descriptor is set to -1 afterwards, so
  // closing twice does nothing the second time.
  if (!pMeta || pMeta->fd < 0) return;
  ::close(pMeta->fd);
  pMeta->fd = -1;
}

// Opens the area's node and prepares a new header in memory only. It neither reads nor writes the
// area and takes no lock.
int ORVASpacePoolMetaInit(const char* szVgPath, int openFlags, SpacePoolMeta* pMeta) try {
  if (!szVgPath || !pMeta) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  // Set before the first step that can fail, so that the caller may close the area after a
  // failure.
  pMeta->fd = -1;
  const std::string path = AreaPath(szVgPath);
  if (!orva::CopyText(pMeta->szPath, path)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "path too long: %s", szVgPath);
  // Without close-on-exec a program started meanwhile would inherit the descriptor, and with it
  // keep the flock alive after this process has closed its own.
  pMeta->fd = orva::RetryOnInterrupt([&] { return ::open(path.c_str(), openFlags | O_CLOEXEC); });
  if (pMeta->fd < 0) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open path: %s, errno=%m", path.c_str());
  pMeta->header = pm::NewHeader();
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolMetaCreate(const char* szVgPath) try {
  if (!szVgPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  // The size is in MiB. If a later step fails, the logical volume made here remains.
  if (LVMLvCreate(szVgPath, POOL_META_LV_NAME, POOL_META_LV_SIZE_MIB) < 0) {
    return FAIL("failed to create LVM: %s", szVgPath);
  }
  OpenArea area;
  // Init is used and not ORVASpacePoolMetaOpen, which would demand a valid header that is only
  // written in the next step.
  if (ORVASpacePoolMetaInit(szVgPath, O_RDWR, &area.meta) < 0) return -1;
  if (ORVASpacePoolMetaHeaderSet(&area.meta) < 0) return FAIL("failed to set meta header");
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolMetaOpen(const char* szVgPath, int openFlags, SpacePoolMeta* pMeta, SpacePoolMetaV1Ops* pOps) try {
  // On success the area stays open for the caller to close, and the operations are filled in last.
  // Failures after the open close it again, which also gives up the lock.
  if (!szVgPath || !pMeta || !pOps) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  pMeta->fd = -1;
  const std::string path = AreaPath(szVgPath);
  // A missing area is restored even for a read-only open, so a plain query can create a logical
  // volume.
  if (!orva::Exists(path) && RestoreMissingArea(szVgPath, path) < 0) return -1;
  if (ORVASpacePoolMetaInit(szVgPath, openFlags, pMeta) < 0) return -1;
  // Init left a fresh header here. It is cleared so that only what is really read from the area
  // can pass the checks below.
  pMeta->header = SpacePoolMetaHeader{};
  // Writers are kept apart from before the header is read until their change is flushed.
  const bool writer = (openFlags & O_ACCMODE) != O_RDONLY;
  // Readers take no lock and so never wait. A writer keeps its lock until the area is closed,
  // which covers several operations made under one open.
  if (writer && !LockExclusive(*pMeta)) {
    ORVASpacePoolMetaClose(pMeta);
    return -1;
  }
  if (ORVASpacePoolMetaHeaderRead(pMeta->fd, &pMeta->header) < 0) {
    LOG(LOG_ERR, "failed to ReadHeader of pool meta operators");
    ORVASpacePoolMetaClose(pMeta);
    return -1;
  }
  // The magic number is checked first, because the version field means nothing in an area that is
  // not a metadata area. The two failures carry different error codes.
  if (!pm::IsMagicValid(pMeta->header)) {
    LOG(LOG_ERR, "bad magic number: %s", pMeta->header.szMagic);
    ORVASpacePoolMetaClose(pMeta);
    return FAIL_SILENT(OLIBC_ERR_STATE_FILE);
  }
  if (pMeta->header.uiVersion != POOL_META_VERSION_1) {
    LOG(LOG_ERR, "failed to init pool meta operators, version: %u", pMeta->header.uiVersion);
    ORVASpacePoolMetaClose(pMeta);
    return FAIL_SILENT(OLIBC_ERR_NOT_SUPPORTED);
  }
  *pOps = kOpsV1;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolMetaAdd(const char* szVgPath, const char* szKey, const char* szValue) try {
  if (!szVgPath || !szKey || !szValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  // The area is closed on each way out, by the destructor, so the lock is held for this one change
  // only.
  OpenArea area;
  if (area.Open(szVgPath, O_RDWR) < 0) return FAIL("Failed to read meta operator: %s, errno=%m", szVgPath);
  if (area.ops.Add(&area.meta, szKey, szValue) < 0) {
    return FAIL("Failed to add meta body: %s (%s/%s), errno=%m", szVgPath, szKey, szValue);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolMetaGet(const char* szVgPath, const SpacePoolMetaQuery* pQuery, char* szBuffer, size_t cbBuffer) try {
  if (!szVgPath || !pQuery || !szBuffer || cbBuffer == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  OpenArea area;
  if (area.Open(szVgPath, O_RDONLY) < 0) return FAIL("Failed to read meta operator: %s", szVgPath);
  int found = 0;
  // A key goes before a value if the query has both. A query with neither looks for nothing and
  // succeeds.
  if (pQuery->szKey) {
    found = area.ops.Get(&area.meta, pQuery->szKey, szBuffer, cbBuffer);
  } else if (pQuery->szValue) {
    found = area.ops.KeyFindByValue(&area.meta, pQuery->szValue, szBuffer, cbBuffer);
  }
  // Found and not found both give 0, and the buffer is written only when something was found. A
  // caller that has to tell them apart must clear the buffer beforehand.
  return found < 0 ? -1 : 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolMetaSet(const char* szVgPath, const char* szKey, const char* szValue) try {
  if (!szVgPath || !szKey || !szValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  OpenArea area;
  if (area.Open(szVgPath, O_RDWR) < 0) return FAIL("Failed to read meta operator: %s, errno=%m", szVgPath);
  // A result of 0, no record with that key, is not a failure here and nothing is stored then; Put
  // adds the record in that case.
  if (area.ops.Set(&area.meta, szKey, szValue) < 0)
    return FAIL("Failed to set meta: %s (%s/%s)", szVgPath, szKey, szValue);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolMetaDelete(const char* szVgPath, const char* szKey) try {
  if (!szVgPath || !szKey) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  OpenArea area;
  if (area.Open(szVgPath, O_RDWR) < 0) return FAIL("Failed to read meta operator: %s, errno=%m", szVgPath);
  // Only a negative result is a failure; other results of the delete are not told apart.
  if (area.ops.Delete(&area.meta, szKey) < 0) return FAIL("Failed to delete meta: %s (%s)", szVgPath, szKey);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolMetaEnum(const char* szVgPath, OLIBCSzHash** ppHash) try {
  if (!szVgPath || !ppHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  OpenArea area;
  if (area.Open(szVgPath, O_RDONLY) < 0) return FAIL("Failed to read meta operator: %s, errno=%m", szVgPath);
  // The pairs go into the caller's hash one by one, so after a failure it may already hold some of
  // them.
  if (area.ops.Enum(&area.meta, ppHash) < 0) return FAIL("Failed to enum meta: %s", szVgPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

namespace orva::space::pool_meta {

// Changes the record of a key or adds it if there is none. Both steps share one open and so one
// lock, which keeps another writer from adding the same key in between.
int Put(const char* vgPath, const char* key, const char* value) try {
  if (!vgPath || !key || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  OpenArea area;
  if (area.Open(vgPath, O_RDWR) < 0) return FAIL("Failed to read meta operator: %s, errno=%m", vgPath);
  const int set = area.ops.Set(&area.meta, key, value);
  if (set < 0) return FAIL("Failed to set meta: %s (%s/%s)", vgPath, key, value);
  // With no record for the key, Set gives 0 and Add makes one; with a record, Set gives a positive
  // result and Add is skipped, so the key is not stored twice.
  if (set == 0 && area.ops.Add(&area.meta, key, value) < 0) {
    return FAIL("Failed to add meta body: %s (%s/%s), errno=%m", vgPath, key, value);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

}  // namespace orva::space::pool_meta
