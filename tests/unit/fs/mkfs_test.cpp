// Making file systems with scripted tools: the command line the core hands to the platform for each type, the btrfs
// default subvolume and its clean-up, the default type, the progress file and the online-resize answer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/platform/system.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"

namespace {

using Args = std::vector<std::string>;

// Every program the core started, as the core named it (before the platform's adapters).
std::vector<Args> gCommands;

// The online-resize facts of the device, in place of the kernel's and the resize tool's.
struct ResizeFacts {
  bool newKernel = true;
  int type = ORVA_FS_EXT4;
  int metaQuery = -1;
  int onlineQuery = -1;
  std::optional<uint64_t> reservedGrowth;
};
ResizeFacts gResize;

}  // namespace

FILE* OLIBCPopenv(const char* path, const char* mode, char* const argv[]) {
  Args command;
  for (char* const* arg = argv; *arg; ++arg) command.emplace_back(*arg);
  gCommands.push_back(command);
  using Popenv = FILE* (*)(const char*, const char*, char* const[]);
  static const auto real = reinterpret_cast<Popenv>(dlsym(RTLD_NEXT, "OLIBCPopenv"));
  return real(path, mode, argv);
}
int ORVAKernelVersionCheck(int major, int minor, int patch) {
  EXPECT_EQ(major * 10000 + minor * 100 + patch, 30230);
  return gResize.newKernel ? 1 : 0;
}
int ORVAFSTypeGetFromDisk(const char*) { return gResize.type; }
int FSResizeQuery(const char*, int query) {
  return query == FS_RESIZE_QUERY_META ? gResize.metaQuery : query == FS_RESIZE_QUERY_ONLINE ? gResize.onlineQuery : -1;
}
int ORVAFSReserveSpaceForOnlineResizeGet(const char*, uint64_t* pullBytes) {
  if (!gResize.reservedGrowth) return -1;
  *pullBytes = *gResize.reservedGrowth;
  return 0;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDevice = "/tmp/fs-device";
constexpr const char* kModelDefaults = "/etc.defaults/orvainfo.conf";
constexpr const char* kVersion = "/etc.defaults/VERSION";

std::vector<std::string> MountFolders() {
  std::vector<std::string> found;
  for (const std::string& name : EntriesOf("/tmp")) {
    if (StartsWith(name, "mount.")) found.push_back(name);
  }
  return found;
}

class Mkfs : public testing::Test {
 protected:
  void SetUp() override {
    ClearSyslog();
    gCommands.clear();
    fs::remove(kModelDefaults);
    fs::remove(kVersion);
  }
};

TEST_F(Mkfs, EachTypeRunsTheAppliancesCommandLine) {
  struct Case {
    int type;
    const char* defaults;  // the model's settings
    const char* tool;      // where this system keeps the tool
    Args expected;
  };
  const Case cases[] = {
      {ORVA_FS_VFAT, "", "/sbin/mkfs.vfat", {"/sbin/mkfs.vfat", kDevice, "-F", "32"}},
      {ORVA_FS_EXT3, "", "/sbin/mkfs.ext3", {"/sbin/mkfs.ext3", kDevice, "-F", "-P"}},
      {ORVA_FS_EXT4, "", "/sbin/mkfs.ext4", {"/sbin/mkfs.ext4", kDevice, "-F", "-P"}},
      {ORVA_FS_EXT4, "use_reserved_more_gdt=\"no\"\n", "/sbin/mkfs.ext4", {"/sbin/mkfs.ext4", kDevice, "-F", "-P"}},
      {ORVA_FS_EXT4,
       "use_reserved_more_gdt=\"yes\"\n",
       "/sbin/mkfs.ext4",
       {"/sbin/mkfs.ext4", kDevice, "-a", "8189", "-F", "-P"}},
      {ORVA_FS_EXFAT, "", "/sbin/mkfs.exfat", {"/usr/local/bin/mkfs.exfat", kDevice}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.expected, ' '));
    ASSERT_TRUE(ReplaceFile(kModelDefaults, c.defaults));
    gCommands.clear();
    fs::remove("/tmp/mkfs.args");
    const auto tool = ScriptTool(c.tool, R"(echo "$@" >/tmp/mkfs.args)");
    EXPECT_EQ(FSCreate(kDevice, c.type), 0);
    EXPECT_EQ(gCommands, std::vector<Args>{c.expected});
    EXPECT_EQ(ReadFile("/tmp/mkfs.args").value_or("").find(kDevice), 0u) << "the tool ran";
    {
      const auto failing = ScriptTool(c.tool, "exit 1");
      ClearSyslog();
      EXPECT_EQ(FSCreate(kDevice, c.type), -1);
      EXPECT_EQ(LinesWith("Fail to do [" + Join(c.expected, ' ') + "]").size(), 1u);
    }
  }
}

