/*
 * Feeds recorded and garbled tool output to the LVM text parsers and checks the values they read,
 * without running a tool or touching a device. A line that cannot be used must come back as an
 * empty optional rather than as a half-filled record. Further tests cover the decisions made from
 * such values: whether a PV can grow, which folder may be removed, on which port a disk may be
 * cleaned. The cleaning loop is driven through lambdas that take the place of listing, choosing
 * and wiping.
 */
#include "lvm/parsers.h"

#include <gtest/gtest.h>

#include <orva/storage/lvm.h>

namespace orva::lvm {
namespace {

// Recorded from LVM 2.03 on Debian 12: vg1 on /dev/md2 with volume_1 and volume_10 and free room, vg20 on /dev/md20,
// vg2 on /dev/md4 exported, /dev/md3 a PV without a group.
constexpr std::string_view kVgs =
    "  vg1|frh33p-v36a-3eAN-nfzM-PCkJ-Mnmd-dCV7W1|1069547520B|859832320B|4194304B\n"
    "  vg2|jubyWc-rnNH-ekoi-g2Zp-jY9Y-FcA6-X4oGLD|1069547520B|0B|4194304B\n";
// Each line is PV, group and volume, closed by a colon. An empty volume marks free room, and a PV
// without a group has both fields empty.
constexpr std::string_view kPvsOwners =
    "  /dev/md2:vg1:volume_1:\n"
    "  /dev/md2:vg1:volume_10:\n"
    "  /dev/md2:vg1::\n"
    "  /dev/md20:vg20:volume_2:\n"
    "  /dev/md3:::\n";
constexpr std::string_view kLvsNames = "  volume_1 \n  volume_10\n";

TEST(GroupLine, ReadsTheRecordedLineAndRefusesAShortOne) {
  const auto lines = LinesOf(kVgs);
  // The line break at the end of the text must not give a third, empty line.
  ASSERT_EQ(lines.size(), 2u);
  const auto vg1 = ParseGroupLine(lines[0]);
  ASSERT_TRUE(vg1);
  EXPECT_EQ(vg1->name, "vg1");
  EXPECT_EQ(vg1->uuid, "frh33p-v36a-3eAN-nfzM-PCkJ-Mnmd-dCV7W1");
  EXPECT_EQ(vg1->size, 1069547520u);
  EXPECT_EQ(vg1->free, 859832320u);
  EXPECT_EQ(vg1->extentSize, 4194304u);
  // This line stops after four fields; the extent size is missing, so the whole line is refused.
  EXPECT_FALSE(ParseGroupLine("  vg1|uuid|1069547520B|859832320B"));
}

TEST(VolumeLine, ReadsNameUuidAndBytes) {
  const auto lv = ParseVolumeLine("  volume_10|ugRKBe-Sb1a-II13-GCxk-JHrG-GQKu-ymiuHx|104857600");
  ASSERT_TRUE(lv);
  EXPECT_EQ(lv->name, "volume_10");
  EXPECT_EQ(lv->uuid, "ugRKBe-Sb1a-II13-GCxk-JHrG-GQKu-ymiuHx");
  EXPECT_EQ(lv->size, 104857600u);
  EXPECT_FALSE(ParseVolumeLine("  volume_10|uuid"));
}

// One line of pvs output with the record expected from it. The group path is empty when there is
// no group or when its name is not of the numbered form.
struct PvCase {
  const char* line;
  const char* name;
  const char* groupPath;
  int32_t pvCount;
  uint32_t attr;
};

class PhysicalLines : public testing::TestWithParam<PvCase> {};

TEST_P(PhysicalLines, KeepEmptyFieldsAndReadTheAttributeLetters) {
  const PvCase& c = GetParam();
  const auto pv = ParsePhysicalLine(c.line);
  // Fatal, because the checks below read through the optional.
  ASSERT_TRUE(pv);
  EXPECT_EQ(pv->name, c.name);
  EXPECT_EQ(pv->groupPath, c.groupPath);
  EXPECT_EQ(pv->pvCount, c.pvCount);
  EXPECT_EQ(pv->attr, c.attr);
}

// The attribute letters are read by place: in "ax-" the second one sets exported, in "a-m" the
// third one sets missing. The group "data" gives no path, yet its PV count of 1 is kept.
INSTANTIATE_TEST_SUITE_P(Recorded, PhysicalLines,
                         testing::Values(PvCase{"  /dev/md2|vg1|frh33p-v36a-3eAN-nfzM-PCkJ-Mnmd-dCV7W1|1|a--",
                                                "/dev/md2", "/dev/vg1", 1, LVM_PV_ALLOCATABLE},
                                         PvCase{"  /dev/md3|||0|---", "/dev/md3", "", 0, 0},
                                         PvCase{"  /dev/md4|vg2|jubyWc|1|ax-", "/dev/md4", "/dev/vg2", 1,
                                                LVM_PV_ALLOCATABLE | LVM_PV_EXPORTED},
                                         PvCase{"  /dev/md5|vg3|uuid|2|a-m", "/dev/md5", "/dev/vg3", 2,
                                                LVM_PV_ALLOCATABLE | LVM_PV_MISSING},
                                         PvCase{"  /dev/sdb1|data|uuid|1|a--", "/dev/sdb1", "", 1, LVM_PV_ALLOCATABLE},
                                         // garbled: a count that is no number counts none, unknown letters set nothing
                                         PvCase{"  /dev/md6|vg6|uuid|?|zz", "/dev/md6", "/dev/vg6", 0, 0}));

TEST(PhysicalLines, CutOrNamelessLinesAreRefused) {
  // These have too few fields, one field, no text at all, and an empty name in an otherwise full
  // line.
  for (const char* line : {"  /dev/md2|vg1|uuid|1", "  /dev/md2", "", "  |vg1|uuid|1|a--"}) {
    EXPECT_FALSE(ParsePhysicalLine(line)) << line;
  }
  // The sizes are stricter than the PV count above: a missing field, a size that is no number and
  // an empty extent count all refuse the line.
  for (const char* line : {"  /dev/md2|2093056.00k|1044480.00k|1024.00k", "  /dev/md2|big|1044480.00k|1024.00k|255",
                           "  /dev/md2|2093056.00k|1044480.00k|1024.00k|"}) {
    EXPECT_FALSE(ParsePhysicalSizes(line)) << line;
  }
}

TEST(PhysicalSizes, ExpansibleOnlyWithMoreThanOneExtentLeft) {
  struct Case {
    const char* line;
    bool expansible;
  };
  // Spare room is the device size less the PV size and the start of the data; an extent is the PV
  // size divided by the count. For the array that grew this is 2093056 - 1044480 - 1024 = 1047552
  // KiB against 1044480 / 255 = 4096 KiB. A count of 0 has no extent size and must give false.
  const Case cases[] = {
      {"  /dev/md9|1000000.00k|990000.00k|1024.00k|100", false},   // spare 8976 KiB, extent 9900 KiB
      {"  /dev/md2|1046528.00k|1044480.00k|1024.00k|255", false},  // recorded: a whole array
      {"  /dev/md3|1046528.00k|1046528.00k|1024.00k|0", false},    // recorded: no group, no extents
      {"  /dev/md2|2093056.00k|1044480.00k|1024.00k|255", true},   // the array grew
  };
  for (const Case& c : cases) {
    const auto sizes = ParsePhysicalSizes(c.line);
    ASSERT_TRUE(sizes) << c.line;
    EXPECT_EQ(IsExpansible(*sizes), c.expansible) << c.line;
  }
  const auto sizes = ParsePhysicalSizes("  /dev/md2|2093056.00k|1044480.00k|1024.00k|255");
  // The fraction and the unit are dropped: 2093056.00k is read as 2093056 KiB.
  EXPECT_EQ(sizes->devSize, 2093056u);
}

TEST(HoldsVolume, ComparesWholeTrimmedNames) {
  EXPECT_TRUE(HoldsVolume(kLvsNames, "volume_1"));
  EXPECT_TRUE(HoldsVolume(kLvsNames, "volume_10"));
  // This is the beginning of both listed names and still no match.
  EXPECT_FALSE(HoldsVolume(kLvsNames, "volume_"));
  EXPECT_FALSE(HoldsVolume("  lv10\n", "lv1"));
}

TEST(VolumeOnPhysical, MatchesThePvExactlyAndSkipsFreeExtents) {
  // /dev/md2 holds two volumes and the later one is returned; the line for its free room comes
  // after both and must not replace it.
  EXPECT_EQ(VolumeOnPhysical(kPvsOwners, "/dev/md2"), "/dev/vg1/volume_10");
  EXPECT_EQ(VolumeOnPhysical(kPvsOwners, "/dev/md20"), "/dev/vg20/volume_2");
  EXPECT_EQ(VolumeOnPhysical(kPvsOwners, "/dev/md3"), std::nullopt);
  // A mere beginning of the listed names matches no PV.
  EXPECT_EQ(VolumeOnPhysical(kPvsOwners, "/dev/md"), std::nullopt);
  EXPECT_EQ(VolumeOnPhysical("  /dev/md2:vg1::\n", "/dev/md2"), std::nullopt);
}

TEST(TableLine, ReadsALinearTargetAndSkipsMessages) {
  const auto line = ParseTableLine("0 204800 linear 9:2 206848");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->start, 0u);
  EXPECT_EQ(line->length, 204800u);
  EXPECT_EQ(line->target, "linear");
  EXPECT_EQ(line->major, 9);
  EXPECT_EQ(line->minor, 2);
  EXPECT_EQ(line->offset, 206848u);
  EXPECT_FALSE(ParseTableLine("Device /dev/nonexist not found"));
  // The device must be written as major:minor with a colon; a dot makes the line unreadable.
  EXPECT_FALSE(ParseTableLine("0 204800 linear 9.2 206848"));
}

TEST(GroupPath, SplitsGroupAndVolume) {
  const auto jvx = ParseGroupPath("/dev/vg1001/volume_2");
  ASSERT_TRUE(jvx);
  EXPECT_EQ(jvx->number, 1001);
  EXPECT_EQ(jvx->groupPath, "/dev/vg1001");
  EXPECT_EQ(jvx->groupName, "vg1001");
  EXPECT_EQ(jvx->volumeName, "volume_2");
  const auto group = ParseGroupPath("/dev/vg1");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->number, 1);
  // A path to the group alone is valid and leaves the volume name empty.
  EXPECT_EQ(group->volumeName, "");
  // Refused are a group without a number, another kind of device, a path one level too deep and a
  // trailing slash with no volume behind it.
  for (const char* bad : {"/dev/vgx", "/dev/md2", "/dev/vg1/a/b", "/dev/vg1/", "/dev/vg"}) {
    EXPECT_FALSE(ParseGroupPath(bad)) << bad;
  }
}

