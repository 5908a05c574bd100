// Creating and assembling md arrays, checking that one runs, bad-sector remapping and wiping one superblock.
#include "raid/array_create.h"

#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/resource.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/array_hook.h"
#include "raid/array_run.h"
#include "util/sz_list.h"

namespace {

using orva::raid::Args;
using orva::raid::kMdadm;

constexpr const char* kNoSyncMarker = "/tmp/no_sync";
constexpr int kScrubbingHashSize = 512;
constexpr std::size_t kStateSize = 64;
constexpr const char* kNotRunning = "clear";
constexpr const char* kRunningStates[] = {"clean", "active", "active-idle"};

// The md array_state, or nothing when it cannot be read.
std::optional<std::string> ArrayState(const char* mdPath) {
  char state[kStateSize] = {};
  const int read = RAIDSysfsGet(mdPath, "array_state", state, sizeof(state));
  if (read < 0) return std::nullopt;
  if (read > 0) return std::string(kNotRunning);
  return std::string(state);
}

// Whether an array is set up at the path (running or not), or nothing when that cannot be told.
std::optional<bool> ArrayPresent(const char* mdPath) {
  const auto state = ArrayState(mdPath);
  if (!state) return std::nullopt;
  return *state != kNotRunning;
}

orva::raid::MemberSuperblock SuperblockOf(const std::string& member) {
  RAIDSB superblock{};
  const int found = RAIDSBGet(member.c_str(), &superblock);
  if (found < 0) return {};
  return {true, found > 0 ? superblock.szUUID : ""};
}

std::optional<uint64_t> SizeCap() {
  uint64_t capKiB = 0;
  if (RAIDSizeLimitGet(&capKiB) != 1) return std::nullopt;
  return capKiB;
}

std::optional<uint64_t> SizeKiB(const RAIDCreateArgs& args, const std::vector<std::string>& members) {
  if (args.ullSize != 0) return orva::raid::CreateSizeKiB(args.ullSize, std::nullopt, {});
  const std::optional<uint64_t> cap = SizeCap();
  std::vector<std::optional<uint64_t>> sectors;
  for (const std::string& member : members) {
    unsigned long long count = 0;
    if (cap && DiskSizeGet(member.c_str(), &count) > 0) sectors.emplace_back(count);
  }
  return orva::raid::CreateSizeKiB(0, cap, sectors);
}

// A failed mdadm -C may have started the array and written superblocks; an array that ran before and members that
// carried another array stay as they were, so that the old array can still be assembled. A caller that re-creates
// an array over its own members keeps every superblock: one that already names the new array still marks where the
// data lies.
void UndoFailedCreate(const char* mdPath, std::optional<bool> presentBefore, const std::vector<std::string>& members,
                      const std::vector<orva::raid::MemberSuperblock>& before, bool keepSuperblocks) {
  if (presentBefore == false && ArrayPresent(mdPath) == true &&
      ORVAStgCoreSpaceExecl(kMdadm, "-S", mdPath, nullptr) != 0) {
    LOG(LOG_ERR, "Fail to exec '%s -S %s'", kMdadm, mdPath);
  }
  if (keepSuperblocks) return;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!orva::raid::WrittenByThisCreate(before[i], SuperblockOf(members[i]))) continue;
    if (ORVAStgCoreSpaceExecl(kMdadm, "--zero-superblock", members[i].c_str(), nullptr) != 0) {
      LOG(LOG_ERR, "Fail to exec '%s --zero-superblock %s'", kMdadm, members[i].c_str());
    }
  }
}

void WriteScrubbingSection(const char* mdPath, const char* uuid, OLIBCSzHash* hash) {
  if (OLIBCSzHashSetValue(&hash, "uuid", uuid) < 0)
    LOG(LOG_ERR, "Scrubbing:Failed to set hash value of uuid to '%s'", uuid);
  for (const char* key : {"scrubbingtimestamp", "scrubbingstatus", "scrubbingprogress"}) {
    if (OLIBCSzHashSetValue(&hash, key, "0") < 0)
      LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '0'", key);
  }
  const std::string section = orva::raid::MdName(mdPath);
  if (ORVASpaceDataScrubbingSetSection(section.c_str(), hash) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set section '%s'", section.c_str());
  }
}