TEST_F(Mkfs, AMissingExfatToolRunsNothing) {
  constexpr const char* kTool = "/sbin/mkfs.exfat";
  // Scripted and then taken away, so that the tool is missing whether or not this system has one; something is put
  // back at its path before the scripted tool restores what was there.
  const auto tool = ScriptTool(kTool, "exit 0");
  ASSERT_TRUE(fs::remove(kTool));
  EXPECT_EQ(FSCreate(kDevice, ORVA_FS_EXFAT), -1);
  EXPECT_EQ(LinesWith("Mkfs tool [/usr/local/bin/mkfs.exfat] not found").size(), 1u);
  EXPECT_TRUE(gCommands.empty());
  ASSERT_TRUE(ReplaceFile(kTool, ""));
}

TEST_F(Mkfs, UnknownTypesAndNoDeviceRunNothing) {
  EXPECT_EQ(FSCreate(kDevice, ORVA_FS_NTFS), -1);
  EXPECT_EQ(LinesWith("Unsupported file system: 5").size(), 1u);
  EXPECT_EQ(FSCreate(kDevice, -1), -1);
  EXPECT_EQ(FSCreate(nullptr, ORVA_FS_EXT4), -1);
  EXPECT_TRUE(gCommands.empty());
}

// btrfs tools that record nothing themselves; a step fails when its marker file exists.
struct BtrfsTools {
  ScriptedTool mkfs = ScriptTool("/sbin/mkfs.btrfs", "exit 0");
  ScriptedTool mount = ScriptTool("/bin/mount", "[ ! -e /tmp/fail.mount ]");
  ScriptedTool umount = ScriptTool("/bin/umount", "[ ! -e /tmp/fail.umount ]");
  ScriptedTool btrfs = ScriptTool("/bin/btrfs", R"([ -e "/tmp/fail.$2" ] && exit 1
if [ "$2" = show ]; then
  printf '%s\n\tName: \t\t\t@orva\n' "$3"
  [ -e /tmp/fail.id ] || printf '\tSubvolume ID: \t\t257\n\tGeneration: \t\t9\n'
fi
exit 0)");
};

