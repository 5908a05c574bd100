// The executor of a hybrid (JVX) space's RAID plan. The steps run kind by kind in a fixed order of passes, so that
// missing slots are filled and failing members replaced before any level change or growth puts more load on the
// arrays; every pass waits for the rebuilds it started. A failure leaves applied steps applied and withdraws every
// unfinished hot replacement.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/raid_wait.h>
#include <orva/storage/space.h>
#include <orva/storage/space_action.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_fast_repair.h>
#include <orva/storage/space_jvx.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/space_raid.h>

#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/migrate.h"
#include "util/sz_list.h"

namespace {

using Parts = std::vector<std::string>;

// Only a crashed array fails a wait.
constexpr int32_t kWaitStatusMask = RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED;
constexpr int32_t kBadRedundancyWaitMask = -1;
constexpr int kMaxRedundancy = 2;
constexpr int kMinPartsForMirrorOrParity = 2;
constexpr int kMinPartsForDoubleParity = 4;

// Room of the step log's fields.
constexpr std::size_t kStepPartsRoom = 1024;
constexpr std::size_t kStepDescriptionRoom = 128;

// Absent on kernels without requested-resync hints; a repair then goes on without them.
constexpr const char* kRequestedResyncHints = "enable_requested_resync_hints";
constexpr std::size_t kAttributeSize = 64;

std::string Cut(std::string text, std::size_t room) {
  if (text.size() >= room) text.resize(room - 1);
  return text;
}

void LogStep(const RAIDAction& action) {
  const Parts parts = orva::ItemsOf(action.pslParts);
  const std::string joined = Cut(orva::Join(parts, ' '), kStepPartsRoom);
  const char* first = parts.empty() ? "" : parts.front().c_str();
  std::string description;
  switch (action.kind) {
    case SPACE_TASK_CREATE:
      description = orva::Format("create by %s", joined.c_str());
      break;
    case SPACE_TASK_REPAIR:
      description = orva::Format("repair by %s", joined.c_str());
      break;
    case SPACE_TASK_DISK_REPLACE:
      description = orva::Format("replace %s by %s", action.szReplacedPart, joined.c_str());
      break;
    case SPACE_TASK_EXPAND_WITH_DISKS:
      description = orva::Format("expand by %s", joined.c_str());
      break;
    case SPACE_TASK_TO_RAID1:
      description = orva::Format("migrate to RAID1 with %s", joined.c_str());
      break;
    case SPACE_TASK_RAID1_TO_RAID5:
      description = orva::Format("migrate to RAID5 with %s", joined.c_str());
      break;
    case SPACE_TASK_RAID5_TO_RAID6:
      description = orva::Format("migrate to RAID6 with %s", joined.c_str());
      break;
    case SPACE_TASK_DISK_REPLACE_COLD:
      description = orva::Format("replace %s with %s", action.szReplacedPart, first);
      break;
    default:
      description = orva::Format("unknown:%d", static_cast<int>(action.kind));
      break;
  }
  description = Cut(std::move(description), kStepDescriptionRoom);
  if (action.szMdPath[0]) {
    LOG(LOG_ERR, "[Action][%s] %s", action.szMdPath, description.c_str());
  } else {
    LOG(LOG_ERR, "[Action] %s", description.c_str());
  }
}

int32_t WaitMaskFor(int redundancy) {
  if (redundancy >= 0 && redundancy <= kMaxRedundancy) return kWaitStatusMask;
  LOG(LOG_ERR, "redundant disk count (%d) should be 0,1 or 2", redundancy);
  return kBadRedundancyWaitMask;
}

// An array that cannot be read counts as normal: marking or replacing it is then left to md to refuse.
bool IsNormalMember(const char* md, const char* part) {
  orva::Owned<RAIDInfo> info;
  if (RAIDInfoGet(md, orva::Out(info)) != 1) return true;
  return RAIDIsPartNormal(info.get(), part) == 1;
}

// An array that cannot be read counts as parity, so that its repair still asks for hints.
bool IsParityArray(const char* md) {
  orva::Owned<RAIDInfo> info;
  if (RAIDInfoGet(md, orva::Out(info)) != 1) {
    LOG(LOG_ERR, "RAID [%s] is not found " ERRSLOT_FMT, md, ERRSLOT);
    return true;
  }
  return (info->level & RAID_LEVELS_PARITY) != 0;
}

Parts MembersOf(const RAIDInfo& info) {
  Parts members;
  for (const RAIDDisk& disk : orva::Each(info.pDisks)) members.emplace_back(disk.szPath);
  return members;
}

// The in-sync members in slot order, so that the two a RAID1 keeps are never a faulty or rebuilding one.
Parts InSyncMembers(const RAIDInfo& info) {
  std::vector<const RAIDDisk*> members;
  for (const RAIDDisk& disk : orva::Each(info.pDisks)) {
    if (disk.state == RAID_DISK_IN_SYNC) members.push_back(&disk);
  }
  // In-sync members hold distinct slots, so the order is one.
  std::ranges::sort(members, {}, &RAIDDisk::slot);
  Parts paths;
  for (const RAIDDisk* disk : members) paths.emplace_back(disk->szPath);
  return paths;
}

int MigrateInPause(void* request) {
  return ORVASpaceMigrateRAID1To5(static_cast<const RAID1To5MigrateInput*>(request));
}

// One step of the plan with what the executor learns while running it.
struct Step {
  RAIDAction* action = nullptr;
  bool hintsOn = false;
  Parts checked;  // the partitions that must be in-sync members at the end
};

class Executor {
 public:
  Executor(const AddDiskInput& input, RAIDAction* actions)
      : input_(input), space_(*input.pSpace), waitMask_(WaitMaskFor(input.pSpace->minRedundancy)) {
    for (RAIDAction& action : orva::Each(actions)) {
      steps_.push_back({&action, false, orva::ItemsOf(action.pslParts)});
    }
  }

