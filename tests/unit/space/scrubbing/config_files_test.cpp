// The scrubbing configuration and status files, their copies under /run, and the md list of each section.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/data_scrubbing.h>

#include "base/file.h"
#include "space/scrubbing/md_list.h"
#include "support/syslog_capture.h"
#include "unit/space/scrubbing/scrubbing_files.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// One key file that holds a single key, with the array names separated by spaces in its value.
constexpr const char* kMdList = "/run/space/datascrubbingmd.conf";

// A lookup that returns anything but 1 gives "(none)", so a file or key that is not there cannot
// pass for an empty list in a comparison.
std::string MdListValue() {
  char value[1024] = "";
  return OLIBCFileGetKeyValue(kMdList, "datascrubbingmdlist", value, sizeof value, 0) == 1 ? value : "(none)";
}

// Every test starts with both real files empty, no read copies and no md list.
class ScrubbingFiles : public testing::Test {
 protected:
  // The md list goes too, because tests below write it and LeavesAMissingMdListMissing needs it
  // absent.
  void SetUp() override {
    EmptyScrubbingFiles();
    std::remove(kMdList);
  }
};

TEST_F(ScrubbingFiles, RoutesEachKeyToItsFileAndRefreshesTheCopies) {
  const Hash keys(Pairs{{"uuid", "space-uuid"},
                        {"scrubbingstatus", "0"},
                        {"scrubbingscheduled", "0"},
                        {"scheduleruntimeoption", "run_setting_time"}});
  // One call carries keys for both files: the setter sorts them by key name, so the caller does
  // not say which file a key belongs to.
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("/dev/vg1", keys.raw), 0);
  EXPECT_EQ(SectionOf(kConfigFile, "/dev/vg1"),
            (Pairs{{"scrubbingscheduled", "0"}, {"scheduleruntimeoption", "run_setting_time"}}));
  EXPECT_EQ(SectionOf(kStatusFile, "/dev/vg1"), (Pairs{{"uuid", "space-uuid"}, {"scrubbingstatus", "0"}}));
  // The copies are compared as whole texts, which also covers sections other than the one just
  // written.
  EXPECT_EQ(ReadFile(kConfigCopy), ReadFile(kConfigFile));
  EXPECT_EQ(ReadFile(kStatusCopy), ReadFile(kStatusFile));

  Hash all;
  // The return value is the number of keys read, two from each file, merged into the one hash.
  EXPECT_EQ(ORVASpaceDataScrubbingGetSection("/dev/vg1", &all.raw), 4);
  EXPECT_STREQ(OLIBCSzHashGetValue(all.raw, "scheduleruntimeoption"), "run_setting_time");
  EXPECT_STREQ(OLIBCSzHashGetValue(all.raw, "uuid"), "space-uuid");
}

TEST_F(ScrubbingFiles, MergesIntoAStoredSectionAndGivenValuesWin) {
  // md2 holds one key that the call overrides and one that it does not mention; md3 is a neighbour
  // that has to come through unchanged.
  ASSERT_TRUE(ReplaceFile(kStatusFile, "[md2]\nuuid=\"old\"\nscrubbingprogress=\"77\"\n[md3]\nuuid=\"three\"\n"));
  const Hash keys(Pairs{{"uuid", "new"}, {"scrubbingstatus", "1"}});
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("md2", keys.raw), 0);
  EXPECT_EQ(SectionOf(kStatusFile, "md2"),
            (Pairs{{"uuid", "new"}, {"scrubbingprogress", "77"}, {"scrubbingstatus", "1"}}));
  EXPECT_EQ(SectionOf(kStatusFile, "md3"), (Pairs{{"uuid", "three"}}));
  // The call gave no key that belongs in the configuration file, so no empty section may appear
  // there.
  EXPECT_TRUE(SectionOf(kConfigFile, "md2").empty());
}

// A header without keys is a section that exists: it is filled, not added a second time.
TEST_F(ScrubbingFiles, FillsASectionThatHasOnlyItsHeader) {
  ASSERT_TRUE(ReplaceFile(kStatusFile, "[volume1]\n"));
  const Hash keys(Pairs{{"scrubbingstatus", "2"}});
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("volume1", keys.raw), 0);
  // The whole text is compared, so a second [volume1] header or a stray line would show.
  EXPECT_EQ(ReadFile(kStatusFile).value_or(""), "[volume1]\nscrubbingstatus=\"2\"\n");
}

