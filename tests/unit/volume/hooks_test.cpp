// The hooks of volume operations, as their programs see them: scripts in the sandbox's own /usr/orva/hooks record the
// environment they are run with. The volume table, the space listing and the file-system UUIDs are the test's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/hooks.h>
#include <orva/platform/volume.h>
#include <orva/storage/space.h>
#include <orva/storage/volume_hooks.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/volume_table.h"

namespace {

// Runs the volume hook layer end to end: hook programs are real shell scripts, while volumes,
// spaces, file-system types and UUIDs come from test globals. Functions defined at global scope
// stand in for the library's; those around the plugin SDK note or refuse a call and pass the rest
// on to the real function. A test installs a script, opens a handle, sets arguments and runs an
// action, then reads back the environment that the script recorded. Most events do not wait for
// their programs, so a release file and polling keep script and test in step. The fixture resets
// the globals that steer the answers before each test.
std::vector<SpaceInfo> gSpaces;
// Makes both space queries fail, the one by reference and the one for all volumes.
bool gSpaceListingFails = false;
// The reference of the latest filtered query, "(none)" when it had none. SetUp does not clear it,
// so it means something only right after a call that asks.
std::string gFilteredReference;
// Device path to file-system type; a device that is not listed is detected as ORVA_FS_UNKNOWN.
std::map<std::string, int> gDetectedTypes;
std::map<std::string, std::string> gUuids;
// Argument names that the hook refuses, and every name it was asked to set.
std::vector<std::string> gRefused;
std::vector<std::string> gAsked;
// Events the SDK does not open, and whether it refuses to make a handle blocking, with the handle it was asked for.
std::vector<std::string> gUnopened;
bool gBlockingRefused = false;
// Stored even when blocking is refused, so a test can look at a handle that its opener never gave
// out.
OLIBPluginHandle gBlockingAsked = 0;

// Builds a heap list that passes to the caller, as the real queries do; no spaces give a null
// list. The test's own vector stays untouched whatever the caller does with the copies.
SpaceInfo* CopyOf(const std::vector<SpaceInfo>& spaces) {
  SpaceInfo* head = nullptr;
  for (const auto& space : spaces) {
    SpaceInfo* copy = ORVASpaceInfoAlloc();
    *copy = space;
    // The assignment also copied the source's link, which must not reach the new list.
    copy->pNext = nullptr;
    ORVASpaceInfoPush(&head, copy);
  }
  return head;
}

// RTLD_NEXT finds the definition that comes after this program's in the lookup order. Calling the
// function by its plain name would reach the replacement again and recurse without end. It works
// only while the real function sits in a shared library.
template <typename Function>
Function Platform(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Answers queries by reference alone. A filter that also sets a path, type mask or parent gets -1,
// so a change in how the hook layer asks makes tests fail instead of passing on a wrong list. No
// match is a success with a count of 0 and a null list.
int ORVASpaceInfoFilter(const SpaceFilter* pFilter, SpaceInfo** ppList) {
  gFilteredReference = pFilter->szReference ? pFilter->szReference : "(none)";
  if (gSpaceListingFails || pFilter->szPath || pFilter->pTypeMask || pFilter->szParent) return -1;
  std::vector<SpaceInfo> kept;
  for (const auto& space : gSpaces) {
    if (gFilteredReference == space.szReference) kept.push_back(space);
  }
  *ppList = CopyOf(kept);
  return static_cast<int>(kept.size());
}
// Accepts the plain volume mask and nothing wider, so asking for other kinds of space shows up as
// a failure.
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list) {
  if (gSpaceListingFails || typeMask != SPACE_TYPE_VOLUME) return -1;
  *list = CopyOf(gSpaces);
  return static_cast<int>(gSpaces.size());
}
int ORVAFSTypeGetFromDisk(const char* device) {
  const auto found = gDetectedTypes.find(device);
  return found == gDetectedTypes.end() ? ORVA_FS_UNKNOWN : found->second;
}
// A device without an entry fails, which the record filler is expected to log and turn into an
// empty UUID.
int ORVAFSUuidGetFromDisk(const char* device, char* buffer, size_t size) {
  const auto found = gUuids.find(device);
  if (found == gUuids.end()) return -1;
  return orva::CopyOut(buffer, size, found->second);
}
// The hook's own setter, refusing the names a test chose.
int OLIBPluginSetArg(OLIBPluginHandle handle, const char* name, const char* value) {
  // Noted before the refusal check, so the refused name is the last one in the list.
  gAsked.emplace_back(name);
  for (const auto& refused : gRefused) {
    if (refused == name) return -1;
  }
  // Looked up once, on the first call that is not refused, and kept for the rest of the run.
  static const auto set = Platform<decltype(&OLIBPluginSetArg)>("OLIBPluginSetArg");
  return set(handle, name, value);
}
// The event is compared with its category in front, so a test lists "volume/crashed", not
// "crashed".
int OLIBPluginSDKInit(const char* category, const char* event, OLIBPluginHandle* handle) {
  for (const auto& unopened : gUnopened) {
    if (unopened == event) return -1;
  }
  static const auto init = Platform<decltype(&OLIBPluginSDKInit)>("OLIBPluginSDKInit");
  return init(category, event, handle);
}
int OLIBPluginSetBlocking(OLIBPluginHandle handle, int blocking) {
  gBlockingAsked = handle;
  if (gBlockingRefused) return -1;
  static const auto setBlocking = Platform<decltype(&OLIBPluginSetBlocking)>("OLIBPluginSetBlocking");
  return setBlocking(handle, blocking);
}
// Goes through the replacement above, so integer arguments can be noted and refused by name too.
// The value is passed as decimal text: -3 becomes "-3".
int OLIBPluginSetArgByInt(OLIBPluginHandle handle, const char* name, int value) {
  return OLIBPluginSetArg(handle, name, std::to_string(value).c_str());
}

namespace orva::test {
namespace {

constexpr const char* kHooks = "/usr/orva/hooks/volume";
constexpr const char* kRecords = "/tmp/volume-hooks";
// While this file is missing a program waits for it, up to a few seconds, before it records.
constexpr const char* kRelease = "/tmp/volume-hooks/release";
// Well above the 5 seconds a script may wait for the release file, so a slow program is not taken
// for one that never ran.
constexpr auto kDeadline = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(20);

using Arguments = std::map<std::string, std::string>;

// Installs a program for an event ("mount" for "volume/mount") that writes its hook variables, without their
// "ORVA_HOOK_" prefix, to /tmp/volume-hooks/<event>.<action>.
void Program(const std::string& event, int exitCode = 0) {
  const std::string folder = Format("%s/%s.d", kHooks, event.c_str());
  std::filesystem::create_directories(folder);
  // The loop ends after 100 rounds of 0.05 seconds, so a script cannot hang for good if the
  // release file never returns. The record is written under another name and then moved into
  // place: Received polls for the final name and must not find a half-written file. The action is
  // part of the name, which keeps "pre" and "post" records apart.
  const std::string body = Format(
      "#!/bin/sh\n"
      "i=0\n"
      "while [ ! -e %s ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
      "out=%s/%s.$ORVA_HOOK_ACTION\n"
      "env | grep '^ORVA_HOOK_' | sed 's/^ORVA_HOOK_//' | sort >$out.new && mv $out.new $out\n"
      "exit %d\n",
      kRelease, kRecords, event.c_str(), exitCode);
  // The execute bits let the hook layer run the script. A failed assertion leaves only this
  // helper, and the test goes on to fail on the missing record.
  ASSERT_TRUE(ReplaceFile(folder + "/10-record", body, 0755));
}

// Must match the name that the script in Program builds from event and action.
std::string RecordPath(const std::string& event, const char* action) {
  return Format("%s/%s.%s", kRecords, event.c_str(), action);
}

// What a program of the event received for the action; empty when it did not run. A detached one is waited for.
Arguments Received(const std::string& event, const char* action, bool wait = false) {
  // Time comes from the steady clock, so setting the system clock cannot shorten or stretch the
  // wait. Running out of time gives an empty map, which then fails the caller's comparison.
  // Without the wait flag the record is looked for once, which suits blocking events.
  const auto start = std::chrono::steady_clock::now();
  while (wait && !Exists(RecordPath(event, action)) && std::chrono::steady_clock::now() - start < kDeadline) {
    std::this_thread::sleep_for(kPoll);
  }
  Arguments arguments;
  const auto text = ReadFile(RecordPath(event, action));
  if (!text) return arguments;
  for (const auto& line : Split(*text, '\n')) {
    // Splits at the first equals sign only, so a value may contain more of them.
    const auto at = line.find('=');
    if (at != std::string::npos) arguments[line.substr(0, at)] = line.substr(at + 1);
  }
  return arguments;
}

VolumeInfo Volume(const char* device, const char* mountPath, int fsType = ORVA_FS_EXT4,
                  int location = VOLUME_LOCATION_INTERNAL, int readWrite = 1) {
  VolumeInfo info{};
  info.location = location;
  info.fsType = fsType;
  CopyText(info.szDevName, device);
  CopyText(info.szMountPath, mountPath);
  info.blMounted = 1;
  info.blReadWrite = readWrite;
  return info;
}

// An empty top device stands for a space with no layer loaded on it; the hook then names the
// space's own path.
SpaceInfo Space(const char* path, const char* reference, const char* topDev = "") {
  SpaceInfo space{};
  CopyText(space.szPath, path);
  CopyText(space.szParent, path);
  CopyText(space.szReference, reference);
  CopyText(space.szTopDev, topDev);
  space.type = SPACE_TYPE_VOLUME;
  return space;
}

// The record stands alone, with no next one, until a test links it. An empty uuid means that no
// UUID argument is given. The access mode reaches programs only through the remount setter, as the
// original mode.
VolumePluginArg Record(const char* device, const char* mountPoint, const char* type, const char* uuid,
                       const char* access = "RW") {
  VolumePluginArg arg{};
  CopyText(arg.device, device);
  CopyText(arg.mountpoint, mountPoint);
  CopyText(arg.type, type);
  CopyText(arg.location, "INTERNAL");
  CopyText(arg.access_mode, access);
  CopyText(arg.uuid, uuid);
  return arg;
}

// Holds one hook handle at a time, closed by the next Open or by TearDown. Every test starts
// without hook programs and with the release file in place, so scripts record at once unless a
// test takes that file away.
class VolumeHooks : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all("/usr/orva/hooks");
    std::filesystem::remove_all(kRecords);
    // The record folder has to be there before the release file, which lives in it.
    std::filesystem::create_directories(kRecords);
    ASSERT_TRUE(ReplaceFile(kRelease, ""));
    gVolumes.clear();
    gVolumeTableUnreadable = false;
    gSpaces.clear();
    gSpaceListingFails = false;
    gDetectedTypes.clear();
    gUuids.clear();
    gRefused.clear();
    gAsked.clear();
    gUnopened.clear();
    gBlockingRefused = false;
    gBlockingAsked = 0;
    ClearSyslog();
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  void TearDown() override {
    OLIBPluginExit(handle_);
    std::filesystem::remove_all("/usr/orva/hooks");
  }
  // Opens an event afresh.
  void Open(int (*opener)(OLIBPluginHandle*)) {
    // The old handle is closed and then zeroed, so if the opener fails, TearDown does not close
    // the same handle a second time.
    OLIBPluginExit(handle_);
    handle_ = 0;
    ASSERT_EQ(opener(&handle_), 0);
  }
  template <class T>
  using Owned = orva::Owned<T>;