  int Run() {
    orva::Guard revert([this] { RevertReplacements(); });
    if (UpdateSpaceBlock(&space_, input_.pslDisks) < 0) return FAIL("Failed to update orvablock");
    for (const Step& step : steps_) LogStep(*step.action);

    if (Has({SPACE_TASK_REPAIR}) && RepairPass() < 0) return -1;
    if (Has({SPACE_TASK_DISK_REPLACE_COLD}) && ColdReplacePass() < 0) return -1;
    if (Has({SPACE_TASK_DISK_REPLACE}) && HotReplacePass() < 0) return -1;
    if (Has({SPACE_TASK_TO_RAID1, SPACE_TASK_RAID1_TO_RAID5}) && MirrorLevelPass() < 0) return -1;
    if (Has({SPACE_TASK_RAID5_TO_RAID6}) && DoubleParityPass() < 0) return -1;
    if (CreateAndGrowPass() < 0) return -1;
    if (CheckMembers() < 0) return -1;
    revert.Dismiss();
    return 0;
  }

 private:
  bool Has(std::initializer_list<SpaceTaskType> kinds) const {
    return std::ranges::any_of(steps_, [&](const Step& step) { return Is(step, kinds); });
  }
  static bool Is(const Step& step, std::initializer_list<SpaceTaskType> kinds) {
    return std::ranges::find(kinds, step.action->kind) != kinds.end();
  }

  void Join(const RAIDAction& action) {
    if (action.szMdPath[0]) reported_.emplace_back(action.szMdPath);
  }
  void JoinAll() {
    for (const Step& step : steps_) Join(*step.action);
  }

  // Tells the callback the arrays being built, then starts a new list.
  void Report() {
    if (input_.pfnProgress) {
      const auto devices = orva::ListOf(reported_);
      AddDiskProgress progress{SPACE_PROGRESS_PARITY_SYNC, devices.get(), &space_};
      input_.pfnProgress(&progress);
    }
    reported_.clear();
  }

  void StartFeeder() {
    // The repair goes on without hints when the feeder cannot start; it logs why.
    if (input_.blFastRepair == 1) SpaceFastRepairFeedHintsStart(space_.szPath);
  }

  int Wait(const char* md, int32_t mask) {
    if (RAIDRebuildingWait(md, mask) != 0) return FAIL("RAID '%s' rebuilding err. Stop waiting", md);
    return 0;
  }
  int WaitFor(std::initializer_list<SpaceTaskType> kinds) {
    for (const Step& step : steps_) {
      if (Is(step, kinds) && Wait(step.action->szMdPath, waitMask_) < 0) return -1;
    }
    return 0;
  }

  int AddParts(const char* md, const OLIBCSzList* parts) {
    if (ORVASpaceRAIDAddDisk(&space_, md, parts) != 0) return FAIL("Failed to add disk into RAID: %s", md);
    return 0;
  }
  // Adds partitions as new active members.
  int GrowBy(const char* md, const Parts& parts) {
    const auto list = orva::ListOf(parts);
    if (ORVASpaceRAIDAddDisk(&space_, md, list.get()) != 0 ||
        RAIDDevCountChange(md, static_cast<int>(parts.size())) != 0) {
      return FAIL("Failed to expand RAID [%s] by add disks", md);
    }
    return 0;
  }

