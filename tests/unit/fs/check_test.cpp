// Checking a device's file system with scripted check tools: which passes run, and how their exits read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"

namespace {
// The file system on each device, in place of the platform's detection.
std::map<std::string, int> gTypes;
}  // namespace

// A device missing from gTypes reads as ORVA_FS_UNKNOWN, not as a lookup failure, and
// "/dev/unknown" below counts on that. The key is built as a std::string, so a null device has to
// be turned away before this call.
int ORVAFSTypeGetFromDisk(const char* device) {
  const auto found = gTypes.find(device);
  return found == gTypes.end() ? ORVA_FS_UNKNOWN : found->second;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kArgs = "/tmp/fsck.args";
constexpr const char* kDevice = "/dev/md2";

// Each tool logs its arguments; the read-only pass exits as /tmp/fsck.found says, the repair as /tmp/fsck.repair
// says, "kill" meaning killed by a signal.
constexpr const char* kToolBody = R"(printf "%s\n" "$*" >>/tmp/fsck.args
case "$1" in -fy) code=$(cat /tmp/fsck.repair) ;; *) code=$(cat /tmp/fsck.found) ;; esac
[ "$code" = kill ] && kill -9 $$
exit "$code")";

// found and repair are the texts the tool reads as its exit codes. args is the whole expected log,
// one line a run, so it pins the number and the order of the passes as well as their options.
struct Case {
  const char* name;
  int type;
  const char* found;
  const char* repair;
  int answer;
  const char* args;
};

TEST(FileSystemCheck, RunsTheRepairOnlyAfterErrorsAndReadsItsExitByType) {
  const auto ext3 = ScriptTool("/sbin/fsck.ext3", kToolBody);
  const auto ext4 = ScriptTool("/sbin/fsck.ext4", kToolBody);
  const auto hfsplus = ScriptTool("/sbin/fsck.hfsplus", kToolBody);
  // For ext types a repair exit of 1, 2 or 3 reads as fixed, and 4 or 8 as not fixed. For hfsplus
  // only 0 is fixed, so the same exit 1 that is a success on ext4 answers 2 there. A kill in
  // either pass answers -1, and a killed check starts no repair.
  const Case cases[] = {
      {"clean ext4", ORVA_FS_EXT4, "0", "0", 0, "-n /dev/md2\n"},
      {"ext4 fixed", ORVA_FS_EXT4, "4", "1", 1, "-n /dev/md2\n-fy /dev/md2\n"},
      {"ext4 fixed, reboot wanted", ORVA_FS_EXT4, "4", "2", 1, "-n /dev/md2\n-fy /dev/md2\n"},
      {"ext3 fixed", ORVA_FS_EXT3, "4", "3", 1, "-n /dev/md2\n-fy /dev/md2\n"},
      {"ext4 left uncorrected", ORVA_FS_EXT4, "4", "4", 2, "-n /dev/md2\n-fy /dev/md2\n"},
      {"ext4 repair failed", ORVA_FS_EXT4, "4", "8", 2, "-n /dev/md2\n-fy /dev/md2\n"},
      {"ext4 repair killed", ORVA_FS_EXT4, "4", "kill", -1, "-n /dev/md2\n-fy /dev/md2\n"},
      {"ext4 check killed", ORVA_FS_EXT4, "kill", "0", -1, "-n /dev/md2\n"},
      {"clean hfsplus", ORVA_FS_HFSPLUS, "0", "0", 0, "-q /dev/md2\n"},
      {"hfsplus fixed", ORVA_FS_HFSPLUS, "1", "0", 1, "-q /dev/md2\n-fy /dev/md2\n"},
      {"hfsplus not fixed", ORVA_FS_HFSPLUS, "1", "1", 2, "-q /dev/md2\n-fy /dev/md2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gTypes = {{kDevice, c.type}};
    // The tool appends to this log, so runs of the case before would otherwise show up in the
    // comparison.
    fs::remove(kArgs);
    ASSERT_TRUE(ReplaceFile("/tmp/fsck.found", c.found));
    ASSERT_TRUE(ReplaceFile("/tmp/fsck.repair", c.repair));
    ClearSyslog();
    EXPECT_EQ(ORVAFSCheck(kDevice), c.answer);
    EXPECT_EQ(ReadFile(kArgs).value_or(""), c.args);
    // Answers 0 and -1 expect neither message: a clean or a killed run is not reported as fixed or
    // failed.
    const bool repaired = c.answer == 1, failed = c.answer == 2;
    EXPECT_EQ(LinesWith("fsck fixed [/dev/md2].").size(), repaired ? 1u : 0u);
    EXPECT_EQ(LinesWith("Failed to fsck [/dev/md2].").size(), failed ? 1u : 0u);
  }
}

TEST(FileSystemCheck, TypesWithoutACheckRunNoTool) {
  const auto ext4 = ScriptTool("/sbin/fsck.ext4", kToolBody);
  gTypes = {{"/dev/btrfs", ORVA_FS_BTRFS}, {"/dev/vfat", ORVA_FS_VFAT}};
  fs::remove(kArgs);

  // btrfs answers 0 here although FSCheckToolPathGet refuses it with -1, so the check cannot
  // simply pass on the lookup's failure.
  EXPECT_EQ(ORVAFSCheck("/dev/btrfs"), 0);
  EXPECT_EQ(ORVAFSCheck("/dev/vfat"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_FS_UNSUPPORTED);
  EXPECT_EQ(ORVAFSCheck("/dev/unknown"), -1);
  EXPECT_EQ(ORVAFSCheck(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Exists(kArgs));
}

TEST(FileSystemCheck, ToolOfEachType) {
  const struct {
    int type;
    int answer;
    const char* path;
  } cases[] = {
      {ORVA_FS_EXT3, 0, "/sbin/fsck.ext3"},
      {ORVA_FS_EXT4, 0, "/sbin/fsck.ext4"},
      {ORVA_FS_HFSPLUS, 0, "/sbin/fsck.hfsplus"},
      {ORVA_FS_BTRFS, -1, "untouched"},
      {ORVA_FS_VFAT, -1, "untouched"},
      {ORVA_FS_UNKNOWN, -1, "untouched"},
  };
  for (const auto& c : cases) {
    // The lookup is given no size, so the buffer must hold the longest path: "/sbin/fsck.hfsplus"
    // takes 19 bytes with its terminator. The preset text shows that a refusal writes nothing.
    char path[32] = "untouched";
    EXPECT_EQ(FSCheckToolPathGet(c.type, path), c.answer) << c.type;
    EXPECT_STREQ(path, c.path);
  }
  EXPECT_EQ(FSCheckToolPathGet(ORVA_FS_EXT4, nullptr), -1);
}

}  // namespace
}  // namespace orva::test
