// Volume pause: every volume and LUN of a space goes offline together, the caller's callback runs once while none is
// in use, and all come back. A callback that changes a pool (a level migration, a renaming) must never find one of
// its volumes still online, nor run again for the next one.
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/system.h>
#include <orva/storage/lvm.h>
#include <orva/storage/space.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/build_file_text.h"
#include "space/model/space_device.h"

namespace {

// The iSCSI target service holds the layers of every LUN it serves.
constexpr const char* kISCSIService = "iscsitrg";
constexpr int kServiceDone = 1;

constexpr int kCallbackFailed = -1;
constexpr int kCallbackTolerated = 1;

// What an unmount wrapper's item call-back answers.
constexpr int kItemSucceeded = 1;
constexpr int kItemFailed = 0;

// One volume or LUN of the paused space.
struct Member {
  // A shallow copy that the layer calls may update; its volume group and arrays belong to the source.
  SpaceInfo record;
  // The record as its holder keeps it: a callback may rename the space in it, and the member comes back as it says.
  const SpaceInfo* source;
  bool unmounted = false;    // mounted before the pause, so mounted again after it
  bool unloadTried = false;  // its layers were asked to go, so they are asked to come back
  bool failed = false;       // a step of its own failed, or the pause failed for all of them
};

Member MemberOf(const SpaceInfo& space) {
  Member member{space, &space};
  member.record.pNext = nullptr;
  return member;
}

bool IsVolume(const Member& member) { return member.record.type == SPACE_TYPE_VOLUME; }
bool IsLun(const Member& member) { return member.record.type == SPACE_TYPE_LUN; }

// The volumes and LUNs of a space. A logical volume that carries no space (the pool-metadata area) has nothing to
// pause; one whose record cannot be read might be online, so the pause cannot go on.
std::optional<std::vector<Member>> MembersOf(const SpaceInfo& space, std::vector<orva::Owned<SpaceInfo>>& owners) {
  std::vector<Member> members;
  switch (space.type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
      members.push_back(MemberOf(space));
      return members;
    case SPACE_TYPE_POOL:
      break;
    default:
      SET_ERROR(OLIBC_ERR_NOT_SUPPORTED);
      LOG(LOG_ERR, "not support for this space type (%d)", space.type);
      return std::nullopt;
  }
  if (!space.pVgInfo) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    LOG(LOG_ERR, "space %s has no VG", space.szPath);
    return std::nullopt;
  }
  for (const LVMLv& lv : orva::Each(space.pVgInfo->pLvList)) {
    orva::Owned<SpaceInfo> record;
    const int found = ORVASpaceInfoGet(lv.szPath, orva::Out(record));
    if (found < 0) {
      LOG(LOG_ERR, "failed to get space %s, ret=%d", lv.szPath, found);
      return std::nullopt;
    }
    if (found == 0) continue;
    if (record->type != SPACE_TYPE_VOLUME && record->type != SPACE_TYPE_LUN) {
      LOG(LOG_ERR, "space type wrong (%d)", record->type);
      return std::nullopt;
    }
    members.push_back(MemberOf(*record));
    owners.push_back(std::move(record));
  }
  return members;
}

// A build file number under which this process keeps no file: an operation that pauses its own space keeps its own
// build file meanwhile.
int UnusedFileSeq() {
  const int pid = static_cast<int>(getpid());
  int seq = 0;
  while (orva::Exists(orva::space::BuildFilePath(pid, seq)) ||
         orva::Exists(orva::space::BuildFileTemporaryPath(pid, seq))) {
    ++seq;
  }
  return seq;
}

// The build file that shows the space as busy, removed whichever way the pause ends. Its path is what listings
// match: the volume's or LUN's reference path, or the pool's path.
class PauseBuildFile {
 public:
  explicit PauseBuildFile(orva::Owned<SpaceBuildFileObj> record) : record_(std::move(record)) {}
  PauseBuildFile(const PauseBuildFile&) = delete;
  PauseBuildFile& operator=(const PauseBuildFile&) = delete;
  ~PauseBuildFile() {
    if (ORVASpaceBuildFileRemove(record_.get()) < 0) {
      LOG(LOG_ERR, "failed to remove space building of %s " ERRSLOT_FMT, record_->path, ERRSLOT);
    }
  }

