// The read-ahead of volume devices: the value the tuning file gives a space by its arrays' levels and disk models,
// the default with and without an aggregated bond, and how every volume device is set.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/system.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"

namespace {

// The spaces by path, the models of disks and the network interfaces, in place of the system's.
std::vector<SpaceInfo> gSpaces;
// The keys are bare disk names such as "sda", while the arrays below name partitions such as
// "/dev/sda3". A disk without an entry has an unreadable model.
std::map<std::string, std::string> gModels;
std::vector<std::string> gInterfaces;

// The copy is shallow: its array list still belongs to the test. Clearing the link makes every
// copy a complete list of one, which the enumeration then extends.
SpaceInfo* CopyOf(const SpaceInfo& space) {
  auto* copy = static_cast<SpaceInfo*>(std::malloc(sizeof(SpaceInfo)));
  *copy = space;
  copy->pNext = nullptr;
  return copy;
}

}  // namespace

// The records share the test's arrays, so only the records themselves are freed.
void ORVASpaceInfoFree(SpaceInfo* list) {
  while (list) {
    // The link has to be read before the record that holds it is freed.
    SpaceInfo* next = list->pNext;
    std::free(list);
    list = next;
  }
}
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  for (const auto& space : gSpaces) {
    if (std::strcmp(space.szPath, szPath) == 0) {
      *ppList = CopyOf(space);
      return 1;
    }
  }
  return 0;
}
// Appending through the tail pointer keeps the order of gSpaces, which the test of setting all
// volumes relies on when it compares the lines of blockdev. The mask is tested bit by bit, so one
// call can ask for several types.
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list) {
  SpaceInfo** tail = list;
  int count = 0;
  for (const auto& space : gSpaces) {
    if (!(space.type & typeMask)) continue;
    *tail = CopyOf(space);
    tail = &(*tail)->pNext;
    ++count;
  }
  return count;
}
int ORVALnxDiskGetModel(const char* disk, char* buffer, size_t size) {
  const auto found = gModels.find(disk);
  if (found == gModels.end()) return -1;
  return orva::CopyOut(buffer, size, found->second);
}
int OLIBNetGetInterfaceInfo(OLIBNetInterface* interfaces, int max) {
  int count = 0;
  for (const auto& name : gInterfaces) {
    // The caller's array holds max entries, so the names beyond that are left out.
    if (count == max) break;
    orva::CopyText(interfaces[count++].szName, name);
  }
  return count;
}

namespace orva::test {
namespace {

constexpr const char* kTuningFile = "/usr/orva/etc.defaults/readahead_custom.xml";
constexpr const char* kNet = "/sys/class/net";
constexpr int kDefault = 4096;
constexpr int kBonded = 16384;

// The elements are wrapped in the root element, so a case states only its customs. Each call
// replaces the whole file.
void Tuning(const std::string& customs) {
  ASSERT_TRUE(MakeDirectory("/usr/orva/etc.defaults", 0755));
  ASSERT_TRUE(
      ReplaceFile(kTuningFile, "<?xml version=\"1.0\"?>\n<readahead_custom>\n" + customs + "</readahead_custom>\n"));
}

// Arrays owned by the test, with members on the named partitions.
class Arrays {
 public:
  // The returned pointer is borrowed: lists_ owns the list until the fixture goes. A level and a
  // member's model are matched within one array, so tests choose the members of each call with
  // that in mind.
  RAIDList* Add(uint32_t level, const std::vector<const char*>& members) {
    RAIDInfo* array = RAIDInfoAlloc();
    array->level = level;
    for (const char* member : members) {
      RAIDDisk* disk = RAIDDiskListAlloc();
      CopyText(disk->szPath, member);
      RAIDDiskListPush(&array->pDisks, disk);
    }
    // The slot is made before the list, so that taking ownership at the end needs no further
    // allocation.
    lists_.emplace_back();
    RAIDList* head = nullptr;
    RAIDListPush(&head, array);
    lists_.back().reset(head);
    return head;
  }
  // Two arrays in one list, in this order.
  RAIDList* Join(RAIDList* first, RAIDList* second) {
    // This overwrites the link of the first list, so it should hold a single array, as Add returns
    // it.
    first->pNext = second;
    for (auto& owned : lists_) {
      // The owner of the first list now frees the whole chain; if the second kept its owner, its
      // records would be freed twice.
      if (owned.get() == second) owned.release();
    }
    return first;
  }

