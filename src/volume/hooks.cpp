// The hooks of volume operations: the events of group "volume", the named arguments their programs receive, the
// action runner and the crashed event.
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>
#include <orva/storage/volume_hooks.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "volume/hook_fields.h"

namespace {

// Carries volume operations to hook programs in a fixed order of calls: an Init function opens a
// handle for one event, a SetArgs function turns volume records into named arguments, and
// OLIBVolumePluginAction adds the result and runs the action. The handle is the state these steps
// share, and it belongs to the caller, who ends it with OLIBPluginExit. On a handle that is not
// open, the setters and the action return 0, so an operation goes on when no hook is there to run.
// The crashed event walks this whole path by itself, starting from a mount path.
constexpr const char* kGroup = "volume";
constexpr const char* kReadWrite = "RW";
constexpr const char* kReadOnly = "RO";
constexpr int kModeReadWrite = 1;
constexpr int kBlocking = 1;
// The crashed event is announced after the fact and carries no result of an operation.
constexpr int kCrashedResult = 0;

// The numeric values serve as row numbers in kEvents, from kMount at 0 to kCrashed at 8, so a new
// enumerator needs its row at the same place.
enum class Event { kMount, kUnmount, kExpand, kRemount, kMountAll, kUnmountAll, kCreate, kDelete, kCrashed };

struct EventRow {
  Event event;
  const char* name;
  bool blocking;  // made blocking by its opener: the operation waits for the programs
};
constexpr EventRow kEvents[] = {
    {Event::kMount, "volume/mount", false},        {Event::kUnmount, "volume/unmount", false},
    {Event::kExpand, "volume/expand", false},      {Event::kRemount, "volume/remount", false},
    {Event::kMountAll, "volume/mount_all", false}, {Event::kUnmountAll, "volume/unmount_all", true},
    {Event::kCreate, "volume/create", false},      {Event::kDelete, "volume/delete", false},
    {Event::kCrashed, "volume/crashed", false},
};

// The table is indexed by its events.
constexpr bool InEventOrder() {
  // Row 7, for example, must hold kDelete. Swapped rows would open one event under the name of
  // another, so the static_assert below stops the build.
  for (std::size_t i = 0; i < std::size(kEvents); ++i) {
    if (static_cast<std::size_t>(kEvents[i].event) != i) return false;
  }
  return true;
}
static_assert(InEventOrder());

int Open(Event event, OLIBPluginHandle* pHandle) {
  if (!pHandle) return -1;
  const EventRow* row = &kEvents[static_cast<std::size_t>(event)];
  const int opened = OLIBPluginSDKInit(kGroup, row->name, pHandle);
  // A negative result goes back unchanged, and an event that need not block is finished here.
  if (opened < 0 || !row->blocking) return opened;
  if (OLIBPluginSetBlocking(*pHandle, kBlocking) != 0) {
    // The handle is closed and zeroed before the failure is returned, because a caller's guard may
    // still pass it to OLIBPluginExit after a failed open, as the one in ORVAVolumeMountAll does.
    OLIBPluginExit(*pHandle);
    *pHandle = 0;
    return FAIL("Failed to set plugin [%s] blocking", row->name);
  }
  return opened;
}

// Named arguments in the order they are set.
using Arguments = std::vector<std::pair<std::string, std::string>>;

using orva::volume::FieldOf;

// Only 1 reads as "RW"; 0, 2 or a negative mode all read as "RO".
const char* ModeWord(int mode) { return mode == kModeReadWrite ? kReadWrite : kReadOnly; }

// The mode is unused, but the parameter keeps the signature that SetOrDisable expects of its build
// function.
Arguments PlainArguments(const VolumePluginArg& arg, int /*mode*/) {
  return {{"DEVICE", FieldOf(arg.device)},
          {"MOUNTPOINT", FieldOf(arg.mountpoint)},
          {"TYPE", FieldOf(arg.type)},
          {"LOCATION", FieldOf(arg.location)},
          {"UUID", FieldOf(arg.uuid)}};
}

Arguments MountArguments(const VolumePluginArg& arg, int mode) {
  Arguments arguments = PlainArguments(arg, mode);
  arguments.emplace_back("ACCESS_MODE", ModeWord(mode));
  return arguments;
}

Arguments RemountArguments(const VolumePluginArg& arg, int newMode) {
  Arguments arguments = PlainArguments(arg, newMode);
  // The old mode is copied as the text that the record holds, while the new one arrives as a
  // number and goes through ModeWord.
  arguments.emplace_back("ORIG_ACCESS_MODE", FieldOf(arg.access_mode));
  arguments.emplace_back("NEW_ACCESS_MODE", ModeWord(newMode));
  return arguments;
}

// Numbers start at 1 and follow the list order: two records give DEVICE_1 to LOCATION_1, then
// DEVICE_2 to LOCATION_2, then VOLUME_NUMBER=2. UUIDs are not passed on here.
Arguments NumberedArguments(const VolumePluginArg* list) {
  Arguments arguments;
  int number = 0;
  for (const VolumePluginArg* arg = list; arg; arg = arg->next) {
    ++number;
    arguments.emplace_back(orva::Format("DEVICE_%d", number), FieldOf(arg->device));
    arguments.emplace_back(orva::Format("MOUNTPOINT_%d", number), FieldOf(arg->mountpoint));
    arguments.emplace_back(orva::Format("TYPE_%d", number), FieldOf(arg->type));
    arguments.emplace_back(orva::Format("LOCATION_%d", number), FieldOf(arg->location));
  }
  // The count is known only after the walk. A null list yields this argument alone, with the value
  // 0.
  arguments.emplace_back("VOLUME_NUMBER", std::to_string(number));
  return arguments;
}

// Stops at the first argument that the hook refuses and switches the hook off, so that no program runs with half
// its arguments.
int SetOrDisable(OLIBPluginHandle handle, const Arguments& arguments) {
  for (const auto& [name, value] : arguments) {
    if (OLIBPluginSetArg(handle, name.c_str(), value.c_str()) != 0) {
      OLIBPluginDisable(handle);
      return FAIL("Failed to set volume plugin argument [%s]" ERRSLOT_FMT, name.c_str(), ERRSLOT);
    }
  }
  return 0;
}

// A missing record would leave the programs without arguments: it is refused as a key would be.
int SetOrDisable(OLIBPluginHandle handle, const VolumePluginArg* pArg, int mode,
                 Arguments (*build)(const VolumePluginArg&, int)) {
  if (!pArg) {
    OLIBPluginDisable(handle);
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  }
  // The record is dereferenced here, which is why the null check has to come first.
  return SetOrDisable(handle, build(*pArg, mode));
}

// Any answer other than 1, an error included, counts as not open.
bool Opened(OLIBPluginHandle handle) { return OLIBPluginHasInit(handle) == 1; }

}  // namespace