// What a successful creation records; each step only logs its failure.
void RecordNewArray(const RAIDCreateArgs& args, const std::vector<std::string>& members, int key, bool setAllowRMW,
                    OLIBCSzHash* scrubbing) {
  for (const std::string& member : members) {
    if (RAIDSBCacheUpdate(member.c_str()) < 0) {
      LOG(LOG_ERR, "Failed to update md superblock cache for %s", member.c_str());
    }
  }
  char uuid[sizeof(RAIDInfo::szUUID)] = {};
  if (RAIDUUIDGet(args.szMdPath, uuid, sizeof(uuid)) != 1) {
    uuid[0] = '\0';
    LOG(LOG_ERR, "Scrubbing:Failed to get uuid of %s", args.szMdPath);
  } else if (ORVAStgCoreResourceAssign(STG_RES_TYPE_MD, args.szMdPath, uuid, key) < 0) {
    LOG(LOG_ERR, "Failed to assign raid path %s, %s", args.szMdPath, uuid);
  }
  if (args.level & RAID_LEVELS_REDUNDANT) WriteScrubbingSection(args.szMdPath, uuid, scrubbing);
  if (setAllowRMW && RAIDAllowRMWSet(args.szMdPath) < 0) {
    LOG(LOG_ERR, "failed to set allow RMW of [%s]\n", args.szMdPath);
  }
  RAIDSysfsPolicyApply(args.szMdPath);
}

// The owner that a reservation of this call carries in the registry: releasing with it never takes an id that
// another array or creator holds.
std::string ReservationOwner(int key) { return orva::Format("preserved_%d", key); }

}  // namespace

namespace orva::raid {

int CreateArray(const RAIDCreateArgs& args, const CreateOptions& options) {
  if (!args.szMdPath || !args.pMembers || args.spares < 0 || args.raidDevices < 1) return FAIL("Bad parameters");
  const std::vector<std::string> members = orva::ItemsOf(args.pMembers);
  CreateRequest request{.mdPath = args.szMdPath,
                        .level = args.level,
                        .spares = args.spares,
                        .raidDevices = args.raidDevices,
                        .dataOffsetKiB = options.dataOffsetKiB,
                        .members = members,
                        .resync = args.resync != 0};
  if (args.pVersion) {
    request.major = args.pVersion->major;
    request.minor = args.pVersion->minor;
  }
  if (args.level & RAID_LEVELS_PARITY) request.noSyncMarker = MarkerCounts(kNoSyncMarker);
  request.sizeKiB = SizeKiB(args, members);
  const auto plan = PlanCreate(request);
  if (!plan) return FAIL("Bad parameters");

  const orva::Owned<OLIBCSzHash> scrubbing(OLIBCSzHashAlloc(kScrubbingHashSize));
  if (!scrubbing) return FAIL("Failed to allocate hash" ERRSLOT_FMT, ERRSLOT);

  int key = 0;
  if (ORVAStgCoreResourcePreserve(STG_RES_TYPE_MD, args.szMdPath, &key) < 0) {
    return FAIL("Failed to preserve raid id %s", args.szMdPath);
  }
  orva::Guard releaseId([&] {
    if (ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, args.szMdPath, ReservationOwner(key).c_str()) < 0) {
      LOG(LOG_ERR, "Failed to release raid path %s", args.szMdPath);
    }
  });

  if (plan->noSyncMode) LOG(LOG_WARNING, "RAID5/6 \"no resync mode\" is enabled.");
  const std::optional<bool> presentBefore = ArrayPresent(args.szMdPath);
  std::vector<MemberSuperblock> before;
  before.reserve(members.size());
  for (const std::string& member : members) before.push_back(SuperblockOf(member));

  if (const int status = RunTool(kMdadm, plan->args, kCreateLineRoom)) {
    LOG(LOG_ERR, "Failed to do '%s', error='%d'", CommandLine(kMdadm, plan->args, kCreateLineRoom).c_str(), status);
    UndoFailedCreate(args.szMdPath, presentBefore, members, before, options.keepSuperblocks);
    return -1;
  }
  releaseId.Dismiss();
  RecordNewArray(args, members, key, plan->setAllowRMW, scrubbing.get());
  return 0;
}

}  // namespace orva::raid

