// Build files: written whole through a temporary sibling, read back, listed, kept as persistent copies, removed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/process.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_build.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "base/umask_scope.h"
#include "space/model/build_file_text.h"

namespace sp = orva::space;

namespace {

// Size hint of a record's lists.
constexpr int kListHint = 64;
constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr const char* kCopyProgram = "/bin/cp";

// Deletes a file; one that is not there is fine.
bool Delete(const std::string& path) {
  // ENOENT counts as success, so callers can clear paths that may never have been made, such as
  // the persistent copy of a build that was not committed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  LOG(LOG_ERR, "Failed to remove %s, errno=%m", path.c_str());
  return false;
}

bool EnsureList(OLIBCSzList** list) {
  if (!*list) *list = OLIBCSzListAlloc(kListHint);
  return *list != nullptr;
}

// A new record of the build file of a name, with the pid and sequence of the name; nothing when it cannot be read.
// Out of memory throws.
orva::Owned<SpaceBuildFileObj> ReadNamed(const std::string& file, const sp::BuildFileName& name, int priority) {
  orva::Owned<SpaceBuildFileObj> record(ORVASpaceBuildFileObjAlloc());
  if (!record) throw std::bad_alloc();
  // Set before the read, because a valid "pid" line in the file overwrites it. The pid from the
  // name stands when the file has no such line or a bad number in it.
  record->pid = name.pid;
  if (ReadSpaceBuildFromFile(file.c_str(), record.get()) < 0) {
    LOG(priority, "Failed to read building object from %s", file.c_str());
    return nullptr;
  }
  // The text of a build file has no key for the sequence, so the file name is its one source.
  record->fileSeq = name.seq;
  return record;
}

// The list of records, freed unless handed out.
using Records = orva::Owned<SpaceBuildFileObj>;

void PushRecord(Records& list, orva::Owned<SpaceBuildFileObj> record) {
  // The raw head leaves the owner before the push, since the push may replace it. The reset then
  // finds the owner empty and frees nothing.
  SpaceBuildFileObj* head = list.release();
  ORVASpaceBuildFileObjPush(&head, record.release());
  list.reset(head);
}

// Whether a process still has a build file (or one being written) in the run folder.
bool HoldsBuildFile(int pid) {
  // Any entry of the pid counts, a ".tmp" sibling included, so a process in the middle of its
  // first write already holds one. A folder that cannot be opened reads as holding none.
  const orva::Directory folder(::opendir(sp::kRunFolder));
  if (!folder) return false;
  while (const dirent* entry = ::readdir(folder.get())) {
    const auto name = sp::ParseBuildFileName(entry->d_name);
    if (name && name->pid == pid) return true;
  }
  return false;
}

}  // namespace

SpaceBuildFileObj* ORVASpaceBuildFileObjAlloc(void) {
  // The zeroed memory matters: pNext starts as the end of a chain, and blOwnGroups at 0 keeps the
  // free function away from multi_raid_disks until the record owns some.
  auto* record = static_cast<SpaceBuildFileObj*>(std::calloc(1, sizeof(SpaceBuildFileObj)));
  if (!record) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc space building object, errno=%m");
  record->building_devices = OLIBCSzListAlloc(kListHint);
  record->disks = OLIBCSzListAlloc(kListHint);
  if (!record->building_devices || !record->disks) {
    ORVASpaceBuildFileObjFree(record);
    return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc space building device, errno=0x%X", OLIBC_ERR_NO_MEMORY);
  }
  return record;
}

// Frees the whole chain from pHead on, not one record. A record that is to outlive the call must
// be unlinked first.
void ORVASpaceBuildFileObjFree(SpaceBuildFileObj* pHead) {
  while (pHead) {
    SpaceBuildFileObj* next = pHead->pNext;
    OLIBCSzListFree(pHead->building_devices);
    OLIBCSzListFree(pHead->disks);
    // Groups that a caller merely attached stay the caller's. ApplyBuildFileValues sets the flag
    // when it hands over groups that it parsed itself.
    if (pHead->blOwnGroups == 1) {
      ORVASpaceMultiDiskGroupInFree(pHead->multi_raid_disks, ORVASpaceMultiRAIDAddDiskInFree);
    }
    std::free(pHead);
    pHead = next;
  }
}