TEST_F(ScrubbingFiles, AnEmptyHashStillRefreshesTheCopies) {
  ASSERT_TRUE(ReplaceFile(kConfigFile, "[ScrubbingGeneral]\nscheduleenabled=\"1\"\n"));
  // The planted text differs from the real file, so the two can only be equal afterwards if the
  // copy was written again.
  ASSERT_TRUE(ReplaceFile(kConfigCopy, "stale"));
  const Hash none;
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("ScrubbingGeneral", none.raw), 0);
  EXPECT_EQ(ReadFile(kConfigCopy), ReadFile(kConfigFile));
  EXPECT_TRUE(Exists(kStatusCopy));
}

TEST_F(ScrubbingFiles, ReadersReadTheCopiesAndRemakeThemWhenOneIsGone) {
  const Hash keys(Pairs{{"scrubbingscheduled", "1"}});
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("/dev/md2", keys.raw), 0);
  // A change behind the writer's back is not seen while the copies stand.
  ASSERT_TRUE(ReplaceFile(kConfigFile, "[/dev/md2]\nscrubbingscheduled=\"0\"\n"));
  // The first read finds both copies in place and takes "1" from the copy, although the real file
  // already says "0".
  char value[8] = "";
  ASSERT_EQ(ORVASpaceDataScrubbingGetSectionValue("/dev/md2", "scrubbingscheduled", value, sizeof value), 0);
  EXPECT_STREQ(value, "1");
  // Only the status copy goes, yet the value read next lives in the configuration file. Reading
  // "0" shows that one missing copy makes the reader renew both.
  std::remove(kStatusCopy);
  // Emptying the log here makes the count of one below belong to the second read alone.
  ClearSyslog();
  ASSERT_EQ(ORVASpaceDataScrubbingGetSectionValue("/dev/md2", "scrubbingscheduled", value, sizeof value), 0);
  EXPECT_STREQ(value, "0");
  EXPECT_EQ(LinesWith("Scrubbing:Copy data scrubbing config to tmp").size(), 1u);
  EXPECT_TRUE(Exists(kStatusCopy));
}

TEST_F(ScrubbingFiles, AMissingSectionReadsAsNothing) {
  Hash read;
  // The two readers report a missing section differently: reading the section succeeds with 0
  // keys, while reading one value returns -1 and sets OLIBC_ERR_NO_KEY.
  EXPECT_EQ(ORVASpaceDataScrubbingGetSection("/dev/vg9", &read.raw), 0);
  EXPECT_EQ(OLIBCSzHashCount(read.raw), 0);
  char value[8] = "kept";
  EXPECT_EQ(ORVASpaceDataScrubbingGetSectionValue("/dev/vg9", "scrubbingstatus", value, sizeof value), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_KEY);
}

TEST_F(ScrubbingFiles, RefusesWithoutBothRealFiles) {
  // The configuration file stays, so one missing file of the two is enough for a refusal.
  std::remove(kStatusFile);
  const Hash keys(Pairs{{"scrubbingstatus", "0"}});
  ClearSyslog();
  EXPECT_EQ(ORVASpaceDataScrubbingSetSection("md2", keys.raw), -1);
  EXPECT_EQ(ORVASpaceDataScrubbingRemoveSection("md2"), -1);
  Hash read;
  EXPECT_EQ(ORVASpaceDataScrubbingGetSection("md2", &read.raw), -1);
  // Setting and removing log the same message, hence two lines; the section reader has its own
  // wording, counted next.
  EXPECT_EQ(LinesWith("Scrubbing:File '/var/lib/datascrubbing/datascrubbing.status' doesn't exist").size(), 2u);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to find file '/var/lib/datascrubbing/datascrubbing.status'").size(), 1u);
  EXPECT_TRUE(SectionOf(kConfigFile, "md2").empty());
  EXPECT_EQ(ORVASpaceDataScrubbingSetSection(nullptr, keys.raw), -1);
  EXPECT_EQ(ORVASpaceDataScrubbingRemoveSection(nullptr), -1);
}