  const char* Target() const { return record_->path; }
  // A step that cannot be shown changes nothing in the pause.
  void Step(int step) {
    if (ORVASpaceBuildFileUpdate(step, nullptr, record_.get()) < 0) {
      LOG(LOG_ERR, "failed to update space building step %d of %s", step, record_->path);
    }
  }

 private:
  orva::Owned<SpaceBuildFileObj> record_;
};

const char* TargetOf(const SpaceInfo& space) {
  return space.type == SPACE_TYPE_POOL ? space.szPath : space.szReference;
}

class Pause {
 public:
  Pause(std::vector<Member>& members, const SpaceVolumePauseIn& input, PauseBuildFile& file)
      : members_(members), input_(input), file_(file) {}

  // Nothing of the callback runs unless every member went offline; whatever went offline comes back.
  int Run() {
    file_.Step(SPACE_PAUSE_STEP_OFFLINE);
    int result = TakeOffline() ? RunCallback() : -1;
    for (Member& member : members_) Refresh(member);
    file_.Step(SPACE_PAUSE_STEP_RELOADING);
    if (BringBack() < 0) result = -1;
    file_.Step(SPACE_PAUSE_STEP_BACK);
    return result;
  }

 private:
  // The service lets go of the LUNs' layers before they are unloaded.
  bool TakeOffline() {
    if (std::ranges::any_of(members_, IsLun)) {
      if (ORVACSystemdStop(kISCSIService) != kServiceDone) {
        LOG(LOG_ERR, "failed to pause iscsi service");
        for (Member& lun : members_ | std::views::filter(IsLun)) lun.failed = true;
        return false;
      }
      serviceStopped_ = true;
    }
    for (Member& member : members_ | std::views::filter(IsVolume)) {
      // Only the unmount's own answer may say "not mounted": the slot can hold that code from before.
      SET_ERROR(OLIBC_ERR_NONE);
      if (VolumeUnmountNoPlugin(member.record.szReference) == 0) {
        member.unmounted = true;
      } else if (OLIBCErrGet() != OLIBC_ERR_NOT_MOUNTED) {
        LOG(LOG_ERR, "failed to unmount %s", member.record.szReference);
        member.failed = true;
        return false;
      }
    }
    for (Member& member : members_) {
      member.unloadTried = true;
      if (ORVAVSpaceUnloadAll(&member.record, nullptr, 0) < 0) {
        LOG(LOG_ERR, "failed to unload virtual space on %s", member.record.szPath);
        member.failed = true;
        return false;
      }
    }
    return true;
  }

  int RunCallback() {
    if (!input_.pfnCallback) return 0;
    const int answer = input_.pfnCallback(input_.pArg);
    if (answer == kCallbackFailed) {
      for (Member& member : members_) member.failed = true;
      return FAIL("failed to run volume pause call back on %s", file_.Target());
    }
    if (answer == kCallbackTolerated) {
      LOG(LOG_WARNING, "failed to run volume pause call back on %s, continue", file_.Target());
    }
    return 0;
  }

  static void Refresh(Member& member) {
    member.record = *member.source;
    member.record.pNext = nullptr;
  }

  // A layer stack that did not load fully must not be mounted around: the volume would be mounted from the device
  // beneath a write-back cache.
  int BringBack() {
    int result = 0;
    for (Member& member : members_ | std::views::reverse) {
      bool loaded = true;
      if (member.unloadTried && ORVAVSpaceLoadAll(&member.record, nullptr, nullptr, 0) < 0) {
        LOG(LOG_ERR, "failed to load virtual space on %s", member.record.szPath);
        loaded = false;
        member.failed = true;
        result = -1;
      }
      if (member.unmounted && Remount(member, loaded) < 0) {
        member.failed = true;
        result = -1;
      }
    }
    if (serviceStopped_ && ORVACSystemdStart(kISCSIService) != kServiceDone) {
      LOG(LOG_ERR, "failed to start iscsi service");
      for (Member& lun : members_ | std::views::filter(IsLun)) lun.failed = true;
      result = -1;
    }
    return result;
  }