// Prepares a record for the calling process and empties its two lists, which must have been
// allocated before. Fields not named here, such as the groups, pNext and reuse_space_id, keep what
// they held.
int ORVASpaceBuildFileObjInit(int fileSeq, int build_task, int step, const char* path, int space_type, int device_type,
                              SpaceBuildFileObj* pObj) {
  if (!pObj || !path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  pObj->pid = ::getpid();
  pObj->fileSeq = fileSeq;
  pObj->build_task = build_task;
  pObj->step = step;
  pObj->space_type = space_type;
  pObj->device_type = device_type;
  // The bound leaves one byte for the terminating zero, so a path that is too long is cut and
  // never overruns the field.
  const std::size_t length = strnlen(path, sizeof(pObj->path) - 1);
  std::memcpy(pObj->path, path, length);
  pObj->path[length] = '\0';
  OLIBCSzListRemoveAll(pObj->building_devices);
  OLIBCSzListRemoveAll(pObj->disks);
  pObj->pool_path[0] = '\0';
  pObj->raid_level = 0;
  pObj->cur_step_count = 0;
  pObj->total_step_count = 0;
  return 0;
}

// The first record becomes the head, and each later one goes in directly behind it. Pushing 1, 2,
// 3 gives the order 1, 3, 2. The head pointer therefore stays the same after the first push, while
// the pNext of a later record is overwritten.
void ORVASpaceBuildFileObjPush(SpaceBuildFileObj** ppHead, SpaceBuildFileObj* pObj) {
  if (!ppHead || !pObj) return;
  if (!*ppHead) {
    *ppHead = pObj;
    return;
  }
  pObj->pNext = (*ppHead)->pNext;
  (*ppHead)->pNext = pObj;
}

int ORVASpaceBuildFileSet(const SpaceBuildFileObj* pObj) try {
  if (!pObj) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Parameter error");
  // The folder is created under a mask of 0, so the mode asked for it is not narrowed. The second
  // scope then sets the mask for the marker and the build file.
  const orva::UmaskScope callersMask(0);
  if (ORVASpaceTmpFolderCreate() < 0) return FAIL("Failed to create '%s'", sp::kRunFolder);
  const orva::UmaskScope fileMask(orva::kWriteMask);

  const std::string text = sp::BuildFileText(*pObj);
  const std::string file = sp::BuildFilePath(pObj->pid, pObj->fileSeq);
  const std::string temporary = sp::BuildFileTemporaryPath(pObj->pid, pObj->fileSeq);
  // A marker that this call makes goes again with a build file that does not come to be.
  const std::string marker = sp::BusyMarkerPath(pObj->pid);
  // Stays false when the marker was already there, so a failed rewrite does not take away the
  // marker that belongs to an earlier build file of this process.
  bool marked = false;
  // A repair gets no marker. A marker that cannot be made is logged, but the build file is still
  // written.
  if (pObj->build_task != SPACE_TASK_REPAIR && !orva::Exists(marker)) {
    marked = OLIBCFileTouch(marker.c_str()) == 0;
    if (!marked) LOG(LOG_ERR, "Fail to touch file [%s]", marker.c_str());
  }
  // Runs on each failing return below and also when an exception leaves the function, until it is
  // dismissed.
  orva::Guard dropMarker([&] {
    if (marked) ::unlink(marker.c_str());
  });
  // The text goes to the temporary sibling, which is then renamed over the build file. Both are in
  // the same folder, so a reader finds either the old text or the new one, whole.
  switch (orva::ReplaceFileAt(file, text, kFileMode, temporary)) {
    case orva::ReplaceStep::kOpen:
      return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to fopen %s, errno=%m", temporary.c_str());
    case orva::ReplaceStep::kWrite:
      return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write %s, errno=%m", temporary.c_str());
    case orva::ReplaceStep::kRename:
      return FAIL_WITH(OLIBC_ERR_WRITE, "Fail to rename [%s] to [%s]. %m", temporary.c_str(), file.c_str());
    case orva::ReplaceStep::kDone:
      break;
  }
  // From here on the marker lives as long as the build file. ORVASpaceBuildFileRemove takes it
  // away, or ORVASpaceBuildFileGet once the process is dead.
  dropMarker.Dismiss();
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceBuildFileUpdate(int step, const char* szDevice, SpaceBuildFileObj* pObj) {
  if (!pObj) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameter");
  // The record changes before the file does, so after a failed write it is ahead of what is on
  // disk.
  pObj->step = step;
  // A null device leaves the current devices alone. Any other replaces the whole list, so it then
  // holds just that one device.
  if (szDevice) {
    if (!EnsureList(&pObj->building_devices)) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
    OLIBCSzListRemoveAll(pObj->building_devices);
    if (OLIBCSzListPush(&pObj->building_devices, szDevice) < 0) return FAIL("Failed to set building device");
  }
  return ORVASpaceBuildFileSet(pObj);
}

int ORVASpaceBuildFileCommit(const SpaceBuildFileObj* pObj) try {
  if (!pObj) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Parameter error");
  // The folder lies inside the parent, so the parent has to be made first.
  if (!orva::MakeDirectory(sp::kPersistentParent, kFolderMode) ||
      !orva::MakeDirectory(sp::kPersistentFolder, kFolderMode)) {
    return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to mkdir : %s , errno=%m", sp::kPersistentFolder);
  }
  const std::string file = sp::BuildFilePath(pObj->pid, pObj->fileSeq);
  const std::string copy = sp::PersistentCopyPath(pObj->pid, pObj->fileSeq);
  // With the build file gone, an older copy describes a build that is over. It is deleted so that
  // a later restore does not bring it back, and the commit succeeds.
  if (!orva::Exists(file)) return Delete(copy) ? 0 : -1;
  const int code = OLIBCExecl(kCopyProgram, OLIBC_EXEC_STORAGE, file.c_str(), copy.c_str(), nullptr);
  // The code of the copy program is passed on unchanged, so callers must test for non-zero and not
  // just for a negative result.
  if (code != 0) {
    LOG(LOG_ERR, "Failed to copy '%s' to '%s', err = %d", file.c_str(), copy.c_str(), code);
    return code;
  }
  ORVAStgCoreFileSync(copy.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

int ReadSpaceBuildFromFile(const char* szFile, SpaceBuildFileObj* pObj) try {
  if (!pObj || !szFile) {
    LOG(LOG_DEBUG, "Parameter error");
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  orva::Owned<OLIBCSzHash> pairs;
  OLIBCSzHash* raw = nullptr;
  // Cleared first, so that an open error seen after the read comes from this read and not from an
  // earlier call.
  SET_ERROR(OLIBC_ERR_NONE);
  const int read = OLIBCFileGetPair(szFile, &raw);
  pairs.reset(raw);
  const bool unopened = read == 0 && OLIBCErrGet() == OLIBC_ERR_OPEN;
  const auto valueOf = [&](const char* key) { return OLIBCSzHashGetValue(pairs.get(), key); };
  bool known = false;
  // One known key is enough to accept the file. The check of read comes first, so valueOf is not
  // asked when no pairs were read; a file with nothing but foreign keys is refused.
  for (const char* key : sp::kBuildFileKeys) known = known || (read > 0 && valueOf(key));
  if (!known) {
    LOG(LOG_ERR, "Failed to alloc open %s, errno=%m", szFile);
    // A file that could not be opened gets its own error code, which lets callers tell it from one
    // that was opened but held nothing usable.
    if (unopened) SET_ERROR(OLIBC_ERR_STATE_FILE);
    return -1;
  }
  sp::ApplyBuildFileValues(valueOf, pObj);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceBuildFileGet(SpaceBuildFileObj** ppList) try {
  // The list must come in as null, because the result overwrites the pointer and an older list
  // would be lost.
  if (!ppList || *ppList) {
    LOG(LOG_DEBUG, "Parameter error");
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  struct stat status;
  if (::stat(sp::kRunFolder, &status) != 0) {
    // A missing folder means that nothing is being built: success, with the list still null.
    if (errno == ENOENT) return 0;
    LOG(LOG_DEBUG, "Failed to access %s, errno=%m", sp::kRunFolder);
    return -1;
  }
  const orva::Directory folder(::opendir(sp::kRunFolder));
  if (!folder) {
    if (errno == ENOENT) SET_ERROR(OLIBC_ERR_STATE_FILE);
    LOG(LOG_DEBUG, "Failed to alloc open dir %s, errno=%m", sp::kRunFolder);
    return -1;
  }
  Records list;
  while (const dirent* entry = ::readdir(folder.get())) {
    const auto name = sp::ParseBuildFileName(entry->d_name);
    if (!name) continue;
    const std::string file = orva::PathIn(sp::kRunFolder, entry->d_name);
    // An answer other than 1 counts as a dead process. Its build file or leftover temporary goes,
    // and so does its marker, which makes this listing also the cleanup after a crash.
    if (OLIBCProcAlive(name->pid) != 1) {
      Delete(file);
      Delete(sp::BusyMarkerPath(name->pid));
      continue;
    }
    // A live writer's temporary file is half-written until its rename.
    if (name->temporary) continue;
    auto record = ReadNamed(file, *name, LOG_DEBUG);
    // A file that cannot be read is skipped and the scan goes on, so one bad file does not hide
    // the others.
    if (record) PushRecord(list, std::move(record));
  }
  *ppList = list.release();
  return 0;
} catch (const std::bad_alloc&) {
  LOG(LOG_DEBUG, "Failed to alloc space building object, errno=%m");
  return FAIL_SILENT(OLIBC_ERR_NO_MEMORY);
}

int ORVASpaceBuildFileRestore(SpaceBuildFileObj** ppList) try {
  if (!ppList || *ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Parameter error");
  const orva::Directory folder(::opendir(sp::kPersistentFolder));
  if (!folder) {
    // The result 1 tells a folder that does not exist apart from a failure and from a scan that
    // ran.
    if (errno == ENOENT) return SET_ERROR(OLIBC_ERR_STATE_FILE), 1;
    return FAIL("Failed to alloc open dir %s, errno=%m", sp::kPersistentFolder);
  }
  // The copies go only once every record is in hand: a scan that runs out of memory loses none.
  Records list;
  std::vector<std::string> read;
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    std::string file = orva::PathIn(sp::kPersistentFolder, entryName);
    if (const auto name = sp::ParsePersistentName(entryName)) {
      auto record = ReadNamed(file, *name, LOG_ERR);
      if (record) PushRecord(list, std::move(record));
    }
    // Outside the name check on purpose: entries with foreign names and copies that could not be
    // read are collected for deletion too.
    read.push_back(std::move(file));
  }
  // Restoring consumes the copies, so a second call finds none of them. A copy that cannot be
  // deleted is logged and does not fail the restore.
  for (const std::string& file : read) Delete(file);
  *ppList = list.release();
  return 0;
} catch (const std::bad_alloc&) {
  LOG(LOG_ERR, "Failed to alloc space building object, errno=%m");
  return FAIL_SILENT(OLIBC_ERR_NO_MEMORY);
}

int ORVASpaceBuildFileRemove(const SpaceBuildFileObj* pHead) try {
  bool removed = true;
  for (const SpaceBuildFileObj* record = pHead; record; record = record->pNext) {
    // Delete stands left of the &&, so it still runs after an earlier failure. One stubborn file
    // does not keep the rest from being removed.
    removed = Delete(sp::BuildFilePath(record->pid, record->fileSeq)) && removed;
    removed = Delete(sp::PersistentCopyPath(record->pid, record->fileSeq)) && removed;
    // The marker is the process's: an operation that pauses its own space still holds a build file of its own.
    if (!HoldsBuildFile(record->pid)) removed = Delete(sp::BusyMarkerPath(record->pid)) && removed;
  }
  return removed ? 0 : -1;
}
CATCH_NO_MEMORY(-1)

SpaceBuildFileObj* ORVASpaceBuildFileSearch(SpaceBuildFileObj* pHead, const SpaceBuildFileFilter* pFilter) {
  if (!pHead || !pFilter) return nullptr;
  for (SpaceBuildFileObj* record = pHead; record; record = record->pNext) {
    // Either criterion is enough, and a null one is skipped. The first record in chain order that
    // matches wins; a filter with both null finds nothing.
    if (pFilter->szDisk && record->disks && OLIBCSzListFind(record->disks, pFilter->szDisk) >= 0) return record;
    if (pFilter->szPath && std::strcmp(record->path, pFilter->szPath) == 0) return record;
  }
  return nullptr;
}

int ORVASpaceDiskReplaceFakeMultiRaidInputGet(const SpaceInfo* pSpace, const char* szReplacedDisk,
                                              const char* szNewDisk, SpaceMultiDiskGroupIn** ppGroup) {
  if (!pSpace || !szReplacedDisk || !szNewDisk || !ppGroup || *ppGroup) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  }
  // Owned from the start, so each failing return below frees the group along with the target it
  // may already have.
  sp::OwnedGroups group(ORVASpaceMultiDiskGroupInAlloc());
  if (!group || !group->pDisks) {
    LOG(LOG_DEBUG, "Failed to alloc multi disk gropu input");
    return -1;
  }
  const RAIDListFilter filter{szReplacedDisk, nullptr, nullptr, RAID_FILTER_BY_PARTITION};
  RAIDInfo* array = nullptr;
  if (RAIDListSearch(pSpace->pRaidList, &filter, &array) < 1 || !array) {
    return FAIL("disk (%s) doest not belong to any raid", szReplacedDisk);
  }
  // The target is the existing array that holds the replaced disk, marked as not new, and the new
  // disk becomes the disk of the group. A build file then spells it "<array path>|<new disk>".
  group->pTarget = ORVASpaceMultiRAIDAddDiskInAlloc(array->szPath, 0);
  if (!group->pTarget || OLIBCSzListPush(&group->pDisks, szNewDisk) < 0) {
    return FAIL("Failed to make the group of %s", szNewDisk);
  }
  *ppGroup = group.release();
  return 0;
}
