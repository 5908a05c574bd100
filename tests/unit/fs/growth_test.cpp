// File-system size limits and growth: the limit of each format, the policy limit of a model, the command lines that
// grow a file system and what their failures mean, the ext facts and questions, and the progress of a resize.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "base/text.h"
#include "unit/fs/tool_answers.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/volume_table.h"

namespace {

// Replaces what the library would learn from the machine with tables that each test fills: device
// types and sizes, memory, processor name and whether the resize tool is alive. The functions
// below answer from these tables, while the scripted tools answer command lines and record them
// for ToolRuns. A test sets the facts, calls the library, then checks its answer, the commands it
// ran and its log. All of this is shared between tests, so the fixture resets it before each one.
std::map<std::string, int> gTypes;
std::map<std::string, unsigned long long> gSectors;
unsigned long long gMemoryKiB = 0;
std::string gMachine = "x86_64";
std::vector<int> gResizeAlive;  // one answer per check of the resize tool; not alive once used up
// Counts on past the end of gResizeAlive, so tests can check how often the library asked before it
// gave up.
std::size_t gAliveChecks = 0;

}  // namespace

// The platform's facts of devices, memory, processor and processes, in place of the machine's.
int ORVAFSTypeGetFromDisk(const char* device) {
  // A device that is not listed has an unknown type, and no error code is set for it.
  const auto found = gTypes.find(device);
  return found == gTypes.end() ? ORVA_FS_UNKNOWN : found->second;
}
int DiskSizeGet(const char* device, unsigned long long* sectors) {
  const auto found = gSectors.find(device);
  // A device with a type but no size makes the size query fail, which one growth test uses on
  // purpose.
  if (found == gSectors.end()) {
    OLIBCErrSetEx(OLIBC_ERR_OPEN, __FILE_NAME__, __LINE__);
    return -1;
  }
  *sectors = found->second;
  // Success is 1 here, not 0. The size is in sectors of 512 bytes, as kSectorsPerTiB assumes.
  return 1;
}
unsigned long long OLIBSystemPhysMemSizeGet(void) { return gMemoryKiB; }
// The processor is the test's: the machine name of every uname is replaced.
__attribute__((visibility("default"))) int uname(struct utsname* name) noexcept {
  // RTLD_NEXT finds the definition behind this one, the C library's; calling uname by name would
  // end in this function again. The lookup is done once and kept.
  static const auto real = reinterpret_cast<int (*)(struct utsname*)>(dlsym(RTLD_NEXT, "uname"));
  const int answer = real(name);
  // Must follow the real call, which would overwrite the name. strncpy fills the rest with zeros,
  // so nothing of a longer real name remains, and the last byte stays as the real call left it.
  std::strncpy(name->machine, gMachine.c_str(), sizeof name->machine - 1);
  return answer;
}
int FSShortDevName(const char* device, char* buffer, size_t size) {
  // Cuts off "/dev/" and turns slashes into dots: "/dev/vg1/volume_1" becomes "vg1.volume_1", the
  // ending of its progress file's name. A path shorter than five characters would throw.
  std::string name = std::string(device).substr(5);
  std::replace(name.begin(), name.end(), '/', '.');
  return orva::CopyText(buffer, size, name) ? 0 : -1;
}
int OLIBCIsProcAlive(const char* path) {
  if (std::string(path) != "/sbin/resize2fs") return 0;
  // Each check uses up one answer. With {1, 1} the first two checks find the tool alive and every
  // later one finds it gone. Questions about other programs are not counted.
  const std::size_t check = gAliveChecks++;
  return check < gResizeAlive.size() ? gResizeAlive[check] : 0;
}