// The openers differ only in their event. Of these, only the unmount-all hook is made blocking, as
// its table row says.
int OLIBVolumeMountPluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kMount, pHandle); }
int OLIBVolumeUnmountPluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kUnmount, pHandle); }
int OLIBVolumeExpandPluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kExpand, pHandle); }
int OLIBVolumeRemountPluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kRemount, pHandle); }
int OLIBVolumeMountAllPluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kMountAll, pHandle); }
int OLIBVolumeUnmountAllPluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kUnmountAll, pHandle); }
int OLIBVolumeCreatePluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kCreate, pHandle); }
int OLIBVolumeDeletePluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kDelete, pHandle); }
int OLIBVolumeCrashedPluginInit(OLIBPluginHandle* pHandle) { return Open(Event::kCrashed, pHandle); }

int OLIBVolumePluginSetArgs(OLIBPluginHandle handle, const VolumePluginArg* pArg) try {
  // Tested before the record, so a null record is an error only when the hook is open.
  if (!Opened(handle)) return 0;
  // The mode only fills the parameter, since PlainArguments ignores it.
  return SetOrDisable(handle, pArg, kModeReadWrite, PlainArguments);
}
CATCH_NO_MEMORY(-1)

int OLIBVolumeMountPluginSetArgs(OLIBPluginHandle handle, const VolumePluginArg* pArg, int mode) try {
  if (!Opened(handle)) return 0;
  return SetOrDisable(handle, pArg, mode, MountArguments);
}
CATCH_NO_MEMORY(-1)

int OLIBVolumeRemountPluginSetArgs(OLIBPluginHandle handle, const VolumePluginArg* pArg, int newMode) try {
  if (!Opened(handle)) return 0;
  return SetOrDisable(handle, pArg, newMode, RemountArguments);
}
CATCH_NO_MEMORY(-1)

int OLIBVolumePluginSetAllArgs(OLIBPluginHandle handle, const VolumePluginArg* pList) try {
  if (!Opened(handle)) return 0;
  // Unlike the single-record setters, a null list is not refused: the programs then learn that
  // there are 0 volumes.
  return SetOrDisable(handle, NumberedArguments(pList));
}
CATCH_NO_MEMORY(-1)

int OLIBVolumePluginAction(int action, OLIBPluginHandle handle, int result) {
  if (!Opened(handle)) return 0;
  // RESULT is set here rather than with the other arguments because it belongs to the action. If
  // it cannot be set, the action is not run.
  if (OLIBPluginSetArgByInt(handle, "RESULT", result) != 0) {
    return FAIL("Failed to set volume plugin result %d" ERRSLOT_FMT, result, ERRSLOT);
  }
  return OLIBPluginActionEx(action, handle);
}

int ORVAVolumeCrashedPluginExec(const char* szMountPath) try {
  if (!szMountPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  OLIBPluginHandle handle = 0;
  if (OLIBVolumeCrashedPluginInit(&handle) < 0) return FAIL("Failed to init volume crashed plugin: [%s]", szMountPath);
  // Set up only after a successful open, so every return below closes the handle. The record is
  // declared later and is therefore released before the handle is closed.
  const orva::Guard close([&] { OLIBPluginExit(handle); });
  orva::Owned<VolumePluginArg> arg;
  if (OLIBVolumePluginPrepareArgs(szMountPath, orva::Out(arg)) != 0) {
    return FAIL("Failed to prepare volume crashed plugin arguments: [%s]", szMountPath);
  }
  if (OLIBVolumePluginSetArgs(handle, arg.get()) != 0) {
    return FAIL("Failed to set volume crashed plugin arguments: [%s]", szMountPath);
  }
  // Only the post action is run: the crash has already happened, so there is no operation for a
  // pre action to precede.
  if (OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle, kCrashedResult) != 0) {
    return FAIL("Failed to do volume crashed plugin post-action: [%s]", szMountPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