  OLIBPluginHandle handle_ = 0;
};

// Only the unmount of all volumes waits for its programs; every other event leaves them running.
TEST_F(VolumeHooks, EachOpenerOpensItsOwnEventAndOnlyUnmountAllBlocks) {
  const struct {
    int (*opener)(OLIBPluginHandle*);
    const char* event;
    bool blocking;
  } kEvents[] = {
      {OLIBVolumeMountPluginInit, "mount", false},        {OLIBVolumeUnmountPluginInit, "unmount", false},
      {OLIBVolumeExpandPluginInit, "expand", false},      {OLIBVolumeRemountPluginInit, "remount", false},
      {OLIBVolumeMountAllPluginInit, "mount_all", false}, {OLIBVolumeUnmountAllPluginInit, "unmount_all", true},
      {OLIBVolumeCreatePluginInit, "create", false},      {OLIBVolumeDeletePluginInit, "delete", false},
      {OLIBVolumeCrashedPluginInit, "crashed", false},
  };
  for (const auto& e : kEvents) Program(e.event);
  for (const auto& e : kEvents) {
    SCOPED_TRACE(e.event);
    EXPECT_EQ(e.opener(nullptr), -1);
    Open(e.opener);
    // Without the release file a detached script cannot finish, so its record is sure to be
    // missing when the action returns. For the blocking event the file stays, or the action would
    // sit out the script's full wait.
    if (!e.blocking) std::filesystem::remove(kRelease);
    ASSERT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, handle_, 0), 0);
    // The one check covers both kinds: the record is there at this moment only if the action
    // waited for its program.
    EXPECT_EQ(Exists(RecordPath(e.event, "pre")), e.blocking);
    ASSERT_TRUE(ReplaceFile(kRelease, ""));
    // Nothing else was set, so these three are the variables that every program gets. The maps
    // must be equal, and a stray argument would fail the test.
    const Arguments expected = {{"ACTION", "pre"}, {"EVENT", std::string("volume/") + e.event}, {"RESULT", "0"}};
    EXPECT_EQ(Received(e.event, "pre", true), expected);
  }
}