  static int Remount(Member& member, bool loaded) {
    const char* mountPath = member.record.szReference;
    if (!loaded) return FAIL("volume %s is left unmounted: its layers did not load", mountPath);
    if (ORVAVSpaceCanMountVolumeCheck(&member.record) != 1) {
      return FAIL("volume %s is left unmounted: its layers do not let it mount", mountPath);
    }
    const char* device = orva::space::DeviceOf(member.record);
    if (VolumeMount(device, mountPath) < 0) return FAIL("failed to mount [%s] on [%s]", device, mountPath);
    return 0;
  }

  std::vector<Member>& members_;
  const SpaceVolumePauseIn& input_;
  PauseBuildFile& file_;
  bool serviceStopped_ = false;
};

// The volumes' unmount hooks and the service manager see the whole group; the first item's call-back does the work
// for all of them, the others answer its result.
struct GroupAction {
  Pause& pause;
  bool ran = false;
  int result = -1;
};

int GroupItemCallback(const char*, void* arg) {
  auto& action = *static_cast<GroupAction*>(arg);
  if (!action.ran) {
    action.ran = true;
    action.result = action.pause.Run();
  }
  return action.result == 0 ? kItemSucceeded : kItemFailed;
}

int PauseMembers(std::vector<Member>& members, const SpaceVolumePauseIn& input, PauseBuildFile& file) {
  Pause pause(members, input, file);
  std::vector<VolumeUnmountActionItem> items;
  GroupAction action{pause};
  for (const Member& member : members | std::views::filter(IsVolume)) {
    items.push_back({member.record.szReference, GroupItemCallback, &action});
  }
  if (items.empty()) return pause.Run();
  VolumeUnmountActionWrapper(items.data(), static_cast<int>(items.size()));
  // The pause's own result counts, whatever the wrapper answers; a group whose hooks refused never ran it.
  if (action.ran) return action.result;
  for (Member& member : members) member.failed = true;
  return FAIL("failed to pause volumes of %s", file.Target());
}

void ReportFailedPoolMembers(const std::vector<Member>& members) {
  for (const Member& member : members | std::views::filter(&Member::failed)) {
    LOG(LOG_ERR, "failed to pause volume (%s) on (%s)", member.record.szReference, member.record.szPath);
  }
}

}  // namespace

int ORVASpaceVolumePause(const SpaceInfo* pSpace, const SpaceVolumePauseIn* pInput) try {
  if (!pSpace || !pInput) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  std::vector<orva::Owned<SpaceInfo>> owners;
  auto members = MembersOf(*pSpace, owners);
  if (!members) return -1;

  orva::Owned<SpaceBuildFileObj> record(ORVASpaceBuildFileObjAlloc());
  if (!record) return FAIL("failed to alloc space building");
  if (ORVASpaceBuildFileObjInit(UnusedFileSeq(), static_cast<int>(pInput->buildTask), SPACE_PAUSE_STEP_BEGUN,
                                TargetOf(*pSpace), static_cast<int>(pSpace->type), static_cast<int>(pSpace->deviceType),
                                record.get()) < 0) {
    return FAIL("failed to init space building of %s", TargetOf(*pSpace));
  }
  PauseBuildFile file(std::move(record));
  file.Step(SPACE_PAUSE_STEP_BEGUN);
  const int result = PauseMembers(*members, *pInput, file);
  if (pSpace->type == SPACE_TYPE_POOL) ReportFailedPoolMembers(*members);
  return result;
}
CATCH_NO_MEMORY(-1)
