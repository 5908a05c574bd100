/*
 * Applies the tunables of one array whose record the caller has already read. Facts come from the
 * model's defaults, the member disks and the flag file; decisions on threads and flags go to the
 * policy functions, and results are written to the array's md attributes. The flag file ties the
 * permission for read-modify-write to the array's UUID: AllowRMWSet writes it, AllowRMW and
 * NeedRMW compare it. ApplyParityTunables runs the steps in turn and logs what fails.
 */
#include "raid/tuning_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>
#include <orva/platform/model.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_tuning.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/superblock_store.h"
#include "raid/tuning_policy.h"

namespace orva::raid {

namespace {

constexpr std::size_t kValueRoom = 256;
constexpr std::size_t kPathRoom = 128;
constexpr mode_t kFlagMode = 0644;
constexpr int kNvmeProtocol = 3;
constexpr uint32_t kDummyReadLevels = RAID_LEVEL_RAID5 | RAID_LEVEL_RAID6;
constexpr std::size_t kDummyReadRoom = 32;

// The kernel's switch of read-modify-write: the appliance's own attribute, or the stock one (0 off, 1 on).
constexpr const char* kRMWAttributes[] = {"enable_rmw", "rmw_level"};

bool IsParity(const RAIDInfo& info) { return (info.level & RAID_LEVELS_PARITY) != 0; }

// An absent or unreadable key counts as a no, and the value must match in full.
bool ModelSays(const char* key, std::string_view wanted) {
  const auto value = ModelValue(key);
  return value && *value == wanted;
}

std::optional<std::string> DiskOf(const char* partition) {
  char disk[kPathRoom];
  if (DiskPartitionNumRemove(partition, disk, sizeof disk) < 0) return std::nullopt;
  return std::string(disk);
}

// The first line of an array's flag file, the text before its first line end.
struct FlagRead {
  // Missing and failed are kept apart because NeedRMW answers 1 for a missing file but 0 for one
  // that could not be read.
  enum State { kFailed, kMissing, kRead } state = kFailed;
  std::string line;
};

FlagRead ReadFlag(const RAIDInfo& info) {
  char path[kPathRoom];
  if (RAIDRmwFileGet(info.szPath, path, sizeof path) < 0) {
    LOG(LOG_ERR, "Failed to get rmw file name of %s", info.szPath);
    return {};
  }
  // Tested before reading, so that a file that does not exist is no error and logs nothing.
  if (!Exists(path)) return {FlagRead::kMissing, {}};
  const auto content = ReadFile(path);
  if (!content) {
    SET_ERROR(OLIBC_ERR_OPEN);
    LOG(LOG_ERR, "fopen failed: %s", path);
    return {};
  }
  // Without a line end, find gives npos and the whole content is the line.
  return {FlagRead::kRead, content->substr(0, content->find('\n'))};
}

// Writes the first attribute of the list that the kernel has: 0 written, 1 none there, -1 failed.
int SetFirstAttribute(const char* mdPath, const char* const (&attributes)[2], const char* value) {
  int answer = 1;
  for (const char* attribute : attributes) {
    answer = RAIDSysfsSet(mdPath, attribute, value);
    // Only a missing attribute moves on to the next name. A failed write ends the search, so the
    // error is not hidden by the second attribute.
    if (answer != 1) break;
  }
  return answer;
}

}  // namespace

std::optional<std::string> ModelValue(const char* key) {
  char value[kValueRoom];
  if (OLIBCFileGetKeyValue(kModelDefaults, key, value, sizeof value, 0) != 1) return std::nullopt;
  return std::string(value);
}

// Answers 1 only when the first line starts with the UUID of the present members. A flag left
// behind by an earlier array of the same md number therefore allows nothing.
int AllowRMW(const RAIDInfo& info) {
  if (!IsParity(info)) {
    LOG(LOG_DEBUG, "%s doesn't have RMW mode", info.szPath);
    return 0;
  }
  const FlagRead flag = ReadFlag(info);
  // No superblock is read for an array without a readable flag.
  if (flag.state != FlagRead::kRead) return 0;
  std::string uuid;
  if (UUIDOfMembers(info, RAIDSBGet, uuid) != 1) return LOG(LOG_ERR, "RAIDUUIDGet failed for %s", info.szPath), 0;
  if (flag.line.empty()) return 0;
  if (!FlagMatches(flag.line, uuid)) {
    LOG(LOG_ERR, "UUID not match: %s, %s", uuid.c_str(), flag.line.c_str());
    return 0;
  }
  return 1;
}

int AllowRMWSet(const RAIDInfo& info) {
  if (!IsParity(info)) {
    LOG(LOG_ERR, "RAIDAllowRMWSet: Raid type is wrong.");
    return 0;
  }
  char path[kPathRoom];
  if (RAIDRmwFileGet(info.szPath, path, sizeof path) < 0) return FAIL("Failed to get rmw file name of %s", info.szPath);
  // The file is emptied before the UUID is read; an empty flag allows nothing, so a failed read leaves it off.
  Fd flag(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kFlagMode));
  if (!flag || !flag.Close()) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open %s, errno=%m", path);
  std::string uuid;
  if (UUIDOfMembers(info, RAIDSBGet, uuid) != 1) return FAIL("RAIDUUIDGet failed for %s", info.szPath);
  // The UUID is written without a line end; ReadFlag takes the whole content then.
  if (!ReplaceFile(path, uuid, kFlagMode)) return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write %s, errno=%m", path);
  return 0;
}

