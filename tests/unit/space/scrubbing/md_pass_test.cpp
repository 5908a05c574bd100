// The md passes of a space's scrubbing: started from the stored position, stopped with or without it, and every
// array that md refuses reported while the others still go.
#include "space/scrubbing/md_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_tuning.h>

#include "base/owned.h"
#include "unit/space/model/member_records.h"
#include "unit/space/scrubbing/scrubbing_files.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// Arrays whose read-modify-write flag matches, and the arrays whose read-modify-write was switched off.
std::set<std::string> gRmwAllowed;
std::vector<std::string> gRmwSwitchedOff;

class MdPasses : public testing::Test {
 protected:
  void SetUp() override {
    EmptyScrubbingFiles();
    NoMdAttributes();
    gRmwAllowed.clear();
    gRmwSwitchedOff.clear();
    ClearSyslog();
  }
};

using Arrays = Owned<RAIDList>;

void ClearError() { OLIBCErrSetEx(OLIBC_ERR_NONE, __FILE__, __LINE__); }

TEST(ResumeSector, RoundsDownToWholeChunks) {
  const struct {
    uint64_t stored;
    uint64_t resumed;
  } cases[] = {{0, 0}, {127, 0}, {128, 128}, {1000, 896}, {UINT64_MAX, UINT64_MAX - 127}};
  for (const auto& c : cases) EXPECT_EQ(scrubbing::ResumeSector(c.stored), c.resumed) << c.stored;
}

TEST_F(MdPasses, StartsEveryParityArrayNotDoneFromItsPosition) {
  for (int md : {2, 3, 4, 5}) FakeMdAttributes(md);
  WriteSection("md2", {{"scrubbingstatus", "0"}, {"scrubbingprogress", "1000"}});
  WriteSection("md3", {{"scrubbingstatus", "2"}, {"scrubbingprogress", "0"}});
  WriteSection("md4", {{"scrubbingstatus", "0"}});
  const Arrays arrays(MakeArrays({{.path = "/dev/md2", .level = RAID_LEVEL_RAID5},
                                  {.path = "/dev/md3", .level = RAID_LEVEL_RAID6},
                                  {.path = "/dev/md4", .level = RAID_LEVEL_RAID1},
                                  {.path = "/dev/md5", .level = RAID_LEVEL_RAIDQ4}}));

  EXPECT_EQ(ORVADoDataScrubbing(arrays.get()), 1);
  EXPECT_EQ(AttributeOf(2, "sync_min"), "896");
  EXPECT_EQ(AttributeOf(2, "sync_action"), "repair");
  EXPECT_NE(ValueOf("md2", "scrubbingtimestamp"), "(none)");
  // Done, and not a parity array: left alone.
  EXPECT_EQ(AttributeOf(3, "sync_action"), "");
  EXPECT_EQ(ValueOf("md3", "scrubbingtimestamp"), "(none)");
  EXPECT_EQ(AttributeOf(4, "sync_action"), "");
  // Without a stored position the pass still starts, from wherever md stands.
  EXPECT_EQ(AttributeOf(5, "sync_min"), "");
  EXPECT_EQ(AttributeOf(5, "sync_action"), "repair");
  EXPECT_EQ(LinesWith("Scrubbing:Failed to resume last data scrubbing position of md5").size(), 1u);
  EXPECT_EQ(LinesWith("Scrubbing:Start raid data scrubbing on /dev/md").size(), 2u);
}

// md refuses a pass at the write (EBUSY while the array resyncs): like a missing attribute, that array is not
// started, and the others are.
TEST_F(MdPasses, AnArrayThatRefusesIsReportedAndTheOthersStart) {
  for (int md : {2, 4}) FakeMdAttributes(md);
  ASSERT_EQ(unlink(MdAttribute(2, "sync_action").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", MdAttribute(2, "sync_action").c_str()), 0);
  const Arrays arrays(MakeArrays({{.path = "/dev/md2"}, {.path = "/dev/md3"}, {.path = "/dev/md4"}}));

  ClearError();
  EXPECT_EQ(ORVADoDataScrubbing(arrays.get()), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(AttributeOf(4, "sync_action"), "repair");
  EXPECT_EQ(ValueOf("md2", "scrubbingtimestamp"), "(none)");
  EXPECT_EQ(ValueOf("md3", "scrubbingtimestamp"), "(none)");
  EXPECT_NE(ValueOf("md4", "scrubbingtimestamp"), "(none)");
  EXPECT_EQ(LinesWith("Scrubbing:Start raid data scrubbing on").size(), 1u);
}

TEST_F(MdPasses, APauseKeepsThePositionsAndACancelStartsAgainFromNothing) {
  for (const int keep : {1, 0}) {
    SCOPED_TRACE(keep);
    for (int md : {2, 3}) {
      FakeMdAttributes(md);
      WriteSection(Format("md%d", md), {{"scrubbingstatus", "2"}, {"scrubbingprogress", "4096"}});
    }
    gRmwAllowed = {"/dev/md3"};
    gRmwSwitchedOff.clear();
    const Arrays arrays(MakeArrays({{.path = "/dev/md2"}, {.path = "/dev/md3"}}));

    EXPECT_EQ(ORVACancelDataScrubbing(arrays.get(), keep), 1);
    for (int md : {2, 3}) {
      const std::string section = Format("md%d", md);
      EXPECT_EQ(AttributeOf(md, "sync_action"), "idle");
      EXPECT_EQ(ValueOf(section, "scrubbingprogress"), keep ? "4096" : "0");
      EXPECT_EQ(ValueOf(section, "scrubbingstatus"), keep ? "2" : "0");
    }
    EXPECT_EQ(gRmwSwitchedOff, std::vector<std::string>{"/dev/md2"});
  }
}

TEST_F(MdPasses, AStopThatMdRefusesIsReportedAndTheOthersStop) {
  FakeMdAttributes(3);
  WriteSection("md2", {{"scrubbingprogress", "4096"}});
  const Arrays arrays(MakeArrays({{.path = "/dev/md2"}, {.path = "/dev/md3"}}));
  ClearError();
  EXPECT_EQ(ORVACancelDataScrubbing(arrays.get(), 0), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(AttributeOf(3, "sync_action"), "idle");
  // A pass that may still run keeps its position.
  EXPECT_EQ(ValueOf("md2", "scrubbingprogress"), "4096");
  EXPECT_EQ(ValueOf("md3", "scrubbingprogress"), "0");
}

TEST_F(MdPasses, WithoutAListNothingIsDone) {
  ClearError();
  EXPECT_EQ(ORVADoDataScrubbing(nullptr), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  ClearError();
  EXPECT_EQ(ORVACancelDataScrubbing(nullptr, 1), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace orva::test

// Read-modify-write of the arrays, in place of their flag files and md sysfs.
int RAIDAllowRMWCheck(const char* szMdPath) { return orva::test::gRmwAllowed.count(szMdPath) ? 1 : 0; }
int RAIDEnableRMW(const char* szMdPath, int blOn) {
  if (blOn == 0) orva::test::gRmwSwitchedOff.push_back(szMdPath);
  return 1;
}
