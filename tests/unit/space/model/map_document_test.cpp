/*
 * Checks the XML text that MapDocument builds from a list of spaces and a set of facts gathered
 * apart from them, and the escaping of attribute values. The document tests compare the whole text
 * or look for a block of lines, so indentation and attribute order count. The same spaces are
 * written as a map and as a history, and the history alone is expected to list an array's member
 * disks.
 */
#include "space/model/map_document.h"

#include <gtest/gtest.h>

#include <string>

#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_map.h>

#include "base/file.h"
#include "base/owned.h"
#include "support/syslog_capture.h"
#include "unit/space/model/map_records.h"
#include "unit/space/model/map_sample.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

using space::EscapeAttribute;
using space::MapDocument;
using space::MapKind;

TEST(SpaceMapDocument, WritesEveryKindOfSpace) {
  const Owned<SpaceInfo> spaces = SampleSpaces();
  EXPECT_EQ(MapDocument(spaces.get(), SampleFacts(), MapKind::kMap), SampleDocument());
}

TEST(SpaceMapDocument, WithoutSpacesHoldsOnlyTheRoot) {
  EXPECT_EQ(MapDocument(nullptr, {}, MapKind::kMap),
            Lines({{0, R"(<?xml version="1.0" encoding="UTF-8"?>)"}, {0, "<spaces>"}, {0, "</spaces>"}}));
}

TEST(SpaceMapDocument, HistoryListsTheMembersOfEachArray) {
  const Owned<SpaceInfo> spaces = SampleSpaces();
  space::MapFacts facts = SampleFacts();
  // The key is the path of an array in the sample spaces. Model and serial hold an ampersand and a
  // quote, so the escaping is also seen inside a whole document.
  facts.disks["/dev/md4"] = {
      {RAID_DISK_IN_SYNC, "/dev/sdf1", "Disk & Co", "S1\"x", 8, 2048, 4096, 0},
      {RAID_DISK_HOT_SPARE, "/dev/sdg1", "Disk", "S2", 0, 0, 0, -1},
  };
  const std::string history = MapDocument(spaces.get(), facts, MapKind::kHistory);
  const std::string md4 = Lines({
      {3, R"(<raid path="/dev/md4" uuid="md4-uuid" level="raid1" version="1.2" layout="">)"},
      {4, "<disks>"},
      {5, R"(<disk status="normal" dev_path="/dev/sdf1" model="Disk &amp; Co" serial="S1&quot;x" )"
          R"(partition_version="8" partition_start="2048" partition_size="4096" slot="0">)"},
      {5, "</disk>"},
      {5, R"(<disk status="spare" dev_path="/dev/sdg1" model="Disk" serial="S2" partition_version="0" )"
          R"(partition_start="0" partition_size="0" slot="-1">)"},
      {5, "</disk>"},
      {4, "</disks>"},
      {3, "</raid>"},
  });
  // This match proves that a disks element exists, so equal first and last positions below mean
  // exactly one.
  EXPECT_NE(history.find(md4), std::string::npos) << history;
  // An array without disk facts has no disks element; the map itself never has one.
  EXPECT_EQ(history.find("<disks>"), history.rfind("<disks>"));
  EXPECT_EQ(MapDocument(spaces.get(), facts, MapKind::kMap).find("<disks>"), std::string::npos);
}

TEST(SpaceMapDocument, AnUnknownSpaceTypeWritesNoReference) {
  // Type 32 stands for a value the writer does not know: the reference element stays but is empty,
  // and the number is logged.
  const Owned<SpaceInfo> space = MakeSpace({32, "/dev/md9", "x"});
  ClearSyslog();
  const std::string text = MapDocument(space.get(), {}, MapKind::kMap);
  EXPECT_NE(text.find(Lines({{2, "<reference>"}, {2, "</reference>"}})), std::string::npos) << text;
  EXPECT_FALSE(LinesWith("unknown space type: 32").empty());
}

struct EscapeCase {
  const char* name;
  std::string value;
  std::string written;
};

class SpaceMapEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(SpaceMapEscape, KeepsTheDocumentWellFormed) { EXPECT_EQ(EscapeAttribute(GetParam().value), GetParam().written); }

// A byte that cannot belong to a valid character gives one question mark: the cut E2 82 gives two,
// the surrogate ED A0 80 three. The noncharacter EF BF BE is a complete sequence and gives one.
// Tabs and line ends become references because an XML parser would otherwise turn them into
// spaces. The NUL is added as a counted string, since a C string would end at it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceMapEscape,
    testing::Values(EscapeCase{"Markup", "a&b\"<c>", "a&amp;b&quot;&lt;c&gt;"},
                    EscapeCase{"Apostrophe", "it's", "it's"},
                    EscapeCase{"LineEndsAndTabs", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
                    EscapeCase{"Utf8", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBE",
                               "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBE"},
                    EscapeCase{"StrayBytes", "a\xFF\x80z", "a??z"}, EscapeCase{"CutSequence", "a\xE2\x82", "a??"},
                    EscapeCase{"Overlong", "\xC0\xAF", "??"}, EscapeCase{"Surrogate", "\xED\xA0\x80", "???"},
                    EscapeCase{"BeyondUnicode", "\xF4\x90\x80\x80", "????"},
                    EscapeCase{"ControlCharacters", std::string("a\x01\x1F", 3) + std::string(1, '\0') + "b", "a???b"},
                    EscapeCase{"Noncharacter", "\xEF\xBF\xBE", "?"}),
    [](const auto& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace orva::test