// Answers 1 when the flag is missing or names another UUID. Every failure answers 0, and so does
// an empty flag, which is what AllowRMWSet leaves when it cannot read the UUID. After such a
// failure neither this nor AllowRMW answers 1.
int NeedRMW(const RAIDInfo& info) {
  if (!IsParity(info)) {
    LOG(LOG_DEBUG, "%s doesn't have RMW mode", info.szPath);
    return 0;
  }
  // On these models ApplyParityTunables keeps read-modify-write off for RAID 6 whatever the flag
  // says, so none is reported as needed.
  if (info.level == RAID_LEVEL_RAID6 && ModelSays("force_raid6_rcw", "yes")) return 0;
  const FlagRead flag = ReadFlag(info);
  if (flag.state == FlagRead::kMissing) return 1;
  if (flag.state == FlagRead::kFailed) return 0;
  std::string uuid;
  // Reads the UUID through the cached superblock getter, where AllowRMW uses RAIDSBGet.
  if (UUIDOfMembers(info, RAIDSBCacheGet, uuid) != 1)
    return LOG(LOG_ERR, "RAIDUUIDGetByCache failed for %s", info.szPath), 0;
  if (flag.line.empty()) return 0;
  return FlagMatches(flag.line, uuid) ? 0 : 1;
}

int EnableRMW(const RAIDInfo& info, bool on) {
  if (!IsParity(info)) return 0;
  const char* value = on ? "1" : "0";
  // Any answer but 0 is a failure, so a kernel with neither attribute gives -1.
  if (SetFirstAttribute(info.szPath, kRMWAttributes, value) != 0) {
    return FAIL("Failed to set enable_rmw of [%s] to [%s]", info.szPath, value);
  }
  return 1;
}

// Answers 1 when a count was written, 0 when there was nothing to write or no attribute to write
// to, and -1 when the write failed. The disk flags are gathered over all members, so one member on
// NVMe or on a plain disk sets the fact for the whole array.
int EnableMultithread(const RAIDInfo& info) {
  ThreadFacts facts;
  // sysconf answers -1 on failure, which is below the minimum for "auto" and so leads to 0
  // threads.
  facts.processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  facts.diskSlots = OLIBCMaxDiskGet();
  for (const RAIDDisk& member : Each(info.pDisks)) {
    const auto disk = DiskOf(member.szPath);
    if (!disk) {
      LOG(LOG_ERR, "Failed to get disk path from [%s]", member.szPath);
      // A member without a disk path is left out of every fact, the internal count included.
      continue;
    }
    const bool ssd = ORVADiskIsSSD(disk->c_str()) == 1;
    facts.ssdMember = facts.ssdMember || ssd;
    if (!facts.plainMember) {
      // Only a definite 1 counts as SATA, so a disk whose query fails is taken as not on SATA.
      facts.plainMember = !ssd && ORVADiskIsOrvanite(disk->c_str()) == 1 && ORVADiskIsSata(disk->c_str()) != 1;
    }
    facts.nvmeMember = facts.nvmeMember || ORVADiskScsiProtocolGet(disk->c_str()) == kNvmeProtocol;
    int container = 0;
    if (DiskContainerGet(member.szPath, &container) < 0) {
      LOG(LOG_ERR, "Fail to get disk container - %s", member.szPath);
    } else if (container == ORVA_DISK_CONTAINER_INTERNAL) {
      ++facts.internalMembers;
    }
  }
  const auto threads = GroupThreadCount(ModelValue("group_thread_cnt"), facts);
  if (!threads) return 0;
  const std::string value = std::to_string(*threads);
  const int written = RAIDSysfsSet(info.szPath, "group_thread_cnt", value.c_str());
  if (written == 1) return 0;
  if (written != 0) return FAIL("Failed to set group_thread_cnt of [%s] to [%s]", info.szPath, value.c_str());
  return 1;
}