TEST(GroupFolder, OnlyAGroupsOwnFolderMayBeRemoved) {
  EXPECT_TRUE(IsGroupFolder("/dev/vg1"));
  EXPECT_TRUE(IsGroupFolder("/dev/vg1001"));
  // A path to a volume parses as a group path but is refused here, because what passes this check
  // may be deleted with all it contains.
  for (const char* bad : {"/dev/vg1/../../etc", "/dev/vg1/", "/dev/vg1/lv", "/dev/vg", "/dev/md2", "/etc"}) {
    EXPECT_FALSE(IsGroupFolder(bad)) << bad;
  }
}

TEST(Mounts, DecodesEscapesAndKnowsBothFormsOfAVolume) {
  const auto mounts = ParseMounts(
      "/dev/mapper/vg1-volume_1 /mnt/v1 ext4 rw,relatime 0 0\n"
      "/dev/vg2/lv /volume\\0402 btrfs rw 0 0\n"
      "proc /proc proc rw 0 0\n");
  ASSERT_EQ(mounts.size(), 3u);
  // The escape is exactly three octal digits: \040 is the blank, and the 2 after it belongs to the
  // name.
  EXPECT_EQ(mounts[1].mountPoint, "/volume 2");
  EXPECT_EQ(mounts[1].type, "btrfs");
  EXPECT_TRUE(IsGroupDevice(mounts[0].device));
  EXPECT_TRUE(IsGroupDevice(mounts[1].device));
  EXPECT_FALSE(IsGroupDevice(mounts[2].device));
  EXPECT_EQ(MapperPath("vg1", "volume_1"), "/dev/mapper/vg1-volume_1");
  // The mapper joins group and volume with a single hyphen, so a hyphen inside a name is doubled
  // to keep the two apart.
  EXPECT_EQ(MapperPath("vg1", "my-lv"), "/dev/mapper/vg1-my--lv");
}