 private:
  std::vector<Owned<RAIDList>> lists_;
};

// Without a parent the space names itself as its parent, which marks it as top-level; logical
// volumes pass the path of their pool. The arrays are borrowed from the fixture's Arrays.
SpaceInfo Space(const char* path, RAIDList* arrays, uint32_t type = SPACE_TYPE_VOLUME, const char* parent = nullptr,
                const char* topDev = "") {
  SpaceInfo space{};
  CopyText(space.szPath, path);
  CopyText(space.szParent, parent ? parent : path);
  CopyText(space.szTopDev, topDev);
  space.type = type;
  space.deviceType = SPACE_DEVICE_RAID_GROUP;
  space.pRaidList = arrays;
  return space;
}

class Readahead : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(kTuningFile);
    // gSpaces outlives the fixture, so after a test its records still point at arrays that were
    // freed with it. They have to be dropped before anything enumerates them.
    gSpaces.clear();
    gModels = {{"sda", "WDC WD40EFRX"}, {"sdb", "ST4000VN008"}, {"nvme0n1", "Samsung SSD 980"}};
    gInterfaces = {"eth0", "eth1"};
    ClearSyslog();
    // The error code stays set between calls, so a leftover from an earlier test could satisfy a
    // check of OLIBCErrGet.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  Arrays arrays_;
};

TEST_F(Readahead, TheFirstElementThatMatchesAnArrayGivesTheValue) {
  RAIDList* raid5 = arrays_.Add(RAID_LEVEL_RAID5, {"/dev/sda3", "/dev/sdb3"});
  RAIDList* linear = arrays_.Add(RAID_LEVEL_LINEAR, {"/dev/nvme0n1p3"});
  RAIDList* unnamed = arrays_.Add(RAID_LEVEL_NONE, {"/dev/sdb5"});
  // Neither sdx nor sdy has an entry in gModels, so /dev/md5 keeps the default in every case, even
  // for an element without attributes.
  RAIDList* unreadable = arrays_.Add(RAID_LEVEL_RAID1, {"/dev/sdx3", "/dev/sdy3"});
  gSpaces = {Space("/dev/md2", raid5), Space("/dev/md3", linear), Space("/dev/md4", unnamed),
             Space("/dev/md5", unreadable)};
  const struct {
    const char* what;
    const char* customs;
    // The expected values of the four spaces. For "-1", the raid5 element passes /dev/md2 on to
    // the ST4000 element, which matches its member sdb and gives 5; /dev/md4 also sits on sdb and
    // gets 5, while /dev/md3 on the nvme disk keeps 4096. A text that is no number differs from
    // -1: it counts as 0 and ends the search, so /dev/md2 does not reach the 9.
    int md2, md3, md4, md5;
  } kCases[] = {
      {"level and model, the model of the second member, in any case",
       R"(<custom raidLevel="raid5" diskModel="st4000">2048</custom>)", 2048, kDefault, kDefault, kDefault},
      {"neither attribute: every array with a readable model", "<custom>8192</custom>", 8192, 8192, 8192, kDefault},
      {"the level words", R"(<custom raidLevel="linear">1</custom><custom raidLevel="+spare">2</custom>)", kDefault, 1,
       2, kDefault},
      {"document order", R"(<custom diskModel="WDC">3</custom><custom raidLevel="raid5">4</custom>)", 3, kDefault,
       kDefault, kDefault},
      {"-1 leaves the array to later elements",
       R"(<custom raidLevel="raid5">-1</custom><custom diskModel="ST4000">5</custom>)", 5, kDefault, 5, kDefault},
      {"a text that is no number", R"(<custom raidLevel="raid5">fast</custom><custom>9</custom>)", 0, 9, 9, kDefault},
      {"a value with blanks around", "<custom raidLevel=\"raidQ4\">1</custom><custom>\n  640\n</custom>", 640, 640, 640,
       kDefault},
      {"a model no disk has", R"(<custom diskModel="HUH721212">7</custom>)", kDefault, kDefault, kDefault, kDefault},
      {"an element deeper down", "<group><custom>7</custom></group>", kDefault, kDefault, kDefault, kDefault},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Tuning(c.customs);
    EXPECT_EQ(VolumeReadaheadGet("/dev/md2"), c.md2);
    EXPECT_EQ(VolumeReadaheadGet("/dev/md3"), c.md3);
    EXPECT_EQ(VolumeReadaheadGet("/dev/md4"), c.md4);
    EXPECT_EQ(VolumeReadaheadGet("/dev/md5"), c.md5);
  }
}

// A space of several arrays is matched array by array: any of them may give the value.
TEST_F(Readahead, EveryArrayOfTheSpaceIsTried) {
  RAIDList* arrays =
      arrays_.Join(arrays_.Add(RAID_LEVEL_RAID1, {"/dev/sda5"}), arrays_.Add(RAID_LEVEL_RAID6, {"/dev/sdb5"}));
  gSpaces = {Space("/dev/vg1", arrays, SPACE_TYPE_POOL)};
  // Level and model must hold for the same array. The raid6 array sits on sdb, an ST4000, and the
  // WDC disk sda belongs to the raid1 array, so the first element matches neither and the second
  // gives 2.
  Tuning(R"(<custom raidLevel="raid6" diskModel="WDC">1</custom><custom raidLevel="raid6">2</custom>)");
  EXPECT_EQ(VolumeReadaheadGet("/dev/vg1"), 2);
}

TEST_F(Readahead, TheDefaultWhenTheSpaceOrTheFileCannotTell) {
  RAIDList* raid5 = arrays_.Add(RAID_LEVEL_RAID5, {"/dev/sda3"});
  SpaceInfo single = Space("/dev/sda3", raid5);
  // This space has the same array as /dev/md2, which gets 512, so the device type alone makes the
  // difference.
  single.deviceType = SPACE_DEVICE_SINGLE;
  gSpaces = {Space("/dev/md2", raid5), single, Space("/dev/md6", nullptr)};
  Tuning("<custom>512</custom>");
  EXPECT_EQ(VolumeReadaheadGet("/dev/md2"), 512);
  EXPECT_EQ(VolumeReadaheadGet("/dev/sda3"), kDefault);
  EXPECT_EQ(VolumeReadaheadGet("/dev/md6"), kDefault);
  EXPECT_EQ(LinesWith("Error: get null raid info").size(), 1u);
  // No space has this path, so the lookup answers 0 and the failure is logged with the path,
  // unlike the space above that exists without arrays.
  EXPECT_EQ(VolumeReadaheadGet("/dev/md9"), kDefault);
  EXPECT_EQ(LinesWith("Error: failed to get space info: [/dev/md9]").size(), 1u);
  EXPECT_EQ(VolumeReadaheadGet(nullptr), kDefault);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  for (const char* broken : {"", "<readahead_custom><custom>512</custom>"}) {
    ASSERT_TRUE(ReplaceFile(kTuningFile, broken));
    // The null path above and the previous round both leave an error code behind, so it is cleared
    // to show that this very call sets it.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(VolumeReadaheadGet("/dev/md2"), kDefault);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  }
  std::filesystem::remove(kTuningFile);
  EXPECT_EQ(VolumeReadaheadGet("/dev/md2"), kDefault);
}

// Only a bond in 802.3ad mode raises the default; a value of the file still wins.
TEST_F(Readahead, AnAggregatedBondRaisesTheDefault) {
  // The kernel does not let a test create folders in its own /sys/class/net, so a tmpfs covers it
  // until the umount at the end. This needs the right to mount.
  ASSERT_EQ(::mount("tmpfs", kNet, "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  // Lays out the file in which the Linux bonding driver shows its mode, as a word and a number.
  const auto bond = [](const char* name, const char* mode) {
    const std::string folder = Format("%s/%s/bonding", kNet, name);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(ReplaceFile(folder + "/mode", mode));
  };
  bond("bond0", "balance-rr 0\n");
  bond("bond1", "802.3ad 4\n");
  bond("eth2", "802.3ad 4\n");
  RAIDList* raid5 = arrays_.Add(RAID_LEVEL_RAID5, {"/dev/sda3"});
  gSpaces = {Space("/dev/md2", raid5)};
  // The only element asks for raid1 and the space is raid5, so the file gives no value and the
  // default decides.
  Tuning(R"(<custom raidLevel="raid1">512</custom>)");
  // One row for each reason to keep the default: a bond in another mode, an interface in 802.3ad
  // mode whose name is not that of a bond, and a bond without a mode file. In the last row bond0
  // does not qualify, and the search must go on to bond1.
  const struct {
    std::vector<std::string> interfaces;
    int value;
  } kCases[] = {
      {{"eth0", "bond0"}, kDefault},
      {{"eth2"}, kDefault},
      {{"bond3"}, kDefault},
      {{"bond0", "bond1"}, kBonded},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.interfaces.back());
    gInterfaces = c.interfaces;
    EXPECT_EQ(VolumeReadaheadGet("/dev/md2"), c.value);
    // A null path skips the lookup of the space but still gets the default raised by the bond.
    EXPECT_EQ(VolumeReadaheadGet(nullptr), c.value);
  }
  Tuning(R"(<custom raidLevel="raid5">512</custom>)");
  EXPECT_EQ(VolumeReadaheadGet("/dev/md2"), 512);
  ASSERT_EQ(::umount(kNet), 0);
}

TEST_F(Readahead, SettingRunsBlockdev) {
  // The device is the third argument, after --setra and the sectors. The script writes its line
  // before it fails for /dev/md9, so the refused call appears in the file too.
  const auto blockdev = ScriptTool("/sbin/blockdev", R"(echo "$@" >>/tmp/blockdev.args; [ "$3" != /dev/md9 ])");
  std::filesystem::remove("/tmp/blockdev.args");
  EXPECT_EQ(OLIBVolumeBlkDevReadAheadSet("/dev/md2", 4096), 0);
  EXPECT_EQ(OLIBVolumeBlkDevReadAheadSet("/dev/md9", 0), -1);
  EXPECT_EQ(LinesWith("Failed to set read-ahead of [/dev/md9] to 0 sectors").size(), 1u);
  // The log is emptied so that the check after the null device sees only that call, which must
  // fail without a message and without running blockdev.
  ClearSyslog();
  EXPECT_EQ(OLIBVolumeBlkDevReadAheadSet(nullptr, 4096), -1);
  EXPECT_TRUE(SyslogLines().empty());
  EXPECT_EQ(ReadFile("/tmp/blockdev.args").value_or(""), "--setra 4096 /dev/md2\n--setra 0 /dev/md9\n");
}

// Each top-level volume gets the value of its space on its device; a pool's value goes to the devices of its
// logical volumes. A device that refuses does not stop the others.
TEST_F(Readahead, SettingAllGivesEachVolumeDeviceItsSpacesValue) {
  // The refusing device is the first in gSpaces, so the lines that follow it show that the loop
  // went on.
  const auto blockdev = ScriptTool("/sbin/blockdev", R"(echo "$@" >>/tmp/blockdev.args; [ "$3" != /dev/md3 ])");
  std::filesystem::remove("/tmp/blockdev.args");
  RAIDList* raid5 = arrays_.Add(RAID_LEVEL_RAID5, {"/dev/sda3"});
  RAIDList* raid1 = arrays_.Add(RAID_LEVEL_RAID1, {"/dev/sdb3"});
  RAIDList* raid6 = arrays_.Add(RAID_LEVEL_RAID6, {"/dev/sdb5"});
  // /dev/md3 is raid1, which no element names, so it gets 4096. The raid5 pool gives 1024 to both
  // its volumes, and the raid6 /dev/md2 gets 2048. A space with a top device is set there instead
  // of on its own path, and the LUN and the unused space must not appear at all.
  gSpaces = {
      Space("/dev/md3", raid1),
      Space("/dev/vg1/volume_2", raid5, SPACE_TYPE_VOLUME, "/dev/vg1"),
      Space("/dev/vg1/volume_3", raid5, SPACE_TYPE_VOLUME, "/dev/vg1", "/dev/mapper/cachedev_3"),
      Space("/dev/vg1/iscsi_0", raid5, SPACE_TYPE_LUN, "/dev/vg1"),
      Space("/dev/vg1", raid5, SPACE_TYPE_POOL),
      Space("/dev/md2", raid6, SPACE_TYPE_VOLUME, nullptr, "/dev/mapper/cachedev_1"),
      Space("/dev/md7", raid6, SPACE_TYPE_UNUSED),
  };
  Tuning(R"(<custom raidLevel="raid5">1024</custom><custom raidLevel="raid6">2048</custom>)");
  VolumeReadaheadAllset();
  EXPECT_EQ(ReadFile("/tmp/blockdev.args").value_or(""),
            "--setra 4096 /dev/md3\n"
            "--setra 1024 /dev/vg1/volume_2\n"
            "--setra 1024 /dev/mapper/cachedev_3\n"
            "--setra 2048 /dev/mapper/cachedev_1\n");
  EXPECT_EQ(LinesWith("Failed to set RA on [/dev/md3]").size(), 1u);

  // The scripted tool would create this file again, so its absence afterwards proves that blockdev
  // was not run for an empty enumeration.
  std::filesystem::remove("/tmp/blockdev.args");
  gSpaces.clear();
  VolumeReadaheadAllset();
  EXPECT_FALSE(Exists("/tmp/blockdev.args"));
}

}  // namespace
}  // namespace orva::test