// A handle that cannot wait for its programs is not handed out half made.
TEST_F(VolumeHooks, AnUnmountAllHandleThatCannotBlockIsClosed) {
  gBlockingRefused = true;
  OLIBPluginHandle handle = 0;
  EXPECT_EQ(OLIBVolumeUnmountAllPluginInit(&handle), -1);
  // The caller's variable keeps its 0, and the setters and the action treat 0 as a hook that was
  // never opened.
  EXPECT_EQ(handle, 0u);
  ASSERT_NE(gBlockingAsked, 0u);
  EXPECT_NE(OLIBPluginHasInit(gBlockingAsked), 1);
  EXPECT_EQ(LinesWith("Failed to set plugin [volume/unmount_all] blocking").size(), 1u);
}

TEST_F(VolumeHooks, TheSettersGiveTheirArgumentsAndTheActionItsResult) {
  Program("remount");
  // The record says RO on purpose. The mount setter takes the mode from its last parameter and
  // must report RW when given 1, whereas the remount setter reports the record's RO as the
  // original mode.
  const VolumePluginArg arg = Record("/dev/md2", "/volume1", "btrfs", "5f2a", "RO");
  const Arguments plain = {{"DEVICE", "/dev/md2"},   {"MOUNTPOINT", "/volume1"}, {"TYPE", "btrfs"},
                           {"LOCATION", "INTERNAL"}, {"UUID", "5f2a"},           {"EVENT", "volume/remount"}};
  const auto with = [&](Arguments more) {
    // Insert leaves keys that are already there alone, so a case's own values win over the plain
    // ones.
    more.insert(plain.begin(), plain.end());
    return more;
  };
  const struct {
    const char* what;
    std::function<int()> set;
    Arguments expected;
  } kCases[] = {
      {"plain", [&] { return OLIBVolumePluginSetArgs(handle_, &arg); }, plain},
      {"mount read-write", [&] { return OLIBVolumeMountPluginSetArgs(handle_, &arg, 1); },
       with({{"ACCESS_MODE", "RW"}})},
      {"mount read-only", [&] { return OLIBVolumeMountPluginSetArgs(handle_, &arg, 0); },
       with({{"ACCESS_MODE", "RO"}})},
      {"remount to read-write", [&] { return OLIBVolumeRemountPluginSetArgs(handle_, &arg, 1); },
       with({{"ORIG_ACCESS_MODE", "RO"}, {"NEW_ACCESS_MODE", "RW"}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Open(OLIBVolumeRemountPluginInit);
    ASSERT_EQ(c.set(), 0);
    // A negative result shows that the number reaches the program with its sign.
    ASSERT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle_, -3), 0);
    Arguments expected = c.expected;
    expected["ACTION"] = "post";
    expected["RESULT"] = "-3";
    EXPECT_EQ(Received("remount", "post", true), expected);
    // Otherwise the next case would find this record at once and compare stale values.
    std::filesystem::remove(RecordPath("remount", "post"));
  }
}

TEST_F(VolumeHooks, TheNumberedArgumentsCountEveryRecordFromOne) {
  Program("mount_all");
  VolumePluginArg second = Record("/dev/vg1/volume_2", "/volume2", "ext4", "");
  VolumePluginArg first = Record("/dev/md2", "/volume1", "btrfs", "5f2a");
  // The records live on the stack and are linked by hand, so they must not go to the function that
  // frees prepared lists.
  first.next = &second;
  Open(OLIBVolumeMountAllPluginInit);
  ASSERT_EQ(OLIBVolumePluginSetAllArgs(handle_, &first), 0);
  ASSERT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle_, 0), 0);
  // There is no UUID_1 although the first record has a UUID: the numbered form carries device,
  // mount point, type and location, and no access mode either.
  const Arguments expected = {
      {"ACTION", "post"},         {"EVENT", "volume/mount_all"},     {"RESULT", "0"},
      {"DEVICE_1", "/dev/md2"},   {"MOUNTPOINT_1", "/volume1"},      {"TYPE_1", "btrfs"},
      {"LOCATION_1", "INTERNAL"}, {"DEVICE_2", "/dev/vg1/volume_2"}, {"MOUNTPOINT_2", "/volume2"},
      {"TYPE_2", "ext4"},         {"LOCATION_2", "INTERNAL"},        {"VOLUME_NUMBER", "2"},
  };
  EXPECT_EQ(Received("mount_all", "post", true), expected);

  std::filesystem::remove(RecordPath("mount_all", "post"));
  Open(OLIBVolumeMountAllPluginInit);
  // A null list is an empty one, not an error. The count is still given, so a program can tell "no
  // volumes" from "not told".
  ASSERT_EQ(OLIBVolumePluginSetAllArgs(handle_, nullptr), 0);
  ASSERT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle_, 0), 0);
  EXPECT_EQ(Received("mount_all", "post", true),
            (Arguments{{"ACTION", "post"}, {"EVENT", "volume/mount_all"}, {"RESULT", "0"}, {"VOLUME_NUMBER", "0"}}));
}

