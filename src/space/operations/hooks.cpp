// The hooks of the space operations: the events of category "space", the arguments their programs receive, and how
// an action is fired.
#include <json-c/json.h>

#include <memory>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>
#include <orva/storage/partition.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_request.h>

#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "space/model/space_filter.h"

namespace {

constexpr const char* kCategory = "space";
// The spaces that carry a pool reuse id of their own when they are top level.
constexpr uint32_t kReuseIdTypes = SPACE_TYPE_VOLUME | SPACE_TYPE_LUN | SPACE_TYPE_POOL | SPACE_TYPE_UNUSED;
// The spaces whose logical volume can be grown.
constexpr uint32_t kLogicalVolumeTypes = SPACE_TYPE_VOLUME | SPACE_TYPE_LUN;
// Room of a pool reuse id.
constexpr std::size_t kReuseIdRoom = 256;
// Hook programs receive the JSON of the disk groups cut to this room, its terminating NUL included.
constexpr std::size_t kGroupJsonRoom = 10240;
// What "raidPath" holds for a group that gets a new array.
constexpr const char* kNewArray = "new_raid";
// MiB to bytes.
constexpr unsigned kMiBShift = 20;

// "MIGRATE_TYPE" of the kinds of migration.
struct MigrateName {
  uint32_t task;
  const char* name;
};
constexpr MigrateName kMigrateNames[] = {
    {SPACE_TASK_TO_RAID1, "migrate_to_raid1"},
    {SPACE_TASK_RAID1_TO_RAID5, "migrate_to_raid5"},
    {SPACE_TASK_RAID5_TO_RAID6, "migrate_to_raid6"},
    {SPACE_TASK_ADD_MIRROR, "migrate_add_mirror"},
    {SPACE_TASK_TO_RAID5_SPARE, "migrate_to_raid5_add_spare"},
    {SPACE_TASK_JVX_TWO_DISK_REDUNDANCY, "migrate_jvx1_to_jvx2"},
};
constexpr const char* kUnknownMigration = "unknown";

const char* MigrateNameOf(uint32_t task) {
  for (const auto& entry : kMigrateNames) {
    if (entry.task == task) return entry.name;
  }
  return kUnknownMigration;
}

int Open(const char* event, OLIBPluginHandle* pHandle) {
  if (!pHandle) return -1;
  return OLIBPluginSDKInit(kCategory, event, pHandle);
}

// A failed set switches the hook off, so that no program runs with half its arguments.
bool Set(OLIBPluginHandle handle, const char* name, const char* value) {
  if (OLIBPluginSetArg(handle, name, value) == 0) return true;
  LOG(LOG_ERR, "Failed to set plugin argument [%s]", name);
  OLIBPluginDisable(handle);
  return false;
}
bool SetInt(OLIBPluginHandle handle, const char* name, int value) {
  if (OLIBPluginSetArgByInt(handle, name, value) == 0) return true;
  LOG(LOG_ERR, "Failed to set plugin argument [%s]", name);
  OLIBPluginDisable(handle);
  return false;
}

int SetLayoutArgs(OLIBPluginHandle handle, const SpaceInfo& space) {
  int version = 0;
  if (OLIBSpaceDiskPartitionGet(&space, &version) != 0) {
    return FAIL("Fail to get disk partition layout of space [%s]", space.szPath);
  }
  const int index = ORVAPartitionLayoutIdxGet(version, 1);
  if (index < 0) return FAIL("Failed to find partition layout [%d] of space [%s]", version, space.szPath);
  const std::string versionText = std::to_string(version);
  const std::string indexText = std::to_string(index);
  if (!Set(handle, "PARTITITON_LAYOUT_VERSION", versionText.c_str()) ||
      !Set(handle, "PARTITITON_LAYOUT_INDEX", indexText.c_str())) {
    return -1;
  }
  return 0;
}

int SetDiskArgs(OLIBPluginHandle handle, const OLIBCSzList& disks) {
  if (!SetInt(handle, "NUM_DISKS", disks.count)) return -1;
  for (int i = 0; i < disks.count; ++i) {
    const std::string name = orva::Format("DISK_%d", i + 1);
    if (!Set(handle, name.c_str(), disks.items[i] ? disks.items[i] : "")) return -1;
  }
  return 0;
}

struct PutJson {
  void operator()(json_object* object) const { json_object_put(object); }
};
using Json = std::unique_ptr<json_object, PutJson>;

// Hands a new value to a container; false when it could not be made or added (the value is then freed).
bool AddTo(json_object* array, json_object* value) {
  if (!value) return false;
  if (json_object_array_add(array, value) == 0) return true;
  json_object_put(value);
  return false;
}
bool AddTo(json_object* object, const char* key, json_object* value) {
  if (!value) return false;
  if (json_object_object_add(object, key, value) == 0) return true;
  json_object_put(value);
  return false;
}

// One group: {"disks": [...], "raidPath": "new_raid" or the array's path, "isNew": true or false}. A group without a
// target has neither of the last two.
Json GroupJson(const SpaceMultiDiskGroupIn& group) {
  Json object(json_object_new_object());
  Json disks(json_object_new_array());
  if (!object || !disks) return nullptr;
  for (int i = 0; group.pDisks && i < group.pDisks->count; ++i) {
    const char* disk = group.pDisks->items[i];
    if (!AddTo(disks.get(), json_object_new_string(disk ? disk : ""))) return nullptr;
  }
  if (!AddTo(object.get(), "disks", disks.release())) return nullptr;
  if (const SpaceMultiRAIDAddDiskIn* target = group.pTarget) {
    const char* path = target->isNew ? kNewArray : target->szPath;
    if (!AddTo(object.get(), "raidPath", json_object_new_string(path)) ||
        !AddTo(object.get(), "isNew", json_object_new_boolean(target->isNew ? 1 : 0))) {
      return nullptr;
    }
  }
  return object;
}

int SetGroupArg(OLIBPluginHandle handle, const SpaceMultiDiskGroupIn* groups) {
  Json array(json_object_new_array());
  if (!array) return FAIL("Failed to make the JSON of the disk groups");
  for (const auto& group : orva::Each(groups)) {
    if (!AddTo(array.get(), GroupJson(group).release())) return FAIL("Failed to make the JSON of the disk groups");
  }
  const char* text =
      json_object_to_json_string_ext(array.get(), JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  if (!text) return FAIL("Failed to make the JSON of the disk groups");
  const std::string_view cut = std::string_view(text).substr(0, kGroupJsonRoom - 1);
  if (!Set(handle, "MULTI_DISK_GROUP_INPUT", std::string(cut).c_str())) return -1;
  return 0;
}

}  // namespace

int SpacePluginCreateInit(OLIBPluginHandle* pHandle) { return Open("space/create", pHandle); }
int SpacePluginDeleteInit(OLIBPluginHandle* pHandle) { return Open("space/delete", pHandle); }
int SpacePluginRepairInit(OLIBPluginHandle* pHandle) { return Open("space/repair", pHandle); }
int SpacePluginExpandInit(OLIBPluginHandle* pHandle) { return Open("space/expand", pHandle); }
int SpacePluginMigrateInit(OLIBPluginHandle* pHandle) { return Open("space/migrate", pHandle); }
int SpacePluginDiskReplaceInit(OLIBPluginHandle* pHandle) { return Open("space/disk_replace", pHandle); }
int SpacePluginDegradeInit(OLIBPluginHandle* pHandle) { return Open("space/degrade", pHandle); }
int SpacePluginExpandUnallocatedInit(OLIBPluginHandle* pHandle) { return Open("space/expand_unallocated", pHandle); }
int SpacePluginExpandLVInit(OLIBPluginHandle* pHandle) { return Open("space/expand_lv", pHandle); }

int SpacePluginSetSpaceArgs(OLIBPluginHandle handle, const SpaceInfo* pSpace) try {
  if (OLIBPluginHasInit(handle) != 1 || !pSpace) return -1;
  char reuseId[kReuseIdRoom] = "";
  if ((pSpace->type & kReuseIdTypes) && orva::space::IsTopLevel(*pSpace) &&
      ORVASpaceStoagePoolReuseIDGet(pSpace, reuseId, sizeof reuseId) < 0) {
    return FAIL("Failed to get reused if for space [%s]", pSpace->szPath);
  }
  if (!Set(handle, "SPACE_PATH", pSpace->szPath) || !Set(handle, "REUSE_ID", reuseId) ||
      !Set(handle, "REFERENCE_PATH", pSpace->szReference) || !Set(handle, "UUID", pSpace->szUUID)) {
    return -1;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int SpacePluginSetAddDiskArgs(OLIBPluginHandle handle, const AddDiskInput* pInput) try {
  if (!pInput || !pInput->pSpace) return FAIL("Bad parameters");
  if (SpacePluginSetSpaceArgs(handle, pInput->pSpace) != 0) return -1;
  if (SetLayoutArgs(handle, *pInput->pSpace) != 0) return -1;
  if (pInput->pslDisks && SetDiskArgs(handle, *pInput->pslDisks) != 0) return -1;
  if (pInput->pDiskGroups && SetGroupArg(handle, pInput->pDiskGroups) != 0) return -1;
  return 0;
}
CATCH_NO_MEMORY(-1)

int SpacePluginSetDiskReplaceArgs(OLIBPluginHandle handle, const AddDiskInput* pInput) try {
  if (!pInput || !pInput->pSpace || !pInput->pslDisks || !pInput->szReplacedDisk) return FAIL("Bad parameters");
  if (SpacePluginSetSpaceArgs(handle, pInput->pSpace) != 0) return -1;
  if (SetLayoutArgs(handle, *pInput->pSpace) != 0) return -1;
  if (!Set(handle, "REPLACED_DISK", pInput->szReplacedDisk)) return -1;
  return SetDiskArgs(handle, *pInput->pslDisks);
}
CATCH_NO_MEMORY(-1)

int SpacePluginSetMigrateArgs(OLIBPluginHandle handle, const AddDiskInput* pInput, uint32_t taskType) {
  if (SpacePluginSetAddDiskArgs(handle, pInput) != 0) return -1;
  if (!Set(handle, "MIGRATE_TYPE", MigrateNameOf(taskType))) return -1;
  return 0;
}

int SpacePluginSetExpandLVArgs(OLIBPluginHandle handle, const SpaceInfo* pSpace, uint64_t ullNewSizeMB) try {
  if (OLIBPluginHasInit(handle) != 1 || !pSpace) return -1;
  if (!(pSpace->type & kLogicalVolumeTypes)) return FAIL("Space [%s] has no logical volume to expand", pSpace->szPath);
  const std::string bytes = std::to_string(ullNewSizeMB << kMiBShift);
  if (!Set(handle, "MOUNT_POINT", pSpace->szReference) || !Set(handle, "NEW_SIZE", bytes.c_str())) return -1;
  return 0;
}
CATCH_NO_MEMORY(-1)

int SpacePluginAction(int action, OLIBPluginHandle handle, int result, int blocking) {
  if (OLIBPluginHasInit(handle) != 1) return -1;
  if (OLIBPluginSetArgByInt(handle, "RESULT", result) != 0) return -1;
  if (OLIBPluginSetBlocking(handle, blocking) != 0) return -1;
  return OLIBPluginActionEx(action, handle);
}

int ORVASpaceDeactivatePluginInit(const SpaceInfo* pSpace, OLIBPluginHandle* pHandle) {
  if (!pSpace || !pHandle) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (SpacePluginDeleteInit(pHandle) != 0) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);
  if (SpacePluginSetSpaceArgs(*pHandle, pSpace) != 0) {
    OLIBPluginExit(*pHandle);
    *pHandle = 0;
    return FAIL("Failed to prepare plugin arguments: [%s]", pSpace->szPath);
  }
  return 0;
}

int ORVASpaceDeactivatePluginAction(OLIBPluginHandle handle, int result, int action) {
  return SpacePluginAction(action, handle, result, 0);
}

int ORVASpaceDegradePluginExec(const SpaceInfo* pSpace, const char* szRAIDPath) {
  if (!pSpace || !szRAIDPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (ORVASpaceIsDegrade(pSpace) != 1) {
    LOG(LOG_INFO, "Space [%s] is not degrade, skip exec plugin" ERRSLOT_FMT, pSpace->szPath, ERRSLOT);
    return 0;
  }
  OLIBPluginHandle handle = 0;
  if (SpacePluginDegradeInit(&handle) != 0) return FAIL("Failed to init plugin" ERRSLOT_FMT, ERRSLOT);
  const orva::Guard close([&] { OLIBPluginExit(handle); });
  if (SpacePluginSetSpaceArgs(handle, pSpace) != 0 || !Set(handle, "RAID_PATH", szRAIDPath)) {
    return FAIL("Failed to prepare plugin arguments: [%s]", pSpace->szPath);
  }
  if (SpacePluginAction(SPACE_PLUGIN_AFTER, handle, 0, 0) != 0) {
    return FAIL("Failed to exec degrade post plugin for : [%s]", pSpace->szPath);
  }
  return 0;
}