TEST_F(Mkfs, BtrfsIsLabelledAndGetsItsDefaultSubvolume) {
  const BtrfsTools tools;
  ASSERT_TRUE(ReplaceFile(kVersion, "majorversion=\"7\"\nbuildnumber=\"4321\"\n"));
  ASSERT_EQ(FSCreate(kDevice, ORVA_FS_BTRFS), 0);

  ASSERT_EQ(gCommands.size(), 6u);
  const Args& mkfs = gCommands[0];
  ASSERT_EQ(mkfs.size(), 6u);
  EXPECT_EQ(Args(mkfs.begin(), mkfs.begin() + 5),
            (Args{"/sbin/mkfs.btrfs", kDevice, "--nodiscard", "--force", "--label"}));
  EXPECT_TRUE(std::regex_match(mkfs[5], std::regex(R"(\d{4}\.\d\d\.\d\d-\d\d:\d\d:\d\d v4321)"))) << mkfs[5];
  const std::string folder = gCommands[1].back();
  EXPECT_TRUE(std::regex_match(folder, std::regex(R"(/tmp/mount\.\w{6})"))) << folder;
  const std::vector<Args> rest(gCommands.begin() + 1, gCommands.end());
  EXPECT_EQ(rest, (std::vector<Args>{{"/bin/mount", kDevice, folder},
                                     {"/sbin/btrfs", "subvolume", "create", folder + "/@orva"},
                                     {"/sbin/btrfs", "subvolume", "show", folder + "/@orva"},
                                     {"/sbin/btrfs", "subvolume", "set-default", "257", folder},
                                     {"/bin/umount", folder}}));
  EXPECT_FALSE(Exists(folder));

  // Without a build number the label is still made.
  fs::remove(kVersion);
  gCommands.clear();
  ASSERT_EQ(FSCreate(kDevice, ORVA_FS_BTRFS), 0);
  EXPECT_TRUE(EndsWith(gCommands.at(0).back(), " v")) << gCommands[0].back();
  EXPECT_EQ(LinesWith("Failed to get KOV version").size(), 1u);
}