int RAIDCreate(const RAIDCreateArgs* args) try {
  if (!args) return FAIL("Bad parameters");
  return orva::raid::CreateArray(*args, {});
}
CATCH_NO_MEMORY(-1)

int RAIDAssemble(const RAIDAssembleArgs* args) try {
  if (!args || !args->szMdPath || !args->pMembers || args->pMembers->count < 1) return FAIL("Bad parameters");

  const std::string mdName = orva::raid::MdName(args->szMdPath);
  std::string backup = orva::raid::NewestBackup(orva::EntriesOf(orva::raid::kReshapeBackupFolder), mdName);
  if (!backup.empty()) backup = std::string(orva::raid::kReshapeBackupFolder) + "/" + backup;
  const Args command = orva::raid::AssembleArgs({.mdPath = args->szMdPath,
                                                 .uuid = args->szUUID ? args->szUUID : "",
                                                 .force = args->force != 0,
                                                 .invalidBackup = args->invalidBackup != 0,
                                                 .members = orva::ItemsOf(args->pMembers),
                                                 .layout = args->layout,
                                                 .backupFile = backup});
  LOG(LOG_DEBUG, "Do cmd: '%s'", orva::raid::CommandLine(kMdadm, command, orva::raid::kAssembleLineRoom).c_str());
  const int status = orva::raid::RunTool(kMdadm, command, orva::raid::kAssembleLineRoom);
  if (status < 0) return FAIL("Execute RAID assemble fail");
  if (status > 0) return status;

  RAIDSysfsPolicyApply(args->szMdPath);
  orva::raid::RaidHook hook(RAIDPluginAssembleInit, args->szMdPath);
  if (hook.Opened() && hook.ArgsSet(RAIDPluginSetRaidInfoArgs(hook.Handle(), args->szMdPath))) hook.After(0);
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDAssembleByInfo(const RAIDInfo* info) try {
  if (!info) return FAIL("Bad parameters");
  orva::Owned<OLIBCSzList> members(OLIBCSzListAlloc(static_cast<int>(orva::CountOf(info->pDisks))));
  if (!members) return FAIL("Failed to allocate, errno=0x%X", OLIBCErrGet());
  // The record lists its members from the head; mdadm takes them in that order.
  for (const auto& disk : orva::Each(info->pDisks)) {
    OLIBCSzList* list = members.release();
    const int pushed = OLIBCSzListPush(&list, disk.szPath);
    members.reset(list);
    if (pushed < 0) return FAIL("Failed to allocate, errno=0x%X", OLIBCErrGet());
  }
  const RAIDAssembleArgs args{.szMdPath = info->szPath,
                              .szUUID = info->szUUID,
                              .force = 0,
                              .invalidBackup = 0,
                              .pMembers = members.get(),
                              .layout = RAID_ASSEMBLE_LAYOUT_NONE};
  if (RAIDAssemble(&args) != 0) return FAIL("Failed to assemble %s", info->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBRaidCheckActive(const char* szMdPath) try {
  if (!szMdPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  char state[kStateSize] = {};
  if (RAIDSysfsGet(szMdPath, "array_state", state, sizeof(state)) != 0) {
    return FAIL("Failed to get array_state from [%s]", szMdPath);
  }
  for (const char* running : kRunningStates) {
    if (std::string_view(state) == running) return 1;
  }
  LOG(LOG_ERR, "RAID [%s] is not normal: [%s]", szMdPath, state);
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDBadSectorRemap(const char* szMdPath, int enable) {
  if (!szMdPath) return FAIL("Bad parameters");
  const char* value = enable == 1 ? "1" : "0";
  if (RAIDSysfsSet(szMdPath, "auto_remap", value) != 0) {
    return FAIL("Failed to change auto_remap of [%s] to [%s]\n", szMdPath, value);
  }
  return 0;
}

int RAIDSBClean(const char* szPartition) {
  if (!szPartition) return FAIL("Bad parameters");
  if (ORVAStgCoreSpaceExecl(kMdadm, "--zero-superblock", szPartition, nullptr) != 0) {
    return FAIL("Failed to zero RAID superblock '%s'", szPartition);
  }
  RAIDSBCacheRemove(szPartition);
  return 0;
}