// A refused argument stops the setter and switches the hook off, so that no program runs with half its arguments.
TEST_F(VolumeHooks, ARefusedArgumentSwitchesTheHookOff) {
  Program("mount");
  const VolumePluginArg arg = Record("/dev/md2", "/volume1", "ext4", "5f2a");
  // The third member lists the names in the order the setter must try them, ending with the
  // refused one. The last case refuses nothing useful: a null record has to fail before any name
  // is asked.
  const struct {
    const char* refused;
    std::function<int()> set;
    std::vector<std::string> asked;
  } kCases[] = {
      {"TYPE", [&] { return OLIBVolumePluginSetArgs(handle_, &arg); }, {"DEVICE", "MOUNTPOINT", "TYPE"}},
      {"ACCESS_MODE",
       [&] { return OLIBVolumeMountPluginSetArgs(handle_, &arg, 1); },
       {"DEVICE", "MOUNTPOINT", "TYPE", "LOCATION", "UUID", "ACCESS_MODE"}},
      {"DEVICE_1", [&] { return OLIBVolumePluginSetAllArgs(handle_, &arg); }, {"DEVICE_1"}},
      {"", [&] { return OLIBVolumeMountPluginSetArgs(handle_, nullptr, 1); }, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.refused);
    Open(OLIBVolumeMountPluginInit);
    gRefused = {c.refused};
    // Cleared after the opening, so that just the setter's own calls are compared.
    gAsked.clear();
    EXPECT_EQ(c.set(), -1);
    EXPECT_EQ(gAsked, c.asked);
    gRefused.clear();
    // The refusal is already lifted, so the action could run the program if the hook were still
    // on. It answers 0 because a hook that is off has nothing to do.
    EXPECT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, handle_, 0), 0);
  }
  // A detached program that wrongly started needs a moment to leave its record; checking at once
  // could miss it. The release file is present, so the script would not linger.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists(RecordPath("mount", "pre")));
}