TEST_F(Mkfs, AFailedSubvolumeStepStillUnmountsAndRemovesTheFolder) {
  const BtrfsTools tools;
  struct Case {
    const char* marker;              // /tmp/fail.<marker>
    std::vector<std::string> steps;  // after mkfs: the program, and the btrfs subcommand
    const char* line;
    int error;  // left in the slot, or 0 for any
  };
  const Case cases[] = {
      {"mount", {"/bin/mount"}, "Failed to mount /tmp/fs-device on /tmp/mount.", 0},
      {"create",
       {"/bin/mount", "create", "/bin/umount"},
       "Failed to create subvolume: /tmp/mount.",
       OLIBC_ERR_REGISTRY},
      {"id", {"/bin/mount", "create", "show", "/bin/umount"}, "Failed to get subvolme id", OLIBC_ERR_REGISTRY},
      {"set-default",
       {"/bin/mount", "create", "show", "set-default", "/bin/umount"},
       "Failed to set default: /tmp/mount.",
       OLIBC_ERR_REGISTRY},
      {"umount", {"/bin/mount", "create", "show", "set-default", "/bin/umount"}, "Failed to umount /tmp/mount.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    const std::string marker = std::string("/tmp/fail.") + c.marker;
    ASSERT_TRUE(ReplaceFile(marker, ""));
    ClearSyslog();
    gCommands.clear();
    OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
    EXPECT_EQ(FSCreate(kDevice, ORVA_FS_BTRFS), -1);
    std::vector<std::string> steps;
    for (auto command = gCommands.begin() + 1; command < gCommands.end(); ++command)
      steps.push_back(command->front() == "/sbin/btrfs" ? (*command)[2] : command->front());
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(LinesWith(c.line).size(), 1u);
    if (c.error) {
      EXPECT_EQ(OLIBCErrGet(), c.error);
    }
    EXPECT_EQ(MountFolders(), std::vector<std::string>{});
    fs::remove(marker);
  }
}

TEST_F(Mkfs, TheDefaultTypeIsTheModelsOrExt4) {
  const std::map<std::optional<std::string>, int> cases = {
      {std::nullopt, ORVA_FS_EXT4},           {"support_raid=\"yes\"\n", ORVA_FS_EXT4},
      {"defaultfs=\"\"\n", ORVA_FS_EXT4},     {"defaultfs=\"btrfs\"\n", ORVA_FS_BTRFS},
      {"defaultfs=\"ext3\"\n", ORVA_FS_EXT3},
  };
  for (const auto& [defaults, type] : cases) {
    SCOPED_TRACE(defaults.value_or("no file"));
    fs::remove(kModelDefaults);
    if (defaults) {
      ASSERT_TRUE(ReplaceFile(kModelDefaults, *defaults));
    }
    EXPECT_EQ(ORVAFSDefaultTypeGet(), type);
  }
}

TEST(MkfsProgress, IsReadAndResetFromTheDevicesFile) {
  const std::string progress = "/tmp/mkfs.progress.fs-device";
  fs::remove(progress);
  uint64_t done = 7, total = 7;
  EXPECT_EQ(FSMkfsStatusGet(kDevice, &done, &total), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STATE_FILE);
  EXPECT_EQ(FSMkfsStatusClear(kDevice), 0);
  EXPECT_FALSE(Exists(progress)) << "a missing file stays missing";

  ASSERT_TRUE(ReplaceFile(progress, "1234/18446744073709551615\nmore\n"));
  EXPECT_EQ(FSMkfsStatusGet(kDevice, &done, &total), 0);
  EXPECT_EQ(done, 1234u);
  EXPECT_EQ(total, UINT64_MAX);
  EXPECT_EQ(FSMkfsStatusClear(kDevice), 0);
  EXPECT_EQ(ReadFile(progress), "0/1");
  EXPECT_EQ(FSMkfsStatusGet(kDevice, &done, &total), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(total, 1u);

  ASSERT_TRUE(ReplaceFile(progress, "formatting\n"));
  EXPECT_EQ(FSMkfsStatusGet(kDevice, &done, &total), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_INFO);
  EXPECT_EQ(done, 0u) << "untouched on failure";

  EXPECT_EQ(FSMkfsStatusGet(kDevice, nullptr, &total), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(FSMkfsStatusClear(nullptr), -1);
  fs::remove(progress);
}

TEST(MkfsProgress, ALinkPlantedInTmpIsNeitherFollowedNorWritten) {
  const std::string progress = "/tmp/mkfs.progress.fs-device";
  const std::string target = "/tmp/precious";
  ASSERT_TRUE(ReplaceFile(target, "keep me\n"));
  fs::remove(progress);
  fs::create_symlink(target, progress);
  EXPECT_EQ(FSMkfsStatusClear(kDevice), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  // Not read either: a file that is there but not ours is another error than a missing one.
  uint64_t done = 7, total = 7;
  EXPECT_EQ(FSMkfsStatusGet(kDevice, &done, &total), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(done, 7u);
  EXPECT_EQ(ReadFile(target), "keep me\n");
  fs::remove(progress);
  fs::remove(target);
}

TEST(OnlineResizable, FollowsTheKernelAndTheResizeTool) {
  constexpr int kYes = 0, kNo = -1;
  struct Case {
    ResizeFacts facts;
    int expected;
  };
  const Case cases[] = {
      {{true, ORVA_FS_BTRFS, kNo, kNo, std::nullopt}, 0}, {{true, ORVA_FS_EXT4, kYes, kNo, std::nullopt}, 0},
      {{true, ORVA_FS_EXT3, kNo, kYes, std::nullopt}, 0}, {{true, ORVA_FS_EXT4, kNo, kNo, std::nullopt}, 1},
      {{true, ORVA_FS_VFAT, kYes, kNo, std::nullopt}, 1}, {{false, ORVA_FS_EXT4, kYes, kYes, 4096}, 0},
      {{false, ORVA_FS_EXT4, kYes, kYes, 0}, 1},          {{false, ORVA_FS_EXT4, kYes, kYes, std::nullopt}, 1},
      {{false, ORVA_FS_EXT4, kYes, kNo, 4096}, 1},        {{false, ORVA_FS_BTRFS, kYes, kNo, std::nullopt}, 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    gResize = cases[i].facts;
    EXPECT_EQ(FSOnlineResizable(kDevice), cases[i].expected);
  }
}

}  // namespace
}  // namespace orva::test
