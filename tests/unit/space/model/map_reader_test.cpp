/*
 * Feeds XML space maps to ORVASpaceMapFileParse and checks the linked records it builds, its
 * numeric answer and the lines it logs. Parse writes a text to one shared path, runs the reader on
 * it and hands the resulting list to an owner; Records, Arrays, Lvs and PvsOf then flatten the
 * linked structures so that a test can index them. The first tests cover a round trip through the
 * writer, appending, and bad paths. Two parameterised suites share one test body, one for texts
 * refused as a whole and one for texts read in part.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_map.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "space/model/map_document.h"
#include "support/syslog_capture.h"
#include "unit/space/model/map_records.h"
#include "unit/space/model/map_sample.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

// The path is shared, so a test that reads it has to write its own text first and cannot count on
// what an earlier one left.
constexpr const char* kMapPath = "/tmp/space_mapping.xml";

// The vector borrows pointers in list order and owns nothing, so the list must outlive it.
std::vector<const SpaceInfo*> Records(const SpaceInfo* list) {
  std::vector<const SpaceInfo*> records;
  for (const SpaceInfo& space : Each(list)) records.push_back(&space);
  return records;
}

// Here the list nodes are only links; the array itself hangs off pInfo, so that is what gets
// collected.
std::vector<const RAIDInfo*> Arrays(const SpaceInfo& space) {
  std::vector<const RAIDInfo*> arrays;
  for (const RAIDList& node : Each(space.pRaidList)) arrays.push_back(node.pInfo);
  return arrays;
}

std::vector<const LVMLv*> Lvs(const SpaceInfo& space) {
  std::vector<const LVMLv*> lvs;
  // A space without a volume group, such as a cache, yields an empty vector instead of a null
  // dereference.
  for (const LVMLv& lv : Each(space.pVgInfo ? space.pVgInfo->pLvList : nullptr)) lvs.push_back(&lv);
  return lvs;
}

// A missing group and a group without physical volumes look the same here, so tests that care
// check pVgInfo first.
std::vector<std::string> PvsOf(const SpaceInfo& space) {
  return space.pVgInfo ? Pvs(*space.pVgInfo) : std::vector<std::string>{};
}

// Writes a map file and reads it back: the answer, with the records in *list.
int Parse(const std::string& text, Owned<SpaceInfo>& list) {
  // An ASSERT would not compile in a function that returns int, so a failed write is recorded and
  // the read still runs.
  EXPECT_TRUE(ReplaceFile(kMapPath, text));
  // The reader appends to what it is given, so starting from null means the list holds this file's
  // records alone.
  SpaceInfo* raw = nullptr;
  const int count = ORVASpaceMapFileParse(kMapPath, &raw);
  // Ownership is taken before the caller looks at the count, so records are freed even when its
  // assertion fails.
  list.reset(raw);
  return count;
}

// A document of the given space elements.
std::string Map(const std::string& spaces) {
  // The text goes in unescaped, which lets a case place broken markup inside an otherwise valid
  // document.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" + spaces + "</spaces>\n";
}

TEST(SpaceMapReader, ReadsBackWhatTheWriterWrote) {
  const Owned<SpaceInfo> written = SampleSpaces();
  Owned<SpaceInfo> list;
  // The answer is the number of spaces read. The size check that follows compares it with the real
  // list length before anything is indexed.
  ASSERT_EQ(Parse(space::MapDocument(written.get(), SampleFacts(), space::MapKind::kMap), list), 5);
  const auto records = Records(list.get());
  ASSERT_EQ(records.size(), 5u);

  const SpaceInfo& pool = *records[0];
  EXPECT_EQ(pool.type, SPACE_TYPE_POOL);
  EXPECT_STREQ(pool.szPath, "/dev/vg1");
  // The parent comes from the path attribute seen before the reference, so this also depends on
  // the writer putting path first; the ReferenceBeforePath case shows the other order.
  EXPECT_STREQ(pool.szParent, "/dev/vg1");
  EXPECT_STREQ(pool.szReference, SPACE_MAP_REFERENCE_POOL);
  EXPECT_STREQ(pool.szUUID, "vg1-uuid");
  EXPECT_EQ(pool.deviceType, SPACE_DEVICE_RAID_GROUPS);
  EXPECT_EQ(pool.containerType, 2u);
  EXPECT_EQ(pool.raidGroupLimit, 12);
  ASSERT_TRUE(pool.pVgInfo);
  const LVMVgInfo& group = *pool.pVgInfo;
  EXPECT_STREQ(group.szName, "vg1");
  EXPECT_STREQ(group.szUUID, "vg1-uuid");
  EXPECT_EQ(group.designedPvCount, 2);
  EXPECT_EQ(group.blNormal, 1);
  // The sizes agree with each other: 2147483648 is 512 extents of 4194304, and the free part is
  // 256 of them.
  EXPECT_EQ(group.ullTotal, 2147483648u);
  EXPECT_EQ(group.ullFree, 1073741824u);
  EXPECT_EQ(group.ullExtentSize, 4194304u);
  EXPECT_EQ(group.blExpansible, 1);
  EXPECT_EQ(group.ullExpansibleKB, 2097152u);
  const auto arrays = Arrays(pool);
  ASSERT_EQ(arrays.size(), 2u);
  EXPECT_STREQ(arrays[0]->szPath, "/dev/md2");
  EXPECT_STREQ(arrays[0]->szUUID, "md2-uuid");
  EXPECT_EQ(arrays[0]->level, RAID_LEVEL_RAID5) << "raid5+spare";
  EXPECT_EQ(arrays[1]->level, RAID_LEVEL_RAID1);
  // The map has no list of physical volumes of its own; the reader derives it from the arrays
  // inside the group, in the same order.
  EXPECT_EQ(PvsOf(pool), (std::vector<std::string>{arrays[0]->szPath, arrays[1]->szPath}));
  const auto lvs = Lvs(pool);
  ASSERT_EQ(lvs.size(), 3u) << "the metadata volume serves nothing";
  EXPECT_EQ(lvs[0]->type, SPACE_TYPE_VOLUME);
  EXPECT_STREQ(lvs[0]->szReference, "/volume1");
  EXPECT_STREQ(lvs[0]->szName, "volume_1");
  EXPECT_STREQ(lvs[0]->szPath, "/dev/vg1/volume_1");
  EXPECT_STREQ(lvs[0]->szMapperPath, "/dev/mapper/vg1-volume_1");
  EXPECT_STREQ(lvs[0]->szUUID, "lv1-uuid");
  EXPECT_STREQ(lvs[1]->szReference, "/volume2");
  EXPECT_EQ(lvs[2]->type, SPACE_TYPE_LUN);
  // This reference must come back character for character, so what the writer escapes the reader
  // has to restore.
  EXPECT_STREQ(lvs[2]->szReference, kHostileLun);
  EXPECT_STREQ(lvs[2]->szMapperPath, "/dev/mapper/vg1-iscsi_1");

  EXPECT_EQ(records[1]->type, SPACE_TYPE_SSD_CACHE);
  // Only the part after "@ssd_cache:" is kept as the reference, while the prefix decides the type.
  EXPECT_STREQ(records[1]->szReference, "md6-uuid");
  EXPECT_EQ(records[1]->driveType, 1);
  // Without a group the array is still reachable, because arrays hang off the space itself and not
  // off pVgInfo.
  EXPECT_FALSE(records[1]->pVgInfo);
  ASSERT_EQ(Arrays(*records[1]).size(), 1u);

  EXPECT_EQ(records[2]->type, SPACE_TYPE_UNUSED);
  ASSERT_TRUE(records[2]->pVgInfo);
  EXPECT_EQ(records[2]->pVgInfo->blNormal, 0) << "crashed";
  EXPECT_EQ(PvsOf(*records[2]), std::vector<std::string>{"/dev/md5"});

  EXPECT_EQ(records[3]->type, SPACE_TYPE_VOLUME);
  EXPECT_STREQ(records[3]->szReference, "/volume3");
  EXPECT_EQ(records[3]->raidGroupLimit, 6);
  EXPECT_EQ(records[4]->type, SPACE_TYPE_LUN);
  EXPECT_STREQ(records[4]->szReference, "lun-b");
}

TEST(SpaceMapReader, AppendsToTheCallersList) {
  ASSERT_TRUE(ReplaceFile(kMapPath, Map(R"(<space path="/dev/md2" reference="/volume1"></space>)"
                                        "\n")));
  // The list starts with one record of the caller's, with a path that differs from the file's so
  // the order can be told.
  SpaceInfo* raw = ORVASpaceInfoAlloc();
  CopyText(raw->szPath, "/dev/md9");
  // The answer counts the records added from the file, so it is 1 although the list now holds two.
  ASSERT_EQ(ORVASpaceMapFileParse(kMapPath, &raw), 1);
  const Owned<SpaceInfo> list(raw);
  const auto records = Records(list.get());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0]->szPath, "/dev/md9");
  EXPECT_STREQ(records[1]->szPath, "/dev/md2");
}

TEST(SpaceMapReader, AMissingMapIsNoSpaceAndABadPathAnError) {
  SpaceInfo* list = nullptr;
  // This relies on no file existing at that path. Absence is a normal state and answers 0, unlike
  // a file that cannot be parsed.
  EXPECT_EQ(ORVASpaceMapFileParse("/tmp/none.xml", &list), 0);
  EXPECT_FALSE(list);
  // The same empty map answers 0 under kMapPath in the NoSpace case, so the -1 below is due to the
  // file name alone.
  ASSERT_TRUE(ReplaceFile("/tmp/space_mapping.txt", Map("")));
  EXPECT_EQ(ORVASpaceMapFileParse("/tmp/space_mapping.txt", &list), -1);
  EXPECT_EQ(ORVASpaceMapFileParse(nullptr, &list), -1);
  EXPECT_EQ(ORVASpaceMapFileParse(kMapPath, nullptr), -1);
}

// A map file as it may be found, and what the reader makes of it.
struct MapCase {
  // Becomes the suffix of the test name, so it must be unique within its suite and made of letters
  // and digits.
  const char* name;
  // Held by value, since many cases build their text from temporaries.
  std::string text;
  int count;                                         // the answer
  // Left empty, it is skipped; a failed parse has no records to look at.
  std::function<void(const SpaceInfo*)> check = {};  // what the records hold
  const char* logged = nullptr;                      // a line the reader logs
};

class SpaceMapReaderInput : public testing::TestWithParam<MapCase> {};

TEST_P(SpaceMapReaderInput, IsReadSafely) {
  // Earlier cases log the same kinds of line, so without this a leftover could satisfy the check
  // on logged.
  ClearSyslog();
  Owned<SpaceInfo> list;
  ASSERT_EQ(Parse(GetParam().text, list), GetParam().count);
  if (GetParam().count < 0) {
    // A refused map must not hand over the records read before the error.
    EXPECT_FALSE(list);
  }
  // A failed ASSERT inside the check returns from that lambda only, so the log line below is still
  // examined.
  if (GetParam().check) GetParam().check(list.get());
  if (GetParam().logged) {
    EXPECT_FALSE(LinesWith(GetParam().logged).empty()) << GetParam().logged;
  }
}

// Half of a valid document leaves its elements unclosed, so whatever was read before the cut has
// to be given up.
std::string Cut() {
  const Owned<SpaceInfo> spaces = SampleSpaces();
  const std::string text = space::MapDocument(spaces.get(), SampleFacts(), space::MapKind::kMap);
  return text.substr(0, text.size() / 2);
}

// The space element is left open here; whoever uses it has to append the closing tag.
const std::string kPoolSpace = R"(<space path="/dev/vg1" reference="@storage_pool" uuid="u">)";
const std::string kPoolGroup = R"(<device><lvm path="/dev/vg1" uuid="g" status="normal"><raids>)"
                               R"(<raid path="/dev/md2" uuid="a" level="raid1"></raid></raids></lvm></device>)";

// The device part comes before the reference part because volumes are attached to the group
// already read from it.
std::string PoolWithVolume(const char* devPath) {
  return Map(kPoolSpace + kPoolGroup + R"(<reference><volumes><volume path="/volume1" dev_path=")" + devPath +
             R"(" uuid="v"/></volumes></reference></space>)");
}

// Each text here is refused outright with -1. Garbled passes an explicit length so that its NUL
// byte is kept. ForeignRoot wraps a good space, so only the root name is at fault. EntityLoop
// nests eight levels of eight references over ten characters, which would expand to 10 * 8^8 =
// 167772160 characters. ExternalEntity names a local file whose content must not end up in a
// reference.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SpaceMapReaderInput,
    testing::Values(
        MapCase{"Cut", Cut(), -1}, MapCase{"Empty", "", -1},
        MapCase{"Garbled", std::string("\x01\xFF<<spaces>\0>", 12), -1},
        MapCase{"UnescapedAmpersand", Map(R"(<space path="/dev/md2" reference="a&b"/>)"), -1},
        MapCase{"InvalidUtf8", Map("<space path=\"/dev/md2\" reference=\"a\xFF\"/>"), -1},
        MapCase{"ForeignRoot",
                R"(<volumes><space path="/dev/md2" reference="/volume1"/></volumes>)",
                -1,
                {},
                "Bad root tag name volumes"},
        MapCase{
            "EntityLoop",
            R"(<?xml version="1.0"?><!DOCTYPE spaces [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">)"
            R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;">)"
            R"(<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;">)"
            R"(<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;"><!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;">)"
            R"(<!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;">]><spaces><space path="&i;" reference="x"/></spaces>)",
            -1},
        MapCase{"ExternalEntity",
                R"(<?xml version="1.0"?><!DOCTYPE spaces [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                R"(<spaces><space path="/dev/md2" reference="&x;"/></spaces>)",
                -1}),
    [](const auto& testCase) { return testCase.param.name; });

// These documents are well formed, so the answer stays the number of space elements even when
// something inside one is dropped. An unknown attribute costs the element that carries it, not the
// whole map.
INSTANTIATE_TEST_SUITE_P(
    Odd, SpaceMapReaderInput,
    testing::Values(
        MapCase{"NoSpace", Map(""), 0},
        MapCase{"OtherElements", Map(R"(<thing/><space path="/dev/md2" reference="/volume1"><x/></space>)"), 1},
        MapCase{"SsdCacheWithoutUuid", Map(R"(<space path="/dev/md4" reference="@ssd_cache"/>)"), 1,
                [](const SpaceInfo* list) {
                  EXPECT_EQ(list->type, SPACE_TYPE_SSD_CACHE);
                  // With no colon and identifier after the prefix, the space is still a cache and
                  // its reference stays empty.
                  EXPECT_STREQ(list->szReference, "");
                }},
        MapCase{"LvPathWithoutSlash", PoolWithVolume("volume_1"), 1,
                [](const SpaceInfo* list) {
                  ASSERT_TRUE(list->pVgInfo);
                  // The volume is dropped because no name can be taken from a path without a
                  // slash; the group around it stays.
                  EXPECT_FALSE(list->pVgInfo->pLvList);
                },
                "not lv path: volume_1"},
        MapCase{"LvPath", PoolWithVolume("/dev/vg1/volume_1"), 1,
                [](const SpaceInfo* list) {
                  ASSERT_TRUE(list->pVgInfo && list->pVgInfo->pLvList);
                  EXPECT_STREQ(list->pVgInfo->pLvList->szName, "volume_1");
                }},
        MapCase{"ReferenceBeforeDevice",
                Map(kPoolSpace +
                    R"(<reference><volumes><volume path="/volume1" dev_path="/dev/vg1/volume_1" uuid="v"/>)"
                    "</volumes></reference>" +
                    kPoolGroup + "</space>"),
                1,
                [](const SpaceInfo* list) {
                  // When the volumes are met there is no group to hold them yet, so they are
                  // dropped, and the group read afterwards keeps an empty list.
                  ASSERT_TRUE(list->pVgInfo);
                  EXPECT_FALSE(list->pVgInfo->pLvList);
                },
                "<reference> SHOULD not be in front of <devices>"},
        MapCase{
            "UnknownGroupAttribute",
            Map(kPoolSpace + R"(<device><lvm path="/dev/vg1" colour="red"><raids><raid path="/dev/md2" level="raid1"/>)"
                             "</raids></lvm></device></space>"),
            1,
            [](const SpaceInfo* list) {
              EXPECT_FALSE(list->pVgInfo);
              EXPECT_FALSE(list->pRaidList) << "the arrays inside are not read";
            },
            "Unknown attr: 'colour'"},
        MapCase{"UnknownArrayAttribute",
                Map(kPoolSpace + R"(<device><lvm path="/dev/vg1"><raids><raid path="/dev/md2" level="raid1" x="1"/>)"
                                 R"(<raid path="/dev/md3" level="raid10"/></raids></lvm></device></space>)"),
                1,
                [](const SpaceInfo* list) {
                  ASSERT_TRUE(list->pRaidList && !list->pRaidList->pNext) << "only the other array";
                  EXPECT_STREQ(list->pRaidList->pInfo->szPath, "/dev/md3");
                  EXPECT_EQ(list->pRaidList->pInfo->level, RAID_LEVEL_RAID10);
                  // The physical volumes follow the arrays that were kept, so the dropped /dev/md2
                  // is missing here too.
                  EXPECT_EQ(PvsOf(*list), std::vector<std::string>{"/dev/md3"});
                }},
        MapCase{"DirectVolume",
                Map(R"(<space path="/dev/md2" reference="lun-a"><reference>)"
                    R"(<volume path="/volume5" dev_path="/dev/md2" uuid="u" type="ext4"/></reference></space>)"),
                1,
                [](const SpaceInfo* list) {
                  // The attribute lun-a alone would make this a LUN; a volume placed directly
                  // under the reference element overrides both type and reference.
                  EXPECT_EQ(list->type, SPACE_TYPE_VOLUME);
                  EXPECT_STREQ(list->szReference, "/volume5");
                }},
        MapCase{"DirectLun",
                Map(R"(<space path="/dev/md2" reference="/volume1"><reference>)"
                    R"(<iscsitrg path="lun-b" dev_path="/dev/md2" uuid="u"/></reference></space>)"),
                1,
                [](const SpaceInfo* list) {
                  // The same override the other way round: /volume1 reads as a volume until the
                  // direct iscsitrg element replaces it.
                  EXPECT_EQ(list->type, SPACE_TYPE_LUN);
                  EXPECT_STREQ(list->szReference, "lun-b");
                }},
        MapCase{"VolumeOfACache",
                Map(R"(<space path="/dev/md4" reference="@ssd_cache:u"><reference><volumes>)"
                    R"(<volume path="/volume5" dev_path="/dev/md4" uuid="u"/></volumes></reference></space>)"),
                1,
                [](const SpaceInfo* list) {
                  // A cache has no group to take volumes and its type is not overridden, so the
                  // element is logged and the attribute's values stand.
                  EXPECT_EQ(list->type, SPACE_TYPE_SSD_CACHE);
                  EXPECT_STREQ(list->szReference, "u");
                },
                "can not distinguish which space it is referenced: 8"},
        MapCase{"LunOfAVolume",
                Map(R"(<space path="/dev/md2" reference="/volume1"><reference><iscsitrgs>)"
                    R"(<iscsitrg path="lun-b" dev_path="/dev/md2" uuid="u"/></iscsitrgs></reference></space>)"),
                1,
                [](const SpaceInfo* list) {
                  // Unlike DirectLun, the target sits in an iscsitrgs wrapper, which is not
                  // accepted here, so the space keeps what its attribute said.
                  EXPECT_EQ(list->type, SPACE_TYPE_VOLUME);
                  EXPECT_STREQ(list->szReference, "/volume1");
                },
                "not iscsitrg tag"},
        MapCase{"UnknownVolumeAttribute",
                Map(kPoolSpace + kPoolGroup +
                    R"(<reference><volumes><volume path="/volume1" dev_path="/dev/vg1/volume_1" uuid="v" x="1"/>)"
                    R"(<volume path="/volume2" dev_path="/dev/vg1/volume_2" uuid="w"/></volumes></reference></space>)"),
                1,
                [](const SpaceInfo* list) {
                  ASSERT_TRUE(list->pVgInfo && list->pVgInfo->pLvList);
                  EXPECT_STREQ(list->pVgInfo->pLvList->szReference, "/volume2") << "only the other volume";
                  EXPECT_FALSE(list->pVgInfo->pLvList->pNext);
                },
                "Unknown attr: 'x'"},
        MapCase{"TypeOfALun",
                Map(R"(<space path="/dev/md2" reference="lun-a"><reference>)"
                    R"(<iscsitrg path="lun-b" dev_path="/dev/md2" uuid="u" type="ext4"/></reference></space>)"),
                1,
                [](const SpaceInfo* list) {
                  EXPECT_EQ(list->type, SPACE_TYPE_LUN) << "the element is ignored after the type switch";
                  // DirectVolume shows the type attribute accepted on a volume. On a target it is
                  // unknown, so lun-b never replaces lun-a.
                  EXPECT_STREQ(list->szReference, "lun-a");
                },
                "Unknown attr: 'type'"},
        MapCase{"BadGroupPath",
                Map(R"(<space path="vg1" reference="@storage_pool"><device><lvm path="vg1" uuid="g">)"
                    R"(<raids><raid path="/dev/md2" level="raid1"/></raids></lvm></device></space>)"),
                1,
                [](const SpaceInfo* list) {
                  ASSERT_TRUE(list->pVgInfo);
                  EXPECT_STREQ(list->pVgInfo->szPath, "vg1");
                  // The name cannot be derived from a path outside /dev/, but the group, its raw
                  // path and its arrays are still kept.
                  EXPECT_STREQ(list->pVgInfo->szName, "");
                  EXPECT_EQ(PvsOf(*list), std::vector<std::string>{"/dev/md2"});
                },
                "Bad vg path: vg1"},
        MapCase{"TooLong", Map(R"(<space path="/dev/)" + std::string(300, 'x') + R"(" reference="/volume1"/>)"), 1,
                [](const SpaceInfo* list) {
                  // The path is 305 characters long and is left out whole rather than cut short,
                  // as a shortened path could name another device. Later attributes are still
                  // read.
                  EXPECT_STREQ(list->szPath, "");
                  EXPECT_STREQ(list->szReference, "/volume1");
                }},
        MapCase{"BadNumbers",
                Map(R"(<space path="/dev/md2" reference="x" device_type="two" drive_type="99999999999" )"
                    R"(container_type="-1" limited_raidgroup_num=" 6"/>)"),
                1,
                [](const SpaceInfo* list) {
                  EXPECT_EQ(list->type, SPACE_TYPE_LUN);
                  // A number must be valid as a whole or the field stays 0: "two" has no digits,
                  // 99999999999 exceeds 32 bits, and " 6" starts with a space that strtol would
                  // have skipped.
                  EXPECT_EQ(list->deviceType, 0u);
                  EXPECT_EQ(list->driveType, 0);
                  EXPECT_EQ(list->raidGroupLimit, 0);
                }},
        MapCase{"ReferenceBeforePath", Map(R"(<space reference="/volume1" path="/dev/md2"/>)"), 1,
                [](const SpaceInfo* list) {
                  EXPECT_STREQ(list->szPath, "/dev/md2");
                  // Attributes take effect in document order, so the path was still empty when the
                  // reference was handled.
                  EXPECT_STREQ(list->szParent, "") << "the parent is the path read before the reference";
                }}),
    [](const auto& testCase) { return testCase.param.name; });

struct LevelCase {
  const char* text;
  uint32_t level;
};

// The name that counts ends at the plus sign, so raid5+spare reads as RAID5. It is compared whole,
// since raid10 must not pass for raid1, and an unknown or empty name gives RAID_LEVEL_NONE.
TEST(SpaceMapReader, ReadsLevelsByTheirFirstName) {
  const LevelCase cases[] = {
      {"raid0", RAID_LEVEL_RAID0},       {"raid1", RAID_LEVEL_RAID1}, {"raid10", RAID_LEVEL_RAID10},
      {"raid5+spare", RAID_LEVEL_RAID5}, {"raid6", RAID_LEVEL_RAID6}, {"linear", RAID_LEVEL_LINEAR},
      {"raidQ4", RAID_LEVEL_RAIDQ4},     {"raid7", RAID_LEVEL_NONE},  {"", RAID_LEVEL_NONE}};
  for (const LevelCase& level : cases) {
    // A fresh owner for each level keeps the head of the list the record just parsed.
    Owned<SpaceInfo> list;
    ASSERT_EQ(Parse(Map(std::string(R"(<space path="/dev/md2" reference="/volume1"><device>)") +
                        R"(<raid path="/dev/md2" level=")" + level.text + R"(" version="1.2" layout="2"/>)" +
                        "</device></space>"),
                    list),
              1);
    // An array directly under the device element, with no group, is kept even when its level is
    // unknown. Its version and layout attributes are accepted, unlike the x of
    // UnknownArrayAttribute.
    ASSERT_TRUE(list->pRaidList) << level.text;
    EXPECT_EQ(list->pRaidList->pInfo->level, level.level) << level.text;
  }
}

}  // namespace
}  // namespace orva::test