TEST_F(VolumeHooks, AHandleNeverOpenedIsLeftAloneAndAnUnsetResultFailsTheAction) {
  const VolumePluginArg arg = Record("/dev/md2", "/volume1", "ext4", "");
  // Handle 0 makes every setter succeed without asking for a name, so a caller whose hook did not
  // open need not treat that case apart.
  EXPECT_EQ(OLIBVolumePluginSetArgs(0, &arg), 0);
  EXPECT_EQ(OLIBVolumeMountPluginSetArgs(0, &arg, 1), 0);
  EXPECT_EQ(OLIBVolumeRemountPluginSetArgs(0, &arg, 1), 0);
  EXPECT_EQ(OLIBVolumePluginSetAllArgs(0, &arg), 0);
  EXPECT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, 0, -1), 0);
  EXPECT_TRUE(gAsked.empty());

  // This event waits for its programs, so the script's exit code can reach the action's answer: 1
  // for a failed program, as against -1 when the action itself cannot be run.
  Program("unmount_all", 1);
  Open(OLIBVolumeUnmountAllPluginInit);
  EXPECT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, handle_, 0), 1);  // a program failed
  std::filesystem::remove(RecordPath("unmount_all", "pre"));
  gRefused = {"RESULT"};
  EXPECT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, handle_, 0), -1);
  EXPECT_FALSE(Exists(RecordPath("unmount_all", "pre")));
}