int SetDummyRead(const RAIDInfo& info) {
  if ((info.level & kDummyReadLevels) == 0) {
    LOG(LOG_DEBUG, "%s doesn't support dummy read", info.szPath);
    return 0;
  }
  bool on = true;
  // The debug key switches dummy reads on without asking for model support or looking at the
  // members.
  if (!ModelSays("orva_dummy_read_debug", "yes")) {
    if (!ModelSays("support_raid_dummy_read", "yes")) return 0;
    for (const RAIDDisk& member : Each(info.pDisks)) {
      const auto disk = DiskOf(member.szPath);
      if (!disk) return FAIL("Failed to remove partition %s", member.szPath);
      // One disk that needs no dummy read turns it off for the whole array. Any other answer, a
      // negative one too, leaves it on.
      if (ORVADiskDummyReadNeed(disk->c_str()) == 0) {
        on = false;
        break;
      }
    }
  }
  const std::string md = Format("md%d", info.mdNumber);
  char state[kDummyReadRoom] = "";
  const int read = RAIDSysfsGet(md.c_str(), "orva_dummy_read", state, sizeof state);
  if (read != 0) return FAIL("Failed to check dummy read status on %s, ret %d", md.c_str(), read);
  const char* wanted = on ? "1" : "0";
  // Writing only on a difference keeps the warning below to real changes when the policy is
  // applied again.
  if (std::string_view(state) != wanted) {
    const char* action = on ? "Enable" : "Disable";
    const int written = RAIDSysfsSet(md.c_str(), "orva_dummy_read", wanted);
    if (written != 0) return FAIL("Failed to %s dummy read on %s, ret %d", action, md.c_str(), written);
    LOG(LOG_WARNING, "%s dummy read at RAID %s.", action, md.c_str());
  }
  return on ? 1 : 0;
}

int EnableSkipCopy(const RAIDInfo& info) {
  const int written = RAIDSysfsSet(info.szPath, "skip_copy", "1");
  // A kernel without the attribute is no failure, so ApplyParityTunables logs nothing for it.
  if (written == 1) return 0;
  if (written != 0) return FAIL("Failed to enable skip_copy of [%s]", info.szPath);
  return 1;
}

void ApplyParityTunables(const RAIDInfo& info) {
  const char* md = info.szPath;
  // Read-modify-write is only as safe as the parity it reads: an array whose members were never synchronised (made
  // under /tmp/no_sync on used disks) must compute parity from all data, so it is switched off unless the flag
  // allows it.
  const bool rcwOnly = info.level == RAID_LEVEL_RAID6 && ModelSays("force_raid6_rcw", "yes");
  const bool rmw = AllowRMW(info) == 1 && !rcwOnly;
  // Written in both directions: "0" goes out when the flag does not allow it, which clears an
  // earlier "1".
  if (EnableRMW(info, rmw) < 0) LOG(LOG_ERR, "Failed to %s RMW of [%s]", rmw ? "enable" : "disable", md);
  if (EnableMultithread(info) < 0) LOG(LOG_ERR, "Failed to enable multithread of [%s]", md);
  if (RAIDAdjustOrvaDeferMode(md) < 0) LOG(LOG_ERR, "Failed to adjust orva_defer_mode of [%s]", md);
  if (RAIDAdjustOrvaDeferFlushThreshold(md) < 0) {
    LOG(LOG_ERR, "Failed to adjust orva_defer_flush_threshold of [%s]", md);
  }
  if (OLIBCSupportGet("support_skip_copy") && EnableSkipCopy(info) < 0) {
    LOG(LOG_ERR, "Failed to enable skip_copy of [%s]", md);
  }
  if (SetDummyRead(info) < 0) LOG(LOG_ERR, "Fail to enable dummy read of [%s]", md);
  // Only the first member is looked at, and an array without a member list is passed over. An NVMe
  // disk there limits the deferred-write group to 1 disk.
  if (info.pDisks) {
    const auto disk = DiskOf(info.pDisks->szPath);
    if (disk && ORVADiskScsiProtocolGet(disk->c_str()) == kNvmeProtocol &&
        RAIDAdjustOrvaDeferGroupDiskCntMax(md, 1) < 0) {
      LOG(LOG_ERR, "Failed to adjust orva_defer_group_disk_cnt_max of [%s] to [1]", md);
    }
  }
}

}  // namespace orva::raid
