// Reading arrays and their members from the md driver and md sysfs.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/md.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_superblock.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "raid/raid_common.h"
#include "raid/read_rules.h"

namespace {

constexpr std::string_view kMdPathPrefix = "/dev/md";
constexpr std::string_view kMemberPrefix = "dev-";
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kSectorsPerKiB = 2;
constexpr std::size_t kStateLength = 31;
constexpr std::size_t kSlotLength = 63;
constexpr std::size_t kComponentSizeBuffer = 50;
constexpr std::size_t kPartitionPathSize = 32;
constexpr std::size_t kSpeedBuffer = 64;

// One row of the translation from the platform's md status. Both crashed kinds share
// RAID_STATUS_CRASHED and are told apart only by crashReason, 1 or 2.
struct KernelStatus {
  int kernel;
  uint32_t status;
  uint32_t crashReason;
};
// A status without a row makes RAIDIoctlStatus fail, and with it the whole read of the array.
constexpr KernelStatus kStatuses[] = {
    {OLIBC_MD_STATUS_NORMAL, RAID_STATUS_NORMAL, 0},
    {OLIBC_MD_STATUS_DEGRADED, RAID_STATUS_DEGRADED, 0},
    {OLIBC_MD_STATUS_CRASHED, RAID_STATUS_CRASHED, 1},
    {OLIBC_MD_STATUS_CRASHED_OTHER, RAID_STATUS_CRASHED, 2},
};

// "/dev/md12" gives 12; "/dev/sda1" lacks the prefix and gives nothing, as does a negative number.
std::optional<int> MdNumberOf(const char* path) {
  const std::string_view text(path);
  if (!orva::StartsWith(text, kMdPathPrefix)) return std::nullopt;
  const auto number = orva::ParseInt(text.substr(kMdPathPrefix.size()));
  if (!number || *number < 0) return std::nullopt;
  return static_cast<int>(*number);
}

// A failed md request: ENODEV means that no array runs in the node, which callers take as "not there".
int MdRequestFailure(const char* message) {
  // Saved at once because later calls may change errno, and put back below because "%m" prints the
  // current value.
  const int error = errno;
  // RAIDIsDetected and ReadArray look for this code through OLIBCErrGet to turn the failure into a
  // result of 0.
  if (error == ENODEV) return FAIL_SILENT(OLIBC_ERR_NOT_FOUND);
  if (error == EINTR) return FAIL_SILENT(OLIBC_ERR_INTERRUPTED);
  errno = error;
  return FAIL_WITH(OLIBC_ERR_STORAGE, "%s, errno=%m", message);
}

// A failure that the platform's md service recorded: its code stands, an interruption becomes 0xA700.
int MdServiceFailure(const char* message) {
  const int error = errno;
  const int code = OLIBCErrGet();
  if (code == OLIBC_ERR_NOT_FOUND) return -1;
  if (error == EINTR) return FAIL_SILENT(OLIBC_ERR_INTERRUPTED);
  errno = error;
  return FAIL_WITH(OLIBC_ERR_STORAGE, "%s, errno=%m", message);
}

// Close-on-exec keeps the descriptor out of programs started meanwhile. Callers read errno after a
// failed open, so nothing that changes it may be added behind the call.
orva::Fd OpenNode(const char* path) {
  return orva::Fd(orva::RetryOnInterrupt([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }));
}

// The sorted names in a directory that start with a prefix, as a glob finds them: a directory that is not there has
// none, one that cannot be listed fails.
std::optional<std::vector<std::string>> Glob(const std::string& directory, std::string_view prefix) {
  std::vector<std::string> names;
  const orva::Directory listing(::opendir(directory.c_str()));
  if (!listing) {
    if (errno == ENOENT) return names;
    REPORT_WITH(OLIBC_ERR_STORAGE, "failed to glob '%s', errno=%m",
                (directory + "/" + std::string(prefix) + "*").c_str());
    return std::nullopt;
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    if (orva::StartsWith(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  }
  // readdir gives no fixed order. The sort is by text and not by number, so "md10" comes before
  // "md2".
  std::sort(names.begin(), names.end());
  return names;
}

// The first line of a member attribute, at most that long, without its line end.
std::optional<std::string> MemberAttribute(const std::string& path, std::size_t length) {
  // Without a line end find returns npos, and the minimum then falls back to length, so the cut
  // works for both cases.
  const auto content = orva::ReadFile(path);
  if (!content) return std::nullopt;
  return std::string(orva::TrimLine(content->substr(0, std::min(content->find('\n'), length))));
}

// The words are collected first and ranked afterwards, so their order in the line doesn't matter:
// "spare,faulty" and "faulty,spare" both give RAID_DISK_FAULTY. Faulty outranks error, which
// outranks in_sync, which outranks spare.
uint32_t MemberState(const std::string& states, const std::string& directory) {
  bool faulty = false, error = false, inSync = false, spare = false;
  for (const auto& word : orva::Split(states, ',')) {
    const std::string_view each = orva::Trim(word);
    faulty |= each == "faulty";
    error |= each == "error";
    inSync |= each == "in_sync";
    spare |= each == "spare";
  }
  if (faulty) return RAID_DISK_FAULTY;
  if (error) return RAID_DISK_ERROR;
  if (inSync) return RAID_DISK_IN_SYNC;
  // The kernel calls a member "spare" both while it waits and while it is being rebuilt. A slot of
  // "none" means that it waits; a number such as "2" means that it is being filled for that place.
  // A slot that can't be read counts as rebuilding.
  if (spare) {
    const auto slot = MemberAttribute(directory + "/slot", kSlotLength);
    return slot && slot->find("none") != std::string::npos ? RAID_DISK_HOT_SPARE : RAID_DISK_REBUILDING;
  }
  // A line with none of the four words counts as in sync.
  return RAID_DISK_IN_SYNC;
}

// The major number of "mdp" in the block part of /proc/devices.
std::optional<unsigned> MdpMajor() {
  // The kernel assigns this major number dynamically, so it has to be looked up instead of being a
  // constant.
  const auto devices = orva::ReadFile("/proc/devices");
  if (!devices) return std::nullopt;
  bool block = false;
  for (const auto& line : orva::Split(*devices, '\n')) {
    if (orva::StartsWith(line, "Block devices:")) block = true;
    const auto fields = orva::Fields(line);
    // The character devices come first in the file, so lines are ignored until the block heading
    // has been seen. A line "254 mdp" then splits into two fields and yields 254.
    if (!block || fields.size() != 2 || fields[1] != "mdp") continue;
    if (const auto number = orva::ParseUnsigned(fields[0])) return static_cast<unsigned>(*number);
  }
  return std::nullopt;
}

// The sync speed in KiB/s; 0 when it is "none" or cannot be read.
uint64_t SyncSpeed(const char* path) {
  char speed[kSpeedBuffer] = "";
  if (RAIDSysfsGet(path, "sync_speed", speed, sizeof speed) != 0) return 0;
  return orva::ParseUnsigned(speed).value_or(0);
}

// The partition number of the array's member on a disk: the given one, else the first member's.
std::optional<int> MemberPartition(const RAIDInfo& info, int partNo) {
  // A partNo below 1 means "not given". The fallback reads the first member, so info.pDisks must
  // not be null; RAIDIsDiskBelongTo checks that before calling.
  if (partNo >= 1) return partNo;
  ORVADiskId id{};
  if (DiskPathParse(info.pDisks->szPath, &id) != 0) {
    LOG(LOG_ERR, "Bad disk path [%s]", info.pDisks->szPath);
    return std::nullopt;
  }
  return id.partition;
}

// The device that would carry the member: that partition of the disk, or the disk itself without a partition number.
std::optional<std::string> MemberDeviceOn(int partNo, const char* disk) {
  // A number below 1 at this point means that the first member is a whole disk, so the candidate
  // is compared as a whole disk too.
  if (partNo < 1) return std::string(disk);
  char device[kPartitionPathSize] = "";
  if (ORVADiskDevicePartitionPathGet(disk, partNo, device, sizeof device) != 0) return std::nullopt;
  return std::string(device);
}

// The steps of RAIDInfoGet after the node is open; the record is filled in place.
int ReadArray(int fd, RAIDInfo& info) {
  mdu_array_info_t array{};
  if (RAIDIoctlInfo(fd, &array) != 0) {
    // Only this first request turns "no array" into 0. Once it has answered, a failure in a later
    // step makes the whole read fail.
    if (OLIBCErrGet() == OLIBC_ERR_NOT_FOUND) return 0;
    return FAIL("Failed to ioctl for raid status, errno=0X%X", OLIBCErrGet());
  }
  info.sbMajor = array.major_version;
  info.sbMinor = array.minor_version;
  info.level = orva::raid::LevelMaskOf(array.level);
  // An unknown level is logged but doesn't stop the read: the record is still returned, with
  // RAID_LEVEL_NONE.
  if (info.level == RAID_LEVEL_NONE) LOG(LOG_ERR, "Not supported RAID level: %d", array.level);
  info.raidDisks = array.raid_disks;
  info.activeDisks = array.active_disks;
  info.spareDisks = array.spare_disks;

  if (RAIDIoctlSize(fd, &info.ullArraySize) != 0) {
    return FAIL("Failed to ioctl for raid size, errno=0X%X", OLIBCErrGet());
  }
  // Has to follow the level and array size steps, because both decide which source the member size
  // is taken from.
  info.ullDevSize = orva::raid::MemberBytes(info.level, array.major_version, info.ullArraySize,
                                            static_cast<uint32_t>(array.size), get_component_size(fd));

  // This and the member list below work from the path instead of fd, so RAIDInfoGet must have
  // filled szPath before the call.
  if (RAIDRebuildStatusGet(info.szPath, &info.rebuild) != 0) {
    return FAIL("Failed to get disk list for /dev/md%d, errno=0X%X", info.mdNumber, OLIBCErrGet());
  }
  if (RAIDIoctlStatus(fd, &info.status, &info.crashReason) != 0) {
    return FAIL("Failed to ioctl for raid size, errno=0X%X", OLIBCErrGet());
  }
  if (RAIDDiskListGet(info.szPath, &info.pDisks) != 0) {
    return FAIL("Failed to get disk list for /dev/md%d, errno=0X%X", info.mdNumber, OLIBCErrGet());
  }
  return 1;
}

}  // namespace

int RAIDIoctlInfo(int fd, struct mdu_array_info_s* pArrayInfo) {
  if (!pArrayInfo) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (::ioctl(fd, GET_ARRAY_INFO, pArrayInfo) != 0) return MdRequestFailure("Failed to ioctl for raid status");
  return 0;
}

int RAIDIoctlSize(int fd, uint64_t* pullBytes) {
  if (!pullBytes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *pullBytes = 0;
  // BLKGETSIZE64 answers in bytes, so the value needs no conversion from sectors.
  if (::ioctl(fd, BLKGETSIZE64, pullBytes) != 0) return MdRequestFailure("Failed to ioctl for raid status");
  return 0;
}

int RAIDIoctlStatus(int fd, uint32_t* pStatus, uint32_t* pCrashReason) {
  if (!pStatus || !pCrashReason) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *pCrashReason = 0;
  int kernelStatus = 0;
  if (OLIBCMdStatusGet(fd, &kernelStatus) != 0) return MdServiceFailure("Failed to ioctl for raid status");
  // *pStatus is written only on a match; for an unknown status it keeps the caller's value, while
  // the crash reason has already been cleared.
  for (const auto& [kernel, status, reason] : kStatuses) {
    if (kernel != kernelStatus) continue;
    *pStatus = status;
    *pCrashReason = reason;
    return 0;
  }
  return FAIL_WITH(OLIBC_ERR_STORAGE, "unknown raid status, status=%d", kernelStatus);
}

// Returns 1 for a running array, 0 for a node that opens but has no array behind it, and -1 for
// other failures, a node that can't be opened among them.
int RAIDIsDetected(const char* szPath) {
  if (!szPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const orva::Fd node = OpenNode(szPath);
  if (!node) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open %s, errno=%m", szPath);
  mdu_array_info_t array{};
  if (RAIDIoctlInfo(node.Get(), &array) == 0) return 1;
  if (OLIBCErrGet() == OLIBC_ERR_NOT_FOUND) return 0;
  return FAIL("Failed to ioctl %s, errno=0X%X", szPath, OLIBCErrGet());
}

int RAIDRebuildStatusGet(const char* szPath, RAIDRebuildStatus* pRebuild) try {
  if (!szPath || !pRebuild) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const orva::Fd node = OpenNode(szPath);
  if (!node) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open %s, errno=%m", szPath);
  uint64_t kind = 0, done = 0, total = 0;
  if (OLIBCMdSyncStatusGet(node.Get(), &kind, &done, &total) != 0) {
    return MdServiceFailure("Failed to ioctl for sync status");
  }
  // RebuildOf uses the speed only once some sectors are done, so sysfs is read only in that case.
  const bool moving = kind != OLIBC_MD_SYNC_NONE && done != 0;
  *pRebuild = orva::raid::RebuildOf(kind, done, total, moving ? SyncSpeed(szPath) : 0);
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDRebuildProgressCalculate(const OLIBCSzList* mdPaths, RAIDRebuildStatus* pSum) {
  if (!mdPaths || !pSum) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // Summed in a local so that *pSum stays untouched when one of the arrays can't be read.
  RAIDRebuildStatus sum{};
  for (int i = 0; i < mdPaths->count; ++i) {
    const char* path = mdPaths->items[i];
    RAIDRebuildStatus rebuild{};
    if (RAIDRebuildStatusGet(path, &rebuild) != 0) {
      return FAIL("Failed to get rebuilding status for %s, errno=0X%X", path, OLIBCErrGet());
    }
    orva::raid::AddProgress(sum, rebuild);
  }
  // Only the three numbers are handed over; the state in *pSum stays as the caller left it.
  pSum->ullDone = sum.ullDone;
  pSum->ullTotal = sum.ullTotal;
  pSum->ullSecondsLeft = sum.ullSecondsLeft;
  return 0;
}

// Returns 0 after reading the action, -1 on failure, and passes on a 1 from RAIDSysfsGet without
// touching *pSyncState.
int RAIDSyncStatusGet(const char* szMdPath, uint32_t* pSyncState) {
  struct SyncWord {
    const char* word;
    uint32_t state;
  };
  static constexpr SyncWord kWords[] = {
      {"idle", RAID_SYNC_IDLE},       {"frozen", RAID_SYNC_FROZEN}, {"reshape", RAID_SYNC_RESHAPE},
      {"resync", RAID_SYNC_RESYNC},   {"check", RAID_SYNC_CHECK},   {"repair", RAID_SYNC_REPAIR},
      {"recover", RAID_SYNC_RECOVER},
  };
  constexpr std::size_t kActionBuffer = 64;
  if (!szMdPath) return FAIL("empty md path");
  if (!pSyncState) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  char action[kActionBuffer] = "";
  const int read = RAIDSysfsGet(szMdPath, "sync_action", action, sizeof action);
  if (read < 0) return FAIL("Failed to get sync_action from [%s]", szMdPath);
  if (read == 1) return 1;
  for (const auto& [word, state] : kWords) {
    // The words differ, so at most one row matches. For a word outside the table the result is
    // still 0 and *pSyncState keeps its earlier value.
    if (std::strcmp(action, word) == 0) *pSyncState = state;
  }
  return 0;
}

// The result is in 512-byte sectors, and 0 stands for "not known", whether the node, the file or
// its text was the obstacle.
uint64_t get_component_size(int fd) try {
  struct stat node{};
  if (::fstat(fd, &node) != 0) return 0;
  const unsigned number = minor(node.st_rdev);
  // Found once per process: the major number of a driver does not change while it is loaded.
  static const auto mdp = MdpMajor();
  // Partitionable arrays use 64 minor numbers each, so minor 128 belongs to md_d2. For plain
  // arrays the minor is the array number itself: minor 3 is md3.
  const std::string path = mdp && major(node.st_rdev) == *mdp
                               ? orva::Format("/sys/block/md_d%u/md/component_size", number / 64)
                               : orva::Format("/sys/block/md%u/md/component_size", number);
  const auto content = orva::ReadFile(path);
  if (!content || content->size() >= kComponentSizeBuffer - 1) return 0;
  // The attribute is in KiB, so 1000 becomes 2000 sectors. MemberBytes expects sectors and
  // converts them back.
  return orva::ParseUnsigned(orva::TrimLine(*content)).value_or(0) * kSectorsPerKiB;
}
CATCH_NO_MEMORY(0)

int RAIDPathEnum(OLIBCSzList** ppList) try {
  if (!ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // A node can be listed here without a running array, which is why each one is also probed below.
  const auto names = Glob("/sys/block", orva::raid::kMdName);
  if (!names) return -1;
  for (const auto& name : *names) {
    const auto number = orva::raid::MdNumberOfName(name);
    if (!number) {
      LOG(LOG_ERR, "Failed to parse raid path /sys/block/%s, errno=%m", name.c_str());
      continue;
    }
    if (!orva::raid::IsListedMd(*number)) continue;
    const std::string path = "/dev/" + name;
    // Nodes without an array and nodes whose probe fails are both passed over, so one bad node
    // doesn't end the enumeration.
    if (RAIDIsDetected(path.c_str()) != 1) continue;
    if (OLIBCSzListPush(ppList, path.c_str()) < 0) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDDiskCreate(const char* szDir, RAIDDisk** ppDisk) try {
  if (!szDir || !ppDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string directory(szDir);
  // The last "dev-" counts: "/sys/block/md2/md/dev-sda5" gives "/dev/sda5".
  const auto at = directory.rfind(kMemberPrefix);
  if (at == std::string::npos) return FAIL_WITH(OLIBC_ERR_MEMBER_NAME, "Failed to strstr %s, errno=%m", szDir);
  const std::string path = "/dev/" + directory.substr(at + kMemberPrefix.size());

  // Both attributes are read before the record is allocated, so a failure here has nothing to
  // free.
  const auto states = MemberAttribute(directory + "/state", kStateLength);
  if (!states) return FAIL_WITH(OLIBC_ERR_READ, "Failed to get status from %s, errno=0X%X", szDir, OLIBC_ERR_READ);
  const auto slot = MemberAttribute(directory + "/slot", kSlotLength);
  if (!slot) {
    LOG(LOG_ERR, "Failed to get disk slot, errno=%m");
    return FAIL_WITH(OLIBC_ERR_READ, "Failed to get slot of %s, errno=0X%X", szDir, OLIBC_ERR_READ);
  }
  constexpr int kNoSlot = -1;
  // Both "none" and text that isn't a number become -1, so a slot of 0 or more is a real place in
  // the array.
  const int32_t number = *slot == "none" ? kNoSlot : static_cast<int32_t>(orva::ParseInt(*slot).value_or(kNoSlot));

  RAIDDisk* disk = RAIDDiskListAlloc();
  if (!disk) return -1;
  // A name that doesn't fit is refused, since a shortened path could name a different device.
  if (!orva::CopyText(disk->szPath, path)) {
    RAIDDiskListFree(disk);
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "Member name too long: %s", szDir);
  }
  disk->state = MemberState(*states, directory);
  disk->slot = number;
  *ppDisk = disk;
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDDiskListGet(const char* szMdPath, RAIDDisk** ppHead) try {
  if (!szMdPath || !ppHead) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto number = MdNumberOf(szMdPath);
  if (!number) return FAIL_WITH(OLIBC_ERR_INVALID_PATH, "invalide path %s, errno=%m", szMdPath);
  const std::string directory = orva::Format("/sys/block/md%d/md", *number);
  const auto names = Glob(directory, kMemberPrefix);
  if (!names) return -1;
  RAIDDisk* head = nullptr;
  for (const auto& name : *names) {
    const std::string member = orva::PathIn(directory, name);
    RAIDDisk* disk = nullptr;
    // A member can leave the array between the listing and this read. It is then logged and left
    // out, and the function still returns 0 with a shorter list.
    if (RAIDDiskCreate(member.c_str(), &disk) != 0) {
      LOG(LOG_ERR, "Failed to create disk info from %s ,errno=0X%X", member.c_str(), OLIBCErrGet());
      continue;
    }
    RAIDDiskListPush(&head, disk);
  }
  // With no usable member *ppHead isn't written, so the caller has to set it to null beforehand
  // and expect it to stay null.
  if (head) *ppHead = head;
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) try {
  if (!szPath || !ppInfo) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto number = MdNumberOf(szPath);
  if (!number) return FAIL_WITH(OLIBC_ERR_INVALID_PATH, "invalide path %s, errno=%m", szPath);
  orva::Owned<RAIDInfo> info(RAIDInfoAlloc());
  if (!info) return -1;
  // Number and path are filled in before ReadArray, which uses them for its path-based steps and
  // its messages.
  info->mdNumber = *number;
  // Cut to one byte less than the field, which leaves room for the terminator.
  orva::CopyText(info->szPath, std::string_view(szPath).substr(0, sizeof info->szPath - 1));

  const orva::Fd node = OpenNode(szPath);
  if (!node) {
    // A missing node means "no array" and gives 0, while other open errors are failures. *ppInfo
    // is untouched in both cases.
    if (errno == ENOENT) return 0;
    return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open %s, errno=%m", szPath);
  }
  const int read = ReadArray(node.Get(), *info);
  // Ownership passes to the caller only for a complete record; with 0 or -1 the partly filled one
  // is freed here.
  if (read == 1) *ppInfo = info.release();
  return read;
}
CATCH_NO_MEMORY(-1)

int RAIDInfoEnum(RAIDList** ppList) try {
  if (!ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  orva::Owned<OLIBCSzList> paths;
  if (RAIDPathEnum(orva::Out(paths)) != 0) return FAIL("failed to enum RAID Path");
  orva::Owned<RAIDList> list;
  int count = 0;
  // The path list starts out null and may still be null when no array was found, hence the check
  // in the condition.
  for (int i = 0; paths && i < paths->count; ++i) {
    const char* path = paths->items[i];
    RAIDInfo* info = nullptr;
    const int read = RAIDInfoGet(path, &info);
    if (read < 0) {
      const int code = OLIBCErrGet();
      // An array can be stopped between the enumeration and this read, so these codes only skip
      // it. Another code ends the enumeration, and the list built so far is freed.
      if (code == OLIBC_ERR_INVALID_PATH || code == OLIBC_ERR_OPEN || code == OLIBC_ERR_NOT_FOUND) {
        LOG(LOG_DEBUG, "RAID not exist %s", path);
        continue;
      }
      return FAIL("Failed to get RAID information %s, errno=0X%X", path, code);
    }
    // Counted before the check for 0, so the result can exceed the length of the list: three paths
    // of which one reads as 0 give 3 with two nodes.
    ++count;
    if (read == 0) continue;
    // Pushing may change the head, so the list is released for the call and taken back afterwards.
    // A record that couldn't be pushed still belongs to this function and is freed.
    RAIDList* head = list.release();
    if (RAIDListPush(&head, info) != 0) RAIDInfoFree(info);
    list.reset(head);
  }
  *ppList = list.release();
  return count;
}
CATCH_NO_MEMORY(-1)

int RAIDMdStripeSizeGet(const char* szMdPath) try {
  constexpr std::size_t kChunkBuffer = 64;
  orva::Owned<RAIDInfo> info;
  // A path without an array, where RAIDInfoGet returns 0, is a failure here as well.
  if (!szMdPath || RAIDInfoGet(szMdPath, orva::Out(info)) != 1)
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto dataDisks = orva::raid::StripeDataDisks(info->level, info->raidDisks);
  if (!dataDisks) return FAIL("unknown raid type [%d]", static_cast<int>(info->level));
  // Levels without stripes answer 0 before sysfs is asked for a chunk size.
  if (*dataDisks == 0) return 0;
  char chunk[kChunkBuffer] = "";
  const auto bytes =
      RAIDSysfsGet(szMdPath, "chunk_size", chunk, sizeof chunk) == 0 ? orva::ParseUnsigned(chunk) : std::nullopt;
  if (!bytes) return FAIL("Failed to get chunk_size from [%s]", szMdPath);
  // The result is in KiB: a RAID5 of 4 disks with chunks of 65536 bytes has 3 data disks, and 3 *
  // 65536 / 1024 is 192.
  return static_cast<int>(static_cast<uint64_t>(*dataDisks) * *bytes / kKiB);
}
CATCH_NO_MEMORY(-1)

int RAIDParityDiskCount(uint32_t level, int devices) {
  // The device count matters only for RAID1 and RAID10; the other known levels have a fixed
  // answer.
  switch (level) {
    case RAID_LEVEL_RAID0:
    case RAID_LEVEL_LINEAR:
      return 0;
    case RAID_LEVEL_RAID1:
      // One disk carries the data and the others are copies, so 3 devices give 2.
      return devices - 1;
    case RAID_LEVEL_RAID5:
    case RAID_LEVEL_RAIDQ4:
      return 1;
    case RAID_LEVEL_RAID6:
      return 2;
    case RAID_LEVEL_RAID10:
      // Half of the devices hold second copies: 4 give 2, and 5 also give 2 by integer division.
      return devices / 2;
    default:
      return FAIL("bad parameters: unknown raid level='%d'", static_cast<int>(level));
  }
}

// Tells whether a degraded array has used up its redundancy. An array in another state gives 0, a
// crashed one included.
int RAIDIsMaxDegrade(const RAIDInfo* info) {
  constexpr int kRaid6LostAtMost = 2;
  if (!info || info->status != RAID_STATUS_DEGRADED) return 0;
  switch (info->level) {
    case RAID_LEVEL_RAID1:
      return RAIDDiskCount(info->pDisks, RAID_DISK_IN_SYNC) == 1 ? 1 : 0;
    // These levels are sure of surviving only one lost member, so being degraded at all is already
    // the limit.
    case RAID_LEVEL_RAID5:
    case RAID_LEVEL_RAID10:
    case RAID_LEVEL_RAIDQ4:
      return 1;
    case RAID_LEVEL_RAID6:
      // Members that are still rebuilding aren't in sync and count as lost. With 6 disks, 4 in
      // sync give 6 - 4 = 2 and the answer 1; 5 in sync give 0.
      return info->raidDisks - RAIDDiskCount(info->pDisks, RAID_DISK_IN_SYNC) == kRaid6LostAtMost ? 1 : 0;
    default:
      return 0;
  }
}

// Compares the UUID in the superblock on the disk with that of the array, so it also recognises a
// former member that the array no longer lists. Errors give 0 too, the same as "no".
int RAIDIsDiskBelongTo(RAIDInfo* info, int partNo, const char* szDisk) try {
  if (!info || !szDisk) return LOG(LOG_ERR, "Bad parameters"), 0;
  // A record read while every member was gone has none to take a partition number from.
  if (!info->pDisks) return 0;
  const auto partition = MemberPartition(*info, partNo);
  if (!partition) return 0;
  // Stores the UUID in the caller's record as a side effect, which is why info isn't const.
  if (RAIDUUIDGet(info->szPath, info->szUUID, orva::raid::kUUIDSize) != 1) {
    LOG(LOG_ERR, "Failed to get RAID uuid [%s]", info->szPath);
    return 0;
  }
  const auto device = MemberDeviceOn(*partition, szDisk);
  if (!device) return 0;
  RAIDSB superblock{};
  if (RAIDSBGet(device->c_str(), &superblock) != 1) return 0;
  return std::strcmp(superblock.szUUID, info->szUUID) == 0 ? 1 : 0;
}
CATCH_NO_MEMORY(0)