namespace orva::test {
namespace {

constexpr uint64_t kGiB = 1ULL << 30;
constexpr uint64_t kTiB = 1ULL << 40;
constexpr uint64_t kSectorsPerTiB = kTiB / 512;
constexpr const char* kModel = "/etc.defaults/orvainfo.conf";

class Growth : public testing::Test {
 protected:
  void SetUp() override {
    ResetTools();
    gTypes.clear();
    gSectors.clear();
    gVolumes.clear();
    // In KiB, so this is 8 GiB.
    gMemoryKiB = 8ULL << 20;
    gMachine = "x86_64";
    gResizeAlive.clear();
    gAliveChecks = 0;
    // Files left in /tmp would change results: an fslimit marker overrides the size policy, and an
    // old progress file would be read as a running resize.
    for (const auto& entry : EntriesOf("/tmp")) {
      if (StartsWith(entry, "fslimit.") || StartsWith(entry, "resize2fs.progress."))
        std::filesystem::remove(PathIn("/tmp", entry));
    }
    // The plain model, which gets the standard policy limit on this processor and memory. Tests
    // that need another one write the file again.
    Model({{"defaultfs", "ext4"}});
    ClearSyslog();
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  // Replaces the whole file, so a key left out of the map is missing from the model, not left at
  // an earlier value.
  static void Model(const std::map<std::string, std::string>& keys) {
    std::string content;
    for (const auto& [key, value] : keys) content += key + "=\"" + value + "\"\n";
    ASSERT_TRUE(MakeDirectory("/etc.defaults", 0755));
    ASSERT_TRUE(ReplaceFile(kModel, content));
  }
  // Tests that pass 0 sectors need only the type; the format limit they check does not depend on
  // the device's size.
  static void Device(const std::string& device, int type, uint64_t sectors) {
    gTypes[device] = type;
    gSectors[device] = sectors;
  }
};

// A 64bit ext4 and btrfs get the large limit, and a type that is neither ext nor btrfs gets the
// 32-bit one. An ext file system without 64bit can grow only by its reserved room, so its limit is
// its size plus that room, capped at the 32-bit limit: 1 TiB and 1 TiB give 2 TiB, while 15 TiB
// and 4 TiB would give 19 TiB and are cut.
TEST_F(Growth, ExpansibleLimitOfEachFormat) {
  AnswerExtTools({
      {"/dev/md2", {.blocks = 1ULL << 28, .wide = true}},
      {"/dev/md3", {.blocks = 1ULL << 28, .wide = false, .reserved = kTiB}},
      {"/dev/md4", {.blocks = (15 * kTiB) / 4096, .wide = false, .reserved = 4 * kTiB}},
  });
  Device("/dev/md2", ORVA_FS_EXT4, 0);
  Device("/dev/md3", ORVA_FS_EXT4, 0);
  Device("/dev/md4", ORVA_FS_EXT3, 0);
  Device("/dev/md5", ORVA_FS_BTRFS, 0);
  Device("/dev/sdq1", ORVA_FS_VFAT, 0);
  struct Case {
    const char* device;
    uint64_t limit;
  } const cases[] = {
      {"/dev/md2", FS_SIZE_LARGE_FORMAT},  // ext4 with 64bit
      {"/dev/md3", 2 * kTiB},              // its 1 TiB and as much reserved growth
      {"/dev/md4", FS_SIZE_32BIT_EXT},     // 15 TiB and 4 TiB reserved, capped
      {"/dev/md5", FS_SIZE_LARGE_FORMAT},  // btrfs
      {"/dev/sdq1", FS_SIZE_32BIT_EXT},    // any other type
  };
  for (const Case& c : cases) {
    uint64_t limit = 0;
    EXPECT_EQ(ORVAFSGetExpansibleSizeLimit(c.device, &limit), 0) << c.device;
    EXPECT_EQ(limit, c.limit) << c.device;
  }
  EXPECT_EQ(ORVAFSGetExpansibleSizeLimit(nullptr, nullptr), -1);
}

// The caller gets a usable limit along with the error: -1 is returned, yet the limit is set to the
// smaller 32-bit one.
TEST_F(Growth, ExpansibleLimitFallsBackWhenExtFactsCannotBeRead) {
  AnswerExtTools({});
  AnswerTool("/sbin/resize2fs", ToolAnswer{"", 1});
  Device("/dev/md2", ORVA_FS_EXT4, 0);
  uint64_t limit = 0;
  EXPECT_EQ(ORVAFSGetExpansibleSizeLimit("/dev/md2", &limit), -1);
  EXPECT_EQ(limit, FS_SIZE_32BIT_EXT);
  EXPECT_EQ(LinesWith("Get reserved GDT value failed").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to get reserved size: /dev/md2").size(), 1u);

  // Now the reserved room can be read, and the 64bit question gets exit 1, a plain no. What fails
  // is the size of the file system, because the ext tools were told of no device, so the second
  // log line appears.
  AnswerTool("/sbin/resize2fs", [](const std::vector<std::string>& argv) {
    return argv[1] == "-G" ? ToolAnswer{"4096\n"} : ToolAnswer{"", 1};
  });
  // Cleared again, so that the value from the first half cannot pass for this one.
  limit = 0;
  EXPECT_EQ(ORVAFSGetExpansibleSizeLimit("/dev/md2", &limit), -1);
  EXPECT_EQ(limit, FS_SIZE_32BIT_EXT);
  EXPECT_EQ(LinesWith("Failed to ext4 used size: /dev/md2").size(), 1u);
}

TEST_F(Growth, PolicyLimitOfModelMemoryAndProcessor) {
  constexpr unsigned long long kHighEndMemory = 0x2000000;  // KiB: 32 GiB and a little
  // 64 GiB, and the limit is inclusive: one KiB less falls back to the high-end policy.
  constexpr unsigned long long kPetaMemory = 0x4000000;
  // One model, memory size, processor and set of marker files, with the limit they lead to. A
  // marker gives the limit in GiB and goes before the policy. Of two markers the first by name
  // counts, and "fslimit.2000" sorts before "fslimit.300" because names compare as text.
  // 17179869184 GiB is 2 to the 64th bytes, one more than the type can hold, so the large limit is
  // used instead of a wrapped 0.
  struct Case {
    const char* name;
    std::map<std::string, std::string> keys;
    unsigned long long memoryKiB;
    const char* machine;
    std::vector<std::string> markers;
    uint64_t limit;
  } const cases[] = {
      {"standard", {{"defaultfs", "ext4"}}, 8ULL << 20, "x86_64", {}, FS_SIZE_POLICY_STANDARD},
      {"no default type", {}, 8ULL << 20, "x86_64", {}, FS_SIZE_32BIT_EXT},
      {"32-bit processor", {{"defaultfs", "btrfs"}}, 8ULL << 20, "armv7l", {}, FS_SIZE_32BIT_EXT},
      {"unlimited", {{"defaultfs", "btrfs"}, {"unlimited_volume_size", "yes"}}, 0, "aarch64", {}, FS_SIZE_LARGE_FORMAT},
      {"unlimited on ext3",
       {{"defaultfs", "ext3"}, {"unlimited_volume_size", "yes"}},
       0,
       "x86_64",
       {},
       FS_SIZE_32BIT_EXT},
      {"marker", {{"defaultfs", "ext4"}}, 0, "x86_64", {"fslimit.500"}, 500 * kGiB},
      {"first marker by name", {{"defaultfs", "ext4"}}, 0, "x86_64", {"fslimit.300", "fslimit.2000"}, 2000 * kGiB},
      {"marker without digits", {{"defaultfs", "ext4"}}, 0, "x86_64", {"fslimit.big"}, 0},
      {"marker beyond 64 bits", {{"defaultfs", "ext4"}}, 0, "x86_64", {"fslimit.17179869184"}, FS_SIZE_LARGE_FORMAT},
      {"marker beyond its number",
       {{"defaultfs", "ext4"}},
       0,
       "x86_64",
       {"fslimit.99999999999999999999"},
       FS_SIZE_LARGE_FORMAT},
      {"high end",
       {{"defaultfs", "ext4"}, {"supportraidgroup", "yes"}},
       kHighEndMemory,
       "x86_64",
       {},
       FS_SIZE_POLICY_HIGH_END},
      {"high end, too little memory",
       {{"defaultfs", "ext4"}, {"supportraidgroup", "yes"}},
       kHighEndMemory - 1,
       "x86_64",
       {},
       FS_SIZE_POLICY_STANDARD},
      {"peta",
       {{"defaultfs", "btrfs"}, {"supportraidgroup", "yes"}, {"support_peta_volume", "yes"}},
       kPetaMemory,
       "x86_64",
       {},
       FS_SIZE_POLICY_PETA},
      {"peta without groups",
       {{"defaultfs", "btrfs"}, {"support_peta_volume", "yes"}},
       kPetaMemory,
       "x86_64",
       {},
       FS_SIZE_POLICY_STANDARD},
      {"peta, too little memory",
       {{"defaultfs", "btrfs"}, {"supportraidgroup", "yes"}, {"support_peta_volume", "yes"}},
       kPetaMemory - 1,
       "x86_64",
       {},
       FS_SIZE_POLICY_HIGH_END},
  };
  for (const Case& c : cases) {
    Model(c.keys);
    gMemoryKiB = c.memoryKiB;
    gMachine = c.machine;
    for (const auto& marker : c.markers) ASSERT_TRUE(ReplaceFile(PathIn("/tmp", marker), ""));
    // Not 0, because 0 is the expected limit of the marker without digits and has to be written by
    // the function.
    uint64_t limit = 1;
    EXPECT_EQ(ORVAFSGetFSSizeLimit(&limit), 0) << c.name;
    EXPECT_EQ(limit, c.limit) << c.name;
    // Removed before the next case, which would otherwise take its limit from this marker. The
    // checks above are EXPECT, so a failure does not skip the removal.
    for (const auto& marker : c.markers) std::filesystem::remove(PathIn("/tmp", marker));
  }
  for (const auto& [machine, answer] :
       std::map<std::string, int>{{"x86_64", 1}, {"aarch64", 1}, {"armv7l", 0}, {"x86_64_v2", 0}, {"i686", 0}}) {
    gMachine = machine;
    // The name must match as a whole: "x86_64_v2" is refused although it begins with a supported
    // one.
    EXPECT_EQ(IsSupport16TBPlatform(), answer) << machine;
  }
}

// The target is the least of three limits, passed in KiB. /dev/md2 has a device of 20 TiB and 21
// TiB of format room, so the 32-bit limit decides: 17179865088K, which is 4 MiB below 16 TiB.
// /dev/vg1/volume_1 is 64bit, so its device of 2 TiB decides: 2147483648K.
TEST_F(Growth, ExtGrowsToTheSmallestOfDeviceFormatAndPolicy) {
  AnswerExtTools({
      {"/dev/md2", {.blocks = kTiB / 4096, .wide = false, .reserved = 20 * kTiB}},
      {"/dev/vg1/volume_1", {.blocks = kTiB / 4096, .wide = true}},
  });
  Device("/dev/md2", ORVA_FS_EXT4, 20 * kSectorsPerTiB);
  Device("/dev/vg1/volume_1", ORVA_FS_EXT4, 2 * kSectorsPerTiB);
  EXPECT_EQ(ORVAFSExpand("/dev/md2"), 0);
  EXPECT_EQ(ORVAFSExpand("/dev/vg1/volume_1"), 0);
  std::vector<std::string> resizes;
  for (const auto& run : ToolRuns()) {
    // The same tool also answers questions about the file system; only runs with -fpF really
    // resize.
    if (run.find("-fpF") != std::string::npos) resizes.push_back(run);
  }
  EXPECT_EQ(resizes, (std::vector<std::string>{"/sbin/resize2fs -fpF /dev/md2 17179865088K",
                                               "/sbin/resize2fs -fpF /dev/vg1/volume_1 2147483648K"}));
  EXPECT_EQ(FSGetDeviceExpansibleMaxSize("/dev/md2"), FS_SIZE_32BIT_EXT);
}

// resize2fs also shrinks, so a target below the present size must never reach it. A target equal
// to or below the size counts as success with nothing to do; only the device whose size cannot be
// read is an error.
TEST_F(Growth, ExtIsNeverResizedToATargetNotAboveItsSize) {
  AnswerExtTools({
      {"/dev/md2", {.blocks = 2 * kTiB / 4096}},
      {"/dev/md3", {.blocks = kTiB / 4096}},
      {"/dev/md4", {.blocks = kTiB / 4096}},
  });
  Device("/dev/md2", ORVA_FS_EXT4, kSectorsPerTiB);  // a policy or device below the file system
  gTypes["/dev/md3"] = ORVA_FS_EXT4;                 // a device whose size cannot be read: target 0
  Device("/dev/md4", ORVA_FS_EXT4, kSectorsPerTiB);  // a file system that already fills its device
  EXPECT_EQ(ORVAFSExpand("/dev/md2"), 0);
  EXPECT_EQ(ORVAFSExpand("/dev/md4"), 0);
  EXPECT_EQ(ORVAFSExpand("/dev/md3"), -1);
  EXPECT_EQ(LinesWith("Failed to get /dev/md3 size.").size(), 1u);
  // Holds for all three devices, the failed one included.
  for (const auto& run : ToolRuns()) EXPECT_EQ(run.find("-fpF"), std::string::npos) << run;
}

// Every resize here exits with 1. That is forgiven only if the format is known not to be 64bit and
// no reserved room is left when asked again, since such a file system has reached its end. In all
// other cases the caller is told that space has run out.
TEST_F(Growth, FailedExtResizeIsSuccessOnlyAtTheEndOfA32BitFormat) {
  struct Case {
    const char* name;
    ExtFacts facts;
    int answer;
  } const cases[] = {
      {"no reserved growth left",
       {.blocks = kTiB / 4096, .wide = false, .reserved = kTiB, .resizeExit = 1, .reservedAfterFailure = 0},
       0},
      {"reserved growth left",
       {.blocks = kTiB / 4096, .wide = false, .reserved = kTiB, .resizeExit = 1, .reservedAfterFailure = kTiB},
       -1},
      {"64bit", {.blocks = kTiB / 4096, .wide = true, .reserved = 0, .resizeExit = 1}, -1},
      // Only a real no of the 64bit question lets the used-up reserved growth speak.
      {"64bit question failing",
       {.blocks = kTiB / 4096, .wide = false, .wideQuery = ToolAnswer{"", 2}, .reserved = kTiB, .resizeExit = 1},
       -1},
      {"64bit question without its tool",
       {.blocks = kTiB / 4096,
        .wide = false,
        .wideQuery = ToolAnswer{.cannotStart = true},
        .reserved = kTiB,
        .resizeExit = 1},
       -1},
  };
  for (const Case& c : cases) {
    AnswerExtTools({{"/dev/md2", c.facts}});
    // With 1 TiB in use and a 64bit format or 1 TiB of reserved room, the target is the device's 2
    // TiB, the 2147483648K of the log line.
    Device("/dev/md2", ORVA_FS_EXT4, 2 * kSectorsPerTiB);
    // Reset for each case, so that the code checked below comes from this run and not from the
    // case before.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    ClearSyslog();
    EXPECT_EQ(ORVAFSExpand("/dev/md2"), c.answer) << c.name;
    if (c.answer < 0) {
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT) << c.name;
      EXPECT_EQ(LinesWith("Failed to '/sbin/resize2fs -fpF /dev/md2 2147483648K', cmdRet = 1").size(), 1u) << c.name;
    }
  }
}

TEST_F(Growth, BtrfsGrowsByItsDeviceMountedOrNotAndOtherTypesFail) {
  AnswerTool("/sbin/btrfs", ToolAnswer{"Resize device id 1 (/dev/md2) from 1.00GiB to max\n"});
  Device("/dev/md2", ORVA_FS_BTRFS, 2 * kSectorsPerTiB);
  Device("/dev/md3", ORVA_FS_BTRFS, 2 * kSectorsPerTiB);
  Device("/dev/sdq1", ORVA_FS_VFAT, 2 * kSectorsPerTiB);
  VolumeInfo mounted{.location = VOLUME_LOCATION_INTERNAL, .fsType = ORVA_FS_BTRFS, .blMounted = 1};
  CopyText(mounted.szDevName, "/dev/md2");
  CopyText(mounted.szMountPath, "/volume1");
  // Differs from the first volume in device, path and mounted flag. Both must lead to the same
  // command, which names the device and not the mount path.
  VolumeInfo unmounted = mounted;
  CopyText(unmounted.szDevName, "/dev/md3");
  CopyText(unmounted.szMountPath, "/volume2");
  unmounted.blMounted = 0;
  gVolumes = {mounted, unmounted};
  EXPECT_EQ(ORVAFSExpand("/dev/md2"), 0);
  EXPECT_EQ(ORVAFSExpand("/dev/md3"), 0);
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{"/sbin/btrfs filesystem resize max /dev/md2",
                                                  "/sbin/btrfs filesystem resize max /dev/md3"}));
  // A type that cannot grow and a device of unknown type both fail before a tool is started, so
  // the count of runs below stays at two.
  EXPECT_EQ(ORVAFSExpand("/dev/sdq1"), -1);
  EXPECT_EQ(ORVAFSExpand("/dev/nothing"), -1);
  EXPECT_EQ(LinesWith("Failed to get device /dev/nothing file system type.").size(), 1u);
  EXPECT_EQ(ORVAFSExpand(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ToolRuns().size(), 2u);
}

TEST_F(Growth, ExtFactsFromTheTools) {
  // 262144 blocks of 4096 bytes are 1 GiB. The reserved room is 1 GiB as well, but it comes from
  // another tool.
  AnswerExtTools({{"/dev/md2", {.blocks = 262144, .blockSize = 4096, .wide = false, .reserved = 1 << 30}}});
  uint64_t bytes = 0;
  EXPECT_EQ(FSExt4SizeGet("/dev/md2", &bytes), 0);
  EXPECT_EQ(bytes, 262144ULL * 4096);
  EXPECT_EQ(ORVAFSReserveSpaceForOnlineResizeGet("/dev/md2", &bytes), 0);
  EXPECT_EQ(bytes, 1ULL << 30);
  // The tools know nothing of /dev/md9, so they run and fail. The calls with null below are
  // refused without a run, which is why the list holds only four.
  EXPECT_EQ(FSExt4SizeGet("/dev/md9", &bytes), -1);
  EXPECT_EQ(ORVAFSReserveSpaceForOnlineResizeGet("/dev/md9", &bytes), -1);
  EXPECT_EQ(FSExt4SizeGet(nullptr, &bytes), -1);
  EXPECT_EQ(ORVAFSReserveSpaceForOnlineResizeGet("/dev/md2", nullptr), -1);
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{"/sbin/tune2fs -l /dev/md2", "/sbin/resize2fs -G /dev/md2 16T",
                                                  "/sbin/tune2fs -l /dev/md9", "/sbin/resize2fs -G /dev/md9 16T"}));