TEST_F(ScrubbingFiles, RemovesASectionFromBothFiles) {
  // One key for each file, so both files get a section and the removal has work to do in both.
  const Hash keys(Pairs{{"scrubbingscheduled", "1"}, {"scrubbingstatus", "2"}});
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("/dev/vg1", keys.raw), 0);
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("/dev/vg2", keys.raw), 0);
  ASSERT_EQ(ORVASpaceDataScrubbingRemoveSection("/dev/vg1"), 0);
  EXPECT_TRUE(SectionOf(kConfigFile, "/dev/vg1").empty());
  EXPECT_TRUE(SectionOf(kStatusFile, "/dev/vg1").empty());
  EXPECT_EQ(SectionOf(kStatusFile, "/dev/vg2"), (Pairs{{"scrubbingstatus", "2"}}));
  EXPECT_EQ(ReadFile(kStatusCopy), ReadFile(kStatusFile));
  // A section that is in neither file is removed without complaint.
  EXPECT_EQ(ORVASpaceDataScrubbingRemoveSection("/dev/vg1"), 0);
}

TEST_F(ScrubbingFiles, KeepsTheMdListOfArraysWithASection) {
  // "md12" begins with "md1", so a plain substring search would take md1 for already listed and
  // leave it out.
  ASSERT_TRUE(ReplaceFile(kMdList, "datascrubbingmdlist=\"md12\"\n"));
  const Hash keys(Pairs{{"scrubbingstatus", "0"}});
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("md1", keys.raw), 0);
  EXPECT_EQ(MdListValue(), "md12 md1");
  // Setting a section for an array that is already listed must not add its name again.
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("md12", keys.raw), 0);
  EXPECT_EQ(MdListValue(), "md12 md1");
  ASSERT_EQ(ORVASpaceDataScrubbingRemoveSection("md12"), 0);
  EXPECT_EQ(MdListValue(), "md1");
  // Space sections never touch it.
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection("/dev/vg1", keys.raw), 0);
  EXPECT_EQ(MdListValue(), "md1");
}

TEST_F(ScrubbingFiles, LeavesAMissingMdListMissing) {
  const Hash keys(Pairs{{"scrubbingstatus", "0"}});
  EXPECT_EQ(ORVASpaceDataScrubbingSetSection("md2", keys.raw), 0);
  EXPECT_EQ(ORVASpaceDataScrubbingRemoveSection("md2"), 0);
  // The direct call also counts a missing list as success and does not create it.
  EXPECT_EQ(AddMdToTmpConf("md3"), 0);
  EXPECT_FALSE(Exists(kMdList));
}

TEST(MdList, AddsAndRemovesWholeWords) {
  // Both results start from the same list: "with" is the list after adding the name, "without"
  // after removing it. In the third row md12 is already there, so adding changes nothing and
  // removing leaves "md1". The last row shows that extra blanks are squeezed to single ones even
  // when the name to remove is not found.
  const struct {
    const char* list;
    const char* name;
    const char* with;
    const char* without;
  } cases[] = {
      {"", "md2", "md2", ""},
      {"md12", "md1", "md12 md1", "md12"},
      {"md12 md1", "md12", "md12 md1", "md1"},
      {"md2 md3 md4", "md3", "md2 md3 md4", "md2 md4"},
      {"  md2   md3 ", "md5", "md2 md3 md5", "md2 md3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.name);
    EXPECT_EQ(scrubbing::MdListWith(c.list, c.name), c.with);
    EXPECT_EQ(scrubbing::MdListWithout(c.list, c.name), c.without);
  }
}

TEST_F(ScrubbingFiles, WritesTheStatusAndTheDefaultGeneralSection) {
  // The status is stored as its decimal number, "5" for the paused state; a number such as 1000 is
  // refused.
  ASSERT_EQ(ORVASpaceDataScrubbingConfigStatusSet("/dev/vg1", SCRUBBING_STATUS_PAUSED), 0);
  EXPECT_EQ(SectionOf(kStatusFile, "/dev/vg1"), (Pairs{{"scrubbingstatus", "5"}}));
  EXPECT_EQ(ORVASpaceDataScrubbingConfigStatusSet("/dev/vg1", 1000), -1);

  // The reset spans both files: the schedule's settings go to the configuration file, its next
  // start and its state to the status file.
  ASSERT_EQ(ORVASpaceDataScrubbingGeneralSectionReset(), 0);
  EXPECT_EQ(SectionOf(kConfigFile, "ScrubbingGeneral"), DefaultGeneralConfig());
  EXPECT_EQ(SectionOf(kStatusFile, "ScrubbingGeneral"),
            (Pairs{{"schedulenextstarttime", "0"}, {"schedulestatus", "4"}}));
}

}  // namespace
}  // namespace orva::test