TEST(CleanOnPort, OutsideDisksOnlyWithTheirOwnLayout) {
  struct Case {
    int port;
    bool ownLayout;
    bool clean;
  };
  // Internal and expansion unit disks may be cleaned whatever their layout; eSATA, USB and SD
  // disks only with the own layout; a disk with no known port or a virtual one not even then.
  const Case cases[] = {
      {ORVA_DISK_PORT_INTERNAL, false, true}, {ORVA_DISK_PORT_EUNIT, false, true}, {ORVA_DISK_PORT_ESATA, false, false},
      {ORVA_DISK_PORT_ESATA, true, true},     {ORVA_DISK_PORT_USB, false, false},  {ORVA_DISK_PORT_USB, true, true},
      {ORVA_DISK_PORT_SD, false, false},      {ORVA_DISK_PORT_SD, true, true},     {ORVA_DISK_PORT_NONE, true, false},
      {ORVA_DISK_PORT_VIRTUAL, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayCleanOnPort(c.port, [&] { return c.ownLayout; }), c.clean) << c.port << " " << c.ownLayout;
  }
}

TEST(CleanLeftovers, TriesAPvThatStaysVisibleOnlyOnce) {
  // /dev/sdb1 cannot be wiped and is listed in every pass; /dev/sdc goes away once wiped; /dev/sdd is not ours.
  std::vector<LeftoverPv> visible = {{"/dev/sdb1", "/dev/vg1"}, {"/dev/sdc", ""}, {"/dev/sdd", "/dev/vg2"}};
  std::vector<std::string> wiped;
  int passes = 0;
  // The first pass wipes sdb1, which stays, and sdc, which goes away; sdd is turned down by the
  // filter. The second pass finds only sdb1, already tried, and sdd, so the loop ends after two
  // passes with success.
  const bool listed = CleanLeftovers(
      [&]() -> std::optional<std::vector<LeftoverPv>> {
        ++passes;
        // Returns a copy, so the erase during wiping does not disturb the list that the loop is
        // walking through.
        return visible;
      },
      [](const LeftoverPv& pv) { return pv.name != "/dev/sdd"; },
      [&](const LeftoverPv& pv) {
        wiped.push_back(pv.name);
        if (pv.name == "/dev/sdc") visible.erase(visible.begin() + 1);
      });
  EXPECT_TRUE(listed);
  EXPECT_EQ(wiped, (std::vector<std::string>{"/dev/sdb1", "/dev/sdc"}));
  EXPECT_EQ(passes, 2);
}

TEST(CleanLeftovers, AFailedListingEndsThePasses) {
  // An empty optional means that the listing itself failed, and the loop reports false even though
  // the filter would accept any PV.
  EXPECT_FALSE(CleanLeftovers([]() -> std::optional<std::vector<LeftoverPv>> { return std::nullopt; },
                              [](const LeftoverPv&) { return true; }, [](const LeftoverPv&) {}));
}

}  // namespace
}  // namespace orva::lvm