  // A tool that cannot be started is a different failure from one that runs and reports an error;
  // both have to end in -1.
  AnswerTool("/sbin/tune2fs", ToolAnswer{.cannotStart = true});
  AnswerTool("/sbin/resize2fs", ToolAnswer{.cannotStart = true});
  EXPECT_EQ(FSExt4SizeGet("/dev/md2", &bytes), -1);
  EXPECT_EQ(LinesWith("Failed to '/sbin/tune2fs -l /dev/md2', err=").size(), 1u);
  EXPECT_EQ(ORVAFSReserveSpaceForOnlineResizeGet("/dev/md2", &bytes), -1);
  EXPECT_EQ(LinesWith("Fail to do [/sbin/resize2fs -G /dev/md2 16T]").size(), 1u);
}

// The exit code is the answer: 0 means yes, 1 means no, and any other code means that the question
// itself failed. The library returns -1 for both of the last two but logs only the failure, so a
// plain no leaves no trace.
TEST_F(Growth, ResizeToolQuestions) {
  AnswerTool("/sbin/resize2fs", [](const std::vector<std::string>& argv) {
    if (argv[2] == "/dev/yes") return ToolAnswer{"", 0};
    if (argv[2] == "/dev/no") return ToolAnswer{"", 1};
    return ToolAnswer{"", 8};
  });
  EXPECT_EQ(FSResizeQuery("/dev/yes", FS_RESIZE_QUERY_ONLINE), 0);
  EXPECT_EQ(FSResizeQuery("/dev/yes", FS_RESIZE_QUERY_GROW), 0);
  // Has to send the same -L question as FS_RESIZE_QUERY_64BIT does.
  EXPECT_EQ(FSCheck64bitFeature("/dev/yes"), 0);
  EXPECT_EQ(FSResizeQuery("/dev/yes", FS_RESIZE_QUERY_META), 0);
  EXPECT_EQ(FSResizeQuery("/dev/no", FS_RESIZE_QUERY_ONLINE), -1);
  EXPECT_EQ(FSResizeQuery("/dev/odd", FS_RESIZE_QUERY_64BIT), -1);
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{"/sbin/resize2fs -q /dev/yes", "/sbin/resize2fs -c /dev/yes",
                                                  "/sbin/resize2fs -L /dev/yes", "/sbin/resize2fs -m /dev/yes",
                                                  "/sbin/resize2fs -q /dev/no", "/sbin/resize2fs -L /dev/odd"}));
  EXPECT_TRUE(LinesWith("/dev/no").empty());
  EXPECT_EQ(LinesWith("Failed to '/sbin/resize2fs -L /dev/odd', r = 8").size(), 1u);
  // Numbers that stand for no question are refused before the tool runs, and so is the empty
  // device name below; the count of runs stays at six.
  for (const int query : {0, 5}) {
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(FSResizeQuery("/dev/yes", query), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(FSResizeQuery("", FS_RESIZE_QUERY_ONLINE), -1);
  EXPECT_EQ(ToolRuns().size(), 6u);
}

// The target is given in bytes but passed on in sectors of 512 bytes: 2 TiB become 4294967296s and
// 1 TiB 2147483648s. A target equal to the present size is still put to the tool, while one byte
// less is answered without it.
TEST_F(Growth, ExtGrowthQuestionNamesItsTargetInSectors) {
  AnswerExtTools({{"/dev/md2", {.blocks = kTiB / 4096}}});
  EXPECT_EQ(FSExt4ExpansibleQuery("/dev/md2", 2 * kTiB), 0);
  EXPECT_EQ(FSExt4ExpansibleQuery("/dev/md2", kTiB), -1);      // the tool says no
  EXPECT_EQ(FSExt4ExpansibleQuery("/dev/md2", kTiB - 1), -1);  // below its size: not asked
  // The size of this device cannot be read, so the question is never put to the tool, and the
  // failure is logged once.
  EXPECT_EQ(FSExt4ExpansibleQuery("/dev/md9", 2 * kTiB), -1);
  EXPECT_EQ(LinesWith("/dev/md9").size(), 1u);
  EXPECT_EQ(FSExt4ExpansibleQuery(nullptr, 2 * kTiB), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  std::vector<std::string> questions;
  // Leaves out the runs that only read the size, so the list shows exactly which targets were
  // asked about.
  for (const auto& run : ToolRuns()) {
    if (StartsWith(run, "/sbin/resize2fs")) questions.push_back(run);
  }
  EXPECT_EQ(questions, (std::vector<std::string>{"/sbin/resize2fs -c /dev/md2 4294967296s",
                                                 "/sbin/resize2fs -c /dev/md2 2147483648s"}));
}

TEST_F(Growth, ProgressIsReadWhileTheResizeRuns) {
  ASSERT_TRUE(ReplaceFile("/tmp/resize2fs.progress.vg1.volume_1", "42.5"));
  // One living check is enough when the progress file already holds a sensible value.
  gResizeAlive = {1};
  float percent = -1;
  EXPECT_EQ(FSExpandProgress("/dev/vg1/volume_1", &percent), 0);
  EXPECT_FLOAT_EQ(percent, 42.5f);

  // A value that makes no sense is logged and read again while the tool lives; once it has gone, three checks
  // without it end the wait.
  ASSERT_TRUE(ReplaceFile("/tmp/resize2fs.progress.vg1.volume_1", "-3"));
  // Two checks find the tool alive, read -3 and log it, which gives the two log lines. Three more
  // find it gone, which makes five checks in all.
  gResizeAlive = {1, 1};
  // The first half has already used a check; without the reset the answers would start at the
  // second entry.
  gAliveChecks = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FSExpandProgress("/dev/vg1/volume_1", &percent), -1);
  EXPECT_EQ(percent, 0.0f);
  EXPECT_EQ(gAliveChecks, 5u);
  EXPECT_EQ(
      LinesWith("percent is illegal after fget and atof, progress file /tmp/resize2fs.progress.vg1.volume_1").size(),
      2u);
  // The five checks have to be spread over at least four seconds, so the function pauses between
  // them instead of spinning.
  EXPECT_GE(SecondsSince(start), 4.0);
}

// With neither a progress file nor a living tool the function still checks five times before it
// gives up. It then sets the percentage to 0, replacing the -1 that the test put there.
TEST_F(Growth, ProgressOfNoResizeIsZeroAfterFiveChecks) {
  float percent = -1;
  EXPECT_EQ(FSExpandProgress("/dev/md2", &percent), -1);
  EXPECT_EQ(percent, 0.0f);
  EXPECT_EQ(gAliveChecks, 5u);
  EXPECT_EQ(FSExpandProgress(nullptr, &percent), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(FSExpandProgress("/dev/md2", nullptr), -1);
}

}  // namespace
}  // namespace orva::test