  // Requested-resync hints let md skip stripes the fast-repair feeder reports unused.
  int EnableHints(Step& step) {
    const char* md = step.action->szMdPath;
    if (input_.blFastRepair != 1 || ORVAFastRepairConfigAutoScrubbingGet() != 1 || !IsParityArray(md)) return 0;
    char value[kAttributeSize] = "";
    if (RAIDSysfsGet(md, kRequestedResyncHints, value, sizeof value) == 1) {
      LOG(LOG_NOTICE, "%s has no requested resync hints, repair without them", md);
      return 0;
    }
    if (RAIDEnableFastRequestedResync(md, 1) != 1) return FAIL("Failed to adjust requested resync hints [%s]", md);
    step.hintsOn = true;
    return 0;
  }
  void DisableHints(Step& step) {
    if (!step.hintsOn) return;
    RAIDEnableFastRequestedResync(step.action->szMdPath, 0);
    step.hintsOn = false;
  }

  int RepairPass() {
    for (Step& step : steps_) {
      if (step.action->kind != SPACE_TASK_REPAIR) continue;
      if (EnableHints(step) < 0) return -1;
      if (AddParts(step.action->szMdPath, step.action->pslParts) < 0) {
        DisableHints(step);
        return -1;
      }
    }
    JoinAll();
    Report();
    StartFeeder();
    return WaitFor({SPACE_TASK_REPAIR});
  }

  int ColdReplaceOne(Step& step) {
    const RAIDAction& action = *step.action;
    const char* md = action.szMdPath;
    const Parts parts = orva::ItemsOf(action.pslParts);
    const char* newPart = parts.empty() ? "" : parts.front().c_str();
    LOG(LOG_WARNING, "[INFO] replace [%s] with [%s] in md [%s]", action.szReplacedPart, newPart, md);
    if (IsNormalMember(md, action.szReplacedPart)) {
      if (ORVAStgCoreRAIDSetPartFail(md, action.szReplacedPart) != 0) {
        return FAIL("Failed to replace [%s] with [%s] in md [%s]", action.szReplacedPart, newPart, md);
      }
    } else {
      LOG(LOG_ERR, "Partition [%s] is already failed/removed, skip setting failed", action.szReplacedPart);
    }
    if (EnableHints(step) < 0) return -1;
    if (AddParts(md, action.pslParts) < 0) return -1;
    Join(action);
    Report();
    StartFeeder();
    if (Wait(md, waitMask_) < 0) {
      DisableHints(step);
      return -1;
    }
    return 0;
  }

  // One member at a time: a second marked faulty while the first rebuilds could cost the array.
  int ColdReplacePass() {
    for (Step& step : steps_) {
      if (step.action->kind == SPACE_TASK_DISK_REPLACE_COLD && ColdReplaceOne(step) < 0) return -1;
    }
    return 0;
  }

  int HotReplacePass() {
    for (Step& step : steps_) {
      const RAIDAction& action = *step.action;
      if (action.kind != SPACE_TASK_DISK_REPLACE) continue;
      const char* md = action.szMdPath;
      const char* newPart = OLIBCSzListGet(action.pslParts, 0);
      if (!newPart) return FAIL("bad parameters");
      if (!IsNormalMember(md, action.szReplacedPart)) {
        LOG(LOG_ERR, "Partition [%s] is already failed/removed, just added [%s] it to md", action.szReplacedPart,
            newPart);
        if (AddParts(md, action.pslParts) < 0) return -1;
      } else if (RAIDDiskReplace(md, action.szReplacedPart, newPart) != 0) {
        return FAIL("Failed to replace disk (%s) in RAID (%s) by (%s)", action.szReplacedPart, md, newPart);
      }
      Join(action);
    }
    Report();
    for (const Step& step : steps_) {
      const RAIDAction& action = *step.action;
      if (action.kind != SPACE_TASK_DISK_REPLACE) continue;
      if (Wait(action.szMdPath, kWaitStatusMask) < 0) return -1;
      if (CheckMDReplaceSuccess(action.szMdPath, OLIBCSzListGet(action.pslParts, 0), 0, 0, nullptr, nullptr, nullptr) !=
          0) {
        return FAIL("MD repair fail: [%s]", action.szMdPath);
      }
    }
    return 0;
  }