TEST_F(VolumeHooks, ARecordIsFilledFromTheVolumeInformation) {
  gDetectedTypes["/dev/md3"] = ORVA_FS_BTRFS;
  gUuids["/dev/md2"] = "0b5c-77";
  gUuids["/dev/md3"] = "91aa-02";
  // Undetected and unknown types are looked up on the device, so /dev/md3 turns into btrfs. Type
  // 42 counts as known and is kept, though it has no name and reads "unknown". The vfat code is 0,
  // so a zero type must not be taken for a missing one.
  const struct {
    const char* what;
    VolumeInfo info;
    int fsType;  // of the entry and of the record afterwards
    const char* type;
    const char* location;
    const char* access;
    const char* uuid;
  } kCases[] = {
      {"known type", Volume("/dev/md2", "/volume1"), ORVA_FS_EXT4, "ext4", "INTERNAL", "RW", "0b5c-77"},
      {"undetected type", Volume("/dev/md3", "/volume2", VOLUME_INFO_FS_UNDETECTED), ORVA_FS_BTRFS, "btrfs", "INTERNAL",
       "RW", "91aa-02"},
      {"unknown type", Volume("/dev/md3", "/volume2", ORVA_FS_UNKNOWN), ORVA_FS_BTRFS, "btrfs", "INTERNAL", "RW",
       "91aa-02"},
      {"type without a name", Volume("/dev/sdq1", "/volumeUSB1/usbshare", 42, VOLUME_LOCATION_USB, 0), 42, "unknown",
       "USB", "RO", ""},
      {"vfat on SATA", Volume("/dev/sdr1", "/volumeSATA1/satashare", ORVA_FS_VFAT, VOLUME_LOCATION_ESATA), 0, "vfat",
       "ESATA", "RW", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A copy, because filling writes the detected type back into the volume information as well as
    // into the record.
    VolumeInfo info = c.info;
    VolumePluginArg arg{};
    ASSERT_EQ(VolumePluginArgFill(&info, &arg), 0);
    EXPECT_EQ(info.fsType, c.fsType);
    EXPECT_STREQ(arg.device, c.info.szDevName);
    EXPECT_STREQ(arg.mountpoint, c.info.szMountPath);
    EXPECT_STREQ(arg.type, c.type);
    EXPECT_STREQ(arg.location, c.location);
    EXPECT_STREQ(arg.access_mode, c.access);
    EXPECT_STREQ(arg.uuid, c.uuid);
    EXPECT_EQ(arg.fs_type, c.fsType);
  }
  EXPECT_EQ(LinesWith("Unsupported filesystem type: 42, device path: /dev/sdq1 [0x0D00").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to get UUID of device /dev/sdr1").size(), 1u);

  // Location 3 has no word, and that fails the whole record, unlike an unnamed type or a missing
  // UUID, which are logged and passed over.
  VolumeInfo elsewhere = Volume("/dev/md2", "/volume1", ORVA_FS_EXT4, 3);
  VolumePluginArg arg{};
  EXPECT_EQ(VolumePluginArgFill(&elsewhere, &arg), -1);
  EXPECT_EQ(LinesWith("Failed to get location string 3").size(), 1u);
  EXPECT_EQ(VolumePluginArgFill(nullptr, &arg), -1);
}

TEST_F(VolumeHooks, LocationWords) {
  const struct {
    int code;
    const char* word;
  } kWords[] = {{VOLUME_LOCATION_INTERNAL, "INTERNAL"}, {VOLUME_LOCATION_EUNIT, "EUNIT"},
                {VOLUME_LOCATION_USB, "USB"},           {VOLUME_LOCATION_ESATA, "ESATA"},
                {VOLUME_LOCATION_TMPFS, "TMPFS"},       {VOLUME_LOCATION_SSDCACHE, "SSDCACHE"}};
  for (const auto& [code, word] : kWords) {
    char buffer[32] = "";
    EXPECT_EQ(OLIBVolumeDevLocationToStr(code, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, word);
  }
  // The marker text shows that an unknown code leaves the caller's buffer as it was.
  char buffer[32] = "kept";
  for (const int code : {0, 3, 64, -1}) {
    // Reset in each round, so the error seen below belongs to this code and not to the one before.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(OLIBVolumeDevLocationToStr(code, buffer, sizeof buffer), -1) << code;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << code;
  }
  EXPECT_STREQ(buffer, "kept");
  EXPECT_EQ(OLIBVolumeDevLocationToStr(VOLUME_LOCATION_USB, nullptr, 0), -1);
  // "SSDCACHE" needs 9 bytes with its terminator and gets 4. This comes after the marker check, as
  // nothing is claimed here about the buffer's content after a word that does not fit.
  EXPECT_EQ(OLIBVolumeDevLocationToStr(VOLUME_LOCATION_SSDCACHE, buffer, 4), -1);
}

// The hook names the device of the volume's space: its top layer when one is loaded.
TEST_F(VolumeHooks, OneVolumeIsNamedByTheDeviceOfItsSpace) {
  // The volume information holds 31 characters of a device name; the record takes what it holds.
  const std::string longDevice = "/dev/mapper/" + std::string(40, 'c');
  // The full name has 12 + 40 = 52 characters. Of a 32-byte field 31 remain beside the terminator,
  // which leaves the prefix and 19 times "c". The UUID is therefore registered under the cut name,
  // the one it is looked up by.
  const std::string heldDevice = longDevice.substr(0, 31);
  gVolumes = {Volume("/dev/md2", "/volume1"), Volume("/dev/md3", "/volume2"), Volume("/dev/md4", "/volume3"),
              Volume("/dev/md5", "/volume4")};
  // /volume3 has no space on purpose; it is in the volume table but cannot be prepared, as checked
  // below.
  gSpaces = {Space("/dev/md2", "/volume1", "/dev/mapper/cachedev_0"), Space("/dev/md3", "/volume2"),
             Space("/dev/md5", "/volume4", longDevice.c_str())};
  gUuids["/dev/mapper/cachedev_0"] = "c0c0";
  gUuids[heldDevice] = "c5c5";
  const struct {
    const char* mountPath;
    const char* device;
    const char* uuid;
  } kCases[] = {{"/volume1", "/dev/mapper/cachedev_0", "c0c0"},
                {"/volume2", "/dev/md3", ""},
                {"/volume4", heldDevice.c_str(), "c5c5"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mountPath);
    Owned<VolumePluginArg> arg;
    ASSERT_EQ(OLIBVolumePluginPrepareArgs(c.mountPath, Out(arg)), 0);
    EXPECT_EQ(gFilteredReference, c.mountPath);
    EXPECT_STREQ(arg->device, c.device);
    EXPECT_STREQ(arg->mountpoint, c.mountPath);
    EXPECT_STREQ(arg->uuid, c.uuid);
    EXPECT_STREQ(arg->type, "ext4");
    EXPECT_EQ(arg->next, nullptr);
  }

  // Logged once, with the uncut name; names that fit cause no such line.
  EXPECT_EQ(LinesWith("device name [" + longDevice + "] cut to fit 32 bytes").size(), 1u);

  Owned<VolumePluginArg> arg;
  EXPECT_EQ(OLIBVolumePluginPrepareArgs("/volume3", Out(arg)), -1);
  EXPECT_EQ(LinesWith("Failed to get space info /volume3").size(), 1u);
  // Here the volume itself is unknown, a failure with its own message, apart from a known volume
  // without a space.
  EXPECT_EQ(OLIBVolumePluginPrepareArgs("/volume9", Out(arg)), -1);
  EXPECT_EQ(LinesWith("Failed to get volume info /volume9[0x0600").size(), 1u);
  EXPECT_EQ(OLIBVolumePluginPrepareArgs(nullptr, Out(arg)), -1);
  EXPECT_EQ(OLIBVolumePluginPrepareArgs("/volume1", nullptr), -1);
  EXPECT_EQ(arg, nullptr);
}

TEST_F(VolumeHooks, AllVolumesAreTheVolumesWithASpaceInTableOrder) {
  gVolumes = {Volume("/dev/md2", "/volume1"), Volume("/dev/md9", "/volume2", ORVA_FS_BTRFS),
              Volume("/dev/vg1/volume_3", "/volume3", ORVA_FS_BTRFS, VOLUME_LOCATION_INTERNAL, 0)};
  // Listed in the opposite order to the volumes, so the expected result can only follow the volume
  // table. /volume2 has no entry and is skipped with a log line instead of failing the call.
  gSpaces = {Space("/dev/vg1/volume_3", "/volume3", "/dev/mapper/cachedev_3"), Space("/dev/md2", "/volume1")};
  Owned<VolumePluginArg> list;
  ASSERT_EQ(OLIBVolumePluginPrepareAllArgs(Out(list)), 2);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->mountpoint, "/volume1");
  EXPECT_STREQ(list->device, "/dev/md2");
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->mountpoint, "/volume3");
  EXPECT_STREQ(list->next->device, "/dev/mapper/cachedev_3");
  EXPECT_STREQ(list->next->access_mode, "RO");
  EXPECT_EQ(list->next->next, nullptr);
  EXPECT_EQ(LinesWith("Fail to find volume: [/volume2]").size(), 1u);

  // The numbered keys stay gapless over the volume that was left out.
  Program("unmount_all");
  Open(OLIBVolumeUnmountAllPluginInit);
  ASSERT_EQ(OLIBVolumePluginSetAllArgs(handle_, list.get()), 0);
  ASSERT_EQ(OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, handle_, 0), 0);
  // No wait is needed, because this event's action returns after its programs have ended.
  const Arguments received = Received("unmount_all", "pre");
  EXPECT_EQ(received.at("VOLUME_NUMBER"), "2");
  EXPECT_EQ(received.at("MOUNTPOINT_2"), "/volume3");
  EXPECT_EQ(received.count("DEVICE_3"), 0u);
}