  int ToMirror(const RAIDAction& action) {
    const char* md = action.szMdPath;
    orva::Owned<RAIDInfo> info;
    if (!action.pslParts || action.pslParts->count < 1) {
      LOG(LOG_ERR, "bad parameters");
    } else if (RAIDInfoGet(md, orva::Out(info)) != 1) {
      LOG(LOG_ERR, "Failed to get RAID info of '%s'", md);
    } else if (AddParts(md, action.pslParts) == 0) {
      if (RAIDDevCountChange(md, action.pslParts->count) == 0) return 0;
      LOG(LOG_ERR, "Failed to change disk count (%d) of RAID [%s]", action.pslParts->count, md);
    }
    return FAIL("Failed to migrate Basic to RAID 1: [%s]", md);
  }

  // The RAID1 keeps two in-sync members (the only one and the step's first partition when it has one); the step's
  // partitions that were no member before then join the RAID5.
  int MirrorToParity(Step& step) {
    const RAIDAction& action = *step.action;
    const char* md = action.szMdPath;
    const Parts parts = orva::ItemsOf(action.pslParts);
    if (parts.empty()) return FAIL("bad parameters");
    orva::Owned<RAIDInfo> info;
    if (RAIDInfoGet(md, orva::Out(info)) != 1) {
      LOG(LOG_ERR, "Failed to get RAID info of '%s'", md);
      return FAIL("Failed to migrate RAID 1 to RAID 5: [%s] with disk [%s]", md, parts.front().c_str());
    }
    // Partitions of the step that are already members (the planner may name one) never become the second member
    // again, and never join anew.
    const Parts before = MembersOf(*info);
    Parts fresh;
    for (const std::string& part : parts) {
      if (std::ranges::find(before, part) == before.end()) fresh.push_back(part);
    }
    const Parts kept = InSyncMembers(*info);
    if (kept.empty() || (kept.size() < 2 && fresh.empty())) {
      LOG(LOG_ERR, "No two members for [%s] to keep", md);
      return FAIL("Failed to migrate RAID 1 to RAID 5: [%s] with disk [%s]", md, parts.front().c_str());
    }
    const std::string& first = kept[0];
    const std::string& second = kept.size() > 1 ? kept[1] : fresh.front();

    RAID1To5MigrateInput request{&space_, info.get(), first.c_str(), second.c_str(), input_.pfnProgress};
    int migrated = 0;
    // A RAID1 that cannot change its member count in place is re-created, which needs its volume group deactivated
    // and so its volumes offline.
    if (!orva::space::migrate::ReducibleInPlace(info->ullDevSize)) {
      const SpaceVolumePauseIn pause{MigrateInPause, &request, SPACE_TASK_RAID1_TO_RAID5};
      migrated = ORVASpaceVolumePause(&space_, &pause);
    } else {
      migrated = ORVASpaceMigrateRAID1To5(&request);
    }
    if (migrated != 0) {
      LOG(LOG_ERR, "Failed to migrate '%s' from RAID 1 to RAID 5", md);
      return FAIL("Failed to migrate RAID 1 to RAID 5: [%s] with disk [%s]", md, second.c_str());
    }

    step.checked = fresh;
    Parts added = fresh;
    std::erase(added, second);
    if (!added.empty() && GrowBy(md, added) < 0) return -1;
    return 0;
  }

  int MirrorLevelPass() {
    for (Step& step : steps_) {
      if (step.action->kind == SPACE_TASK_TO_RAID1 && ToMirror(*step.action) < 0) return -1;
      if (step.action->kind == SPACE_TASK_RAID1_TO_RAID5 && MirrorToParity(step) < 0) return -1;
    }
    JoinAll();
    Report();
    return WaitFor({SPACE_TASK_TO_RAID1, SPACE_TASK_RAID1_TO_RAID5, SPACE_TASK_RAID5_TO_RAID6});
  }

  int ToDoubleParity(const RAIDAction& action) {
    const char* md = action.szMdPath;
    orva::Owned<RAIDInfo> info;
    if (!action.pslParts || action.pslParts->count < 1) {
      LOG(LOG_ERR, "Bad parameters");
    } else if (RAIDInfoGet(md, orva::Out(info)) != 1) {
      LOG(LOG_ERR, "Failed to get RAID info of [%s]", md);
    } else if (RAIDMigrate2RAID6(info.get(), action.pslParts) == 0) {
      return 0;
    } else {
      LOG(LOG_ERR, "Failed to migrate '%s' from RAID 5 to RAID 6", md);
    }
    return FAIL("Failed to migrate RAID 5 to RAID 6: [%s]", md);
  }