TEST_F(VolumeHooks, AllVolumesFailOnAnyListingThatFailsOrARecordThatCannotBeFilled) {
  Owned<VolumePluginArg> list;
  // No volumes is a success with a count of 0 and a null list, distinct from the -1 of the
  // failures below.
  EXPECT_EQ(OLIBVolumePluginPrepareAllArgs(Out(list)), 0);  // no volume at all
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(OLIBVolumePluginPrepareAllArgs(nullptr), -1);

  gVolumeTableUnreadable = true;
  EXPECT_EQ(OLIBVolumePluginPrepareAllArgs(Out(list)), -1);
  EXPECT_EQ(LinesWith("Failed to enum volume info[0x0A00").size(), 1u);
  gVolumeTableUnreadable = false;

  // Needed because "Failed to enum volume" is also the start of the line logged just before,
  // "Failed to enum volume info", which would be counted too.
  ClearSyslog();
  // The volume table is still empty here, yet a failing space listing must fail the call all the
  // same.
  gSpaceListingFails = true;
  EXPECT_EQ(OLIBVolumePluginPrepareAllArgs(Out(list)), -1);
  EXPECT_EQ(LinesWith("Failed to enum volume").size(), 1u);
  gSpaceListingFails = false;

  // The first volume can be filled and the second, with location 3, cannot. The record already
  // made must be dropped, so the caller gets no list at all instead of a partial one.
  gVolumes = {Volume("/dev/md2", "/volume1"), Volume("/dev/md3", "/volume2", ORVA_FS_EXT4, 3)};
  gSpaces = {Space("/dev/md2", "/volume1"), Space("/dev/md3", "/volume2")};
  EXPECT_EQ(OLIBVolumePluginPrepareAllArgs(Out(list)), -1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(LinesWith("Fail to get volume plugin basic arguments: [/volume2]").size(), 1u);
}

TEST_F(VolumeHooks, TheCrashedEventRunsItsAfterActionWithTheVolumesArguments) {
  Program("crashed");
  gVolumes = {Volume("/dev/md2", "/volume1", ORVA_FS_BTRFS), Volume("/dev/md3", "/volume2")};
  gSpaces = {Space("/dev/md2", "/volume1")};
  gUuids["/dev/md2"] = "0b5c-77";
  // One call goes through opening, preparing, setting arguments and the after action. The event
  // does not block, so the record has to be waited for.
  EXPECT_EQ(ORVAVolumeCrashedPluginExec("/volume1"), 0);
  const Arguments expected = {{"ACTION", "post"},       {"EVENT", "volume/crashed"}, {"RESULT", "0"},
                              {"DEVICE", "/dev/md2"},   {"MOUNTPOINT", "/volume1"},  {"TYPE", "btrfs"},
                              {"LOCATION", "INTERNAL"}, {"UUID", "0b5c-77"}};
  EXPECT_EQ(Received("crashed", "post", true), expected);

  // Removed so that the check at the end speaks for all the failing calls that follow.
  std::filesystem::remove(RecordPath("crashed", "post"));
  // /volume2 has no space, so preparing its arguments fails.
  EXPECT_EQ(ORVAVolumeCrashedPluginExec("/volume2"), -1);
  EXPECT_EQ(ORVAVolumeCrashedPluginExec(nullptr), -1);
  // From here each call is made to fail at a different step: UUID stops the setting of arguments,
  // RESULT stops the action, and the unopened event stops the start. Each step logs its own
  // message with the volume path.
  gRefused = {"UUID"};
  EXPECT_EQ(ORVAVolumeCrashedPluginExec("/volume1"), -1);
  EXPECT_EQ(LinesWith("Failed to set volume crashed plugin arguments: [/volume1]").size(), 1u);
  gRefused = {"RESULT"};
  EXPECT_EQ(ORVAVolumeCrashedPluginExec("/volume1"), -1);
  EXPECT_EQ(LinesWith("Failed to do volume crashed plugin post-action: [/volume1]").size(), 1u);
  // With no argument refused any more, the next failure can come only from the event that does not
  // open.
  gRefused.clear();
  gUnopened = {"volume/crashed"};
  EXPECT_EQ(ORVAVolumeCrashedPluginExec("/volume1"), -1);
  EXPECT_EQ(LinesWith("Failed to init volume crashed plugin: [/volume1]").size(), 1u);
  // One pause serves all the failed calls above: had any of them started the program, its record
  // would show up by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists(RecordPath("crashed", "post")));
}

}  // namespace
}  // namespace orva::test