  int DoubleParityPass() {
    for (const Step& step : steps_) {
      if (step.action->kind == SPACE_TASK_RAID5_TO_RAID6 && ToDoubleParity(*step.action) < 0) return -1;
    }
    JoinAll();
    Report();
    return WaitFor({SPACE_TASK_TO_RAID1, SPACE_TASK_RAID1_TO_RAID5, SPACE_TASK_RAID5_TO_RAID6});
  }

  int Create(const RAIDAction& action) {
    if (CreateArray(action) < 0) return FAIL("Failed to create RAID 5 to expand");
    return 0;
  }
  int CreateArray(const RAIDAction& action) {
    if (!action.pslParts) return FAIL("bad parameters");
    if (space_.minRedundancy < 0 || space_.minRedundancy > kMaxRedundancy) {
      LOG(LOG_ERR, "redundant disk count (%d) should be 0, 1 or 2", space_.minRedundancy);
      return FAIL("Get no minimal disk for JVX");
    }
    const int needed = space_.minRedundancy == kMaxRedundancy ? kMinPartsForDoubleParity : kMinPartsForMirrorOrParity;
    if (action.pslParts->count < needed) return FAIL("Partition counts should >= %d", needed);
    return ORVASpaceExpandByCreateRAID(&space_, action.level, action.pslParts) == 0 ? 0 : -1;
  }

  int CreateAndGrowPass() {
    for (const Step& step : steps_) {
      const RAIDAction& action = *step.action;
      if (action.kind == SPACE_TASK_CREATE && Create(action) < 0) return -1;
      if (action.kind == SPACE_TASK_EXPAND_WITH_DISKS) {
        if (GrowBy(action.szMdPath, orva::ItemsOf(action.pslParts)) < 0) return -1;
        Join(action);
      }
    }
    Report();
    if (ORVASpaceMapFileDump() < 0) return FAIL("Failed to dump map file for space: '%s' ", space_.szPath);
    LOG(LOG_WARNING, "[Info] Success Dump map file");
    // A grown array that ends crashed or unreadable fails the operation, but only once every grown array was waited
    // for.
    bool waited = true;
    for (const Step& step : steps_) {
      if (step.action->kind == SPACE_TASK_EXPAND_WITH_DISKS && Wait(step.action->szMdPath, waitMask_) < 0) {
        waited = false;
      }
    }
    return waited ? 0 : -1;
  }

  int CheckMembers() {
    int result = 0;
    for (const Step& step : steps_) {
      const RAIDAction& action = *step.action;
      if (!Is(step, {SPACE_TASK_REPAIR, SPACE_TASK_DISK_REPLACE, SPACE_TASK_EXPAND_WITH_DISKS, SPACE_TASK_TO_RAID1,
                     SPACE_TASK_RAID1_TO_RAID5, SPACE_TASK_RAID5_TO_RAID6, SPACE_TASK_DISK_REPLACE_COLD})) {
        continue;
      }
      const RAIDListFilter filter{.szKey = action.szMdPath, .mode = RAID_FILTER_BY_MD_PATH};
      if (RAIDListSearch(space_.pRaidList, &filter, nullptr) != 1) {
        LOG(LOG_ERR, "Fail to find RAID info: [%s]", action.szMdPath);
        return result;
      }
      if (step.checked.empty()) continue;
      const auto parts = orva::ListOf(step.checked);
      if (CheckDiskWithinMD(action.szMdPath, parts.get()) != 0) {
        LOG(LOG_ERR, "JVX task fail: [%d]", static_cast<int>(action.kind));
        result = -1;
      }
    }
    return result;
  }

  // Every hot replacement of the plan, whether or not its pass ran: withdrawing one that never started is harmless.
  void RevertReplacements() {
    for (const Step& step : steps_) {
      const RAIDAction& action = *step.action;
      if (action.kind != SPACE_TASK_DISK_REPLACE) continue;
      RevertFromReplaceFail(action.szMdPath, action.szReplacedPart, OLIBCSzListGet(action.pslParts, 0));
    }
  }

  const AddDiskInput& input_;
  SpaceInfo& space_;
  const int32_t waitMask_;
  std::vector<Step> steps_;
  std::vector<std::string> reported_;
};

}  // namespace

int ORVASpaceJVXAddPartition(const AddDiskInput* pInput, SpacePartitionList* /*pGroups*/, RAIDAction* pActions) try {
  if (!pInput || !pInput->pSpace || !pActions) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  return Executor(*pInput, pActions).Run();
}
CATCH_NO_MEMORY(-1)
