/*
 * Checks how disks are matched to rows of the layout table, and what is listed and read of their
 * partitions. The parser tests hand over text or a sector buffer; the fixture's tests add disks
 * through FakeDisks, which fills the /proc, /sys, /dev and sfdisk answers that the storage
 * functions then read. A version can come from partition positions, from a root block on the
 * device or, for the system, from the members of md0. The model file and /sys/block/md0 are real
 * paths shared between tests, so tests remove what they add there and cannot run side by side.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/storage/partition.h>
#include <orva/storage/root_block.h>

#include "base/file.h"
#include "base/owned.h"
#include "partition/layout_parse.h"
#include "support/syslog_capture.h"
#include "unit/partition/layout_test_disks.h"

namespace orva::test {
namespace {

using testing::ElementsAre;

constexpr const char* kModel = "/etc/orvainfo.conf";
// Shifting GiB left by 21 gives 512-byte sectors: 8 << 21 is 16777216. Half of that, 8388608, is
// the KiB count that /proc/partitions shows.
constexpr uint64_t kDiskSectors = 8ULL << 21;  // 8 GiB
// Version 8: partition 1 from 2048, partition 2 behind it, partition 3 after the gap to the end.
const std::vector<FakePartition> kVersion8 = {
    {1, 2048, 4980480}, {2, 4982528, 4194304}, {3, 9437184, kDiskSectors - 9437184}};

// Searches the whole captured log for a substring, so a line from an earlier step still counts
// until ClearSyslog is called.
bool Logged(const std::string& piece) {
  for (const auto& line : SyslogLines()) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper: the
// calling test runs on.
void SetModel(const std::string& content) { ASSERT_TRUE(ReplaceFile(kModel, content)); }

// Starts and ends each test without a model file, so a model set by one test cannot change which
// rows the next one finds. The disks are a member and so are built anew for each test.
class Layout : public testing::Test {
 protected:
  void SetUp() override { ::unlink(kModel); }
  void TearDown() override { ::unlink(kModel); }
  FakeDisks disks_;
};

TEST(LayoutTable, IsPackedAsTheRootBlockStoresIt) {
  EXPECT_EQ(sizeof(PartLayout), 96u);
  // The three entries start at 32 and take (72 - 32) / 2 = 20 bytes each, so they end at 92, where
  // the last field fills the remaining 4 of the 96 bytes. Padding anywhere would shift these
  // offsets and with them the stored form.
  EXPECT_EQ(offsetof(PartLayout, parts), 32u);
  EXPECT_EQ(offsetof(PartLayout, parts[2]), 72u);
  EXPECT_EQ(offsetof(PartLayout, blBuiltinStorage), 92u);
  const PartLayout& row = grgAllOrvaPartLayout[12];
  EXPECT_EQ(row.uiVersion, 8u);
  // parts[1] is partition 2, as the array counts from 0. Its end, 4982528 + 4194304 = 9176832,
  // plus the gap of 260352 gives 9437184.
  EXPECT_EQ(row.parts[1].ullStart + row.parts[1].ullSize + row.ullDataGap, 9437184u) << "data starts at 4.5 GiB";
  // The row holds no fixed start for partition 3; the place follows from the end of partition 2
  // and the gap.
  EXPECT_EQ(row.parts[2].ullStart, UINT64_MAX);
  EXPECT_EQ(row.parts[1].ullSize, 4194304u) << "an unaligned field binds to a reference as a copy";
  const PartLayout& nine = grgAllOrvaPartLayout[13];
  EXPECT_EQ(nine.parts[1].ullStart + nine.parts[1].ullSize + nine.ullDataGap, 21241856u);
}

struct IdxCase {
  int version;
  int raid;
  bool builtin;
  // Index into grgAllOrvaPartLayout, -1 when no row fits. Inserting a row in the table shifts the
  // numbers expected here.
  int row;
  int answer;  // what PartitionLayoutVersionGet answers: the row's version, -1 without a row
};

class LayoutIndex : public Layout, public testing::WithParamInterface<IdxCase> {};

TEST_P(LayoutIndex, FindsTheFirstRowOfVersionAndFlags) {
  const IdxCase& c = GetParam();
  // The built-in storage flag is no parameter of the lookup: it is read from the model, so the
  // file must be there before the first call.
  if (c.builtin) SetModel("support_buildin_storage=\"yes\"\n");
  EXPECT_EQ(ORVAPartitionLayoutIdxGet(c.version, c.raid), c.row);
  EXPECT_EQ(PartitionLayoutVersionGet(c.version, c.raid), c.answer);
}

// Version 0 asks for the default, which is version 8 in both cases here: row 12 with RAID and row
// 15 with built-in storage. The flags must fit as well as the version: 9 exists with RAID as row
// 13, but has no row for built-in storage.
INSTANTIATE_TEST_SUITE_P(Rows, LayoutIndex,
                         testing::Values(IdxCase{0, 1, false, 12, 8}, IdxCase{8, 0, false, 6, 8},
                                         IdxCase{9, 1, false, 13, 9}, IdxCase{4, 0, false, -1, -1},
                                         IdxCase{3, 1, false, -1, -1}, IdxCase{7, 0, true, 14, 7},
                                         IdxCase{0, 0, true, 15, 8}, IdxCase{9, 0, true, -1, -1}));

TEST(LayoutParse, ReadsTheOneLineOfAPartition) {
  // The columns are device, start, end, size, type in hex and type name. The end is inclusive:
  // 2048 + 4980480 - 1 = 4982527.
  const auto part = partition::ParseSfdiskLine("/dev/sda1 2048 4982527 4980480 fd Linux raid autodetect\n");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->start, 2048u);
  EXPECT_EQ(part->size, 4980480u);
  EXPECT_EQ(part->type, 0xFDu);
  EXPECT_TRUE(partition::ParseSfdiskLine("/dev/sda2\t4982528\t9176831\t4194304\t82\tLinux swap"));
  // Each line breaks the format in one way: a heading, a missing type name, a type that is not
  // hex, a dash for the end, and no text at all.
  for (const char* bad : {"Disk /dev/sda: 16777216 sectors", "/dev/sda1 2048 4982527 4980480 fd",
                          "/dev/sda1 2048 4982527 4980480 zz Linux", "/dev/sda1 2048 - 4980480 fd Linux", ""}) {
    EXPECT_FALSE(partition::ParseSfdiskLine(bad)) << bad;
  }
}

TEST(LayoutParse, SkipsTheHeadingOfProcPartitions) {
  // Both the heading and the blank line after it must be passed over, which leaves two devices
  // from four lines.
  const auto devices = partition::ParseProcPartitions(
      "major minor  #blocks  name\n\n 259        0   8388608 nvme0n1\n 259        1    102400 nvme0n1p1\n");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].major, 259);
  EXPECT_EQ(devices[1].minor, 1);
  EXPECT_EQ(devices[1].blocks, 102400u);
  EXPECT_EQ(devices[1].name, "nvme0n1p1");
}

TEST(LayoutParse, ReadsPartitionNumbersOfEveryFamily) {
  // An empty suffix is the disk itself, hence number 0. A leading p is dropped before the digits
  // are read.
  EXPECT_EQ(partition::PartitionNumberOfSuffix(""), 0);
  EXPECT_EQ(partition::PartitionNumberOfSuffix("1"), 1);
  EXPECT_EQ(partition::PartitionNumberOfSuffix("p1"), 1) << "mmcblk0p1";
  EXPECT_EQ(partition::PartitionNumberOfSuffix("p3"), 3) << "nvme0n1p3";
  EXPECT_EQ(partition::PartitionNumberOfSuffix("12"), 12);
}

TEST(LayoutParse, AListingOfOnlyTheHeadingHasNoPartition) {
  EXPECT_TRUE(partition::ListsNoPartition("Disk /dev/sdc: 16777216 sectors\n"));
  EXPECT_FALSE(partition::ListsNoPartition("Disk /dev/sdc: 16777216 sectors\n/dev/sdc1 63 99 37 83 Linux\n"));
  // Empty output lacks even the heading, so it must not pass for a blank disk.
  EXPECT_FALSE(partition::ListsNoPartition(""));
}

TEST(LayoutParse, TellsTheTableAndExtendedEntriesOfSectorZero) {
  uint8_t sector[512] = {};
  EXPECT_EQ(partition::TableKindOfSector(sector), PARTITION_TABLE_NONE);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  // The type byte of the first entry lies at 450 and entries are 16 bytes long, so that of
  // partition 3 is at 450 + 2 * 16 = 482.
  sector[450] = 0x83;
  sector[482] = 0x05;  // partition 3
  EXPECT_EQ(partition::TableKindOfSector(sector), PARTITION_TABLE_MBR);
  EXPECT_TRUE(partition::IsExtendedInSector(sector, 3));
  EXPECT_FALSE(partition::IsExtendedInSector(sector, 1));
  // The sector has four entries, so number 5 has none to look at and the answer is no.
  EXPECT_FALSE(partition::IsExtendedInSector(sector, 5));
  // The type in the first entry decides the kind. Entry 3 still holds 0x05, yet it no longer
  // counts once the sector is taken for GPT.
  sector[450] = 0xEE;
  EXPECT_EQ(partition::TableKindOfSector(sector), PARTITION_TABLE_GPT);
  EXPECT_FALSE(partition::IsExtendedInSector(sector, 3)) << "a GPT disk has no extended partition";
}

TEST_F(Layout, KnowsAVersion8DiskWhateverTheRaidFlag) {
  disks_.Add("sda", kDiskSectors, kVersion8);
  for (const int raid : {0, 1}) {
    int version = 0;
    EXPECT_EQ(BlORVACheckPartitionLayout("sda", raid, &version), 1) << raid;
    EXPECT_EQ(version, 8);
  }
  PartLayout row{};
  int index = 0;
  // Versions alone cannot tell row 6 from row 12, since both are version 8. The partitions' type
  // 0xFD selects the RAID row.
  EXPECT_EQ(IsOrvaPartitionLayout("/dev/sda", &row, &index), 1);
  EXPECT_EQ(index, 12) << "types 0xFD";
  EXPECT_EQ(row.blRAID, 1u);
}

TEST_F(Layout, ARootBlockNamesTheVersionOfADiskThatMatchesNoRow) {
  // Partition 1 starts at 4096 rather than 2048, so the positions fit no row, although all three
  // partitions are there.
  disks_.Add("sdb", kDiskSectors, {{1, 4096, 4980480}, {2, 4984576, 4194304}, {3, 9437184, 4096}});
  EXPECT_EQ(BlORVACheckPartitionLayout("sdb", 0, nullptr), 0);
  Owned<DiskRootBlock> block(DiskRootBlockAlloc());
  // Row 13 is version 9. The block is filled from the row first and then written to the device,
  // where the next check finds it.
  ASSERT_EQ(DiskRootBlockUpdatePartition(&grgAllOrvaPartLayout[13], block.get()), 0);
  ASSERT_EQ(DiskRootBlockSet("/dev/sdb", block.get()), 0);
  for (const int raid : {0, 1}) {
    int version = 0;
    EXPECT_EQ(BlORVACheckPartitionLayout("/dev/sdb", raid, &version), 1);
    EXPECT_EQ(version, 9);
  }
  int index = 0;
  EXPECT_EQ(IsOrvaPartitionLayout("sdb", nullptr, &index), 1);
  // The disk is accepted through its root block, not through a row, so there is no index to give.
  // The row argument may be null.
  EXPECT_EQ(index, -1);
}

TEST_F(Layout, ADiskWithoutPartition2IsNotOwnLayoutEvenWithARootBlock) {
  disks_.Add("sdc", kDiskSectors, {{1, 2048, 4980480}});
  Owned<DiskRootBlock> block(DiskRootBlockAlloc());
  // The block names a valid version 8 row, so the missing partition 2 is the one reason for the
  // refusal.
  ASSERT_EQ(DiskRootBlockUpdatePartition(&grgAllOrvaPartLayout[12], block.get()), 0);
  ASSERT_EQ(DiskRootBlockSet("sdc", block.get()), 0);
  EXPECT_EQ(BlORVACheckPartitionLayout("sdc", 1, nullptr), 0);
}

TEST_F(Layout, TheSystemVersionComesFromTheDiskOfAnNvmeMember) {
  disks_.Add("nvme0n1", kDiskSectors,
             {{1, 8192, 16777216}, {2, 16785408, 4194304}, {3, 21241856, kDiskSectors - 21241856}});
  // The md driver lists the members of an array as dev-<device>. The lookup has to cut nvme0n1p1
  // back to nvme0n1, dropping the p as well as the digit.
  std::filesystem::create_directories("/sys/block/md0/md/dev-nvme0n1p1");
  int version = 0;
  EXPECT_EQ(PartitionLayoutGet(&version), 0);
  EXPECT_EQ(version, 9);
  // FakeDisks removes the folders of the disks it added; md0 is not among them and would give the
  // next test a member.
  std::filesystem::remove_all("/sys/block/md0");
}

TEST_F(Layout, AnUnknownSystemArrayMemberGivesVersion8) {
  std::filesystem::create_directories("/sys/block/md0/md/dev-sdz1");
  int version = 0;
  // No disk sdz exists, so no version can be read. The biggest mode then falls back to 8, while
  // the first mode succeeds without writing to the output.
  EXPECT_EQ(PartitionLayoutGetMax(&version, PARTITION_LAYOUT_BIGGEST), 0);
  EXPECT_EQ(version, 8);
  version = 7;
  EXPECT_EQ(PartitionLayoutGetMax(&version, PARTITION_LAYOUT_FIRST), 0);
  EXPECT_EQ(version, 7) << "the caller's value stays";
  std::filesystem::remove_all("/sys/block/md0");
  EXPECT_EQ(PartitionLayoutGetMax(nullptr, PARTITION_LAYOUT_FIRST), -1);
}

TEST_F(Layout, WithoutMd0MembersTheInstallationDisksGiveTheVersion) {
  // sda, an internal disk of version 8, carries the installation; a model without RAID counts it as it is.
  disks_.Add("sda", kDiskSectors, kVersion8);
  std::filesystem::create_directories("/etc/orva");
  ASSERT_TRUE(ReplaceFile("/etc/orva/disk_port.conf", "sda=\"internal\"\n"));
  struct Case {
    const char* member;  // under /sys/block/md0/md; nullptr for no md0
    int mode;
    int version;
  };
  const Case cases[] = {
      {nullptr, PARTITION_LAYOUT_FIRST, 8},
      {nullptr, PARTITION_LAYOUT_BIGGEST, 8},
      // md0 has a member that cannot be traced to a disk: not memberless, so the caller's value stays.
      {"dev-", PARTITION_LAYOUT_FIRST, 7},
  };
  for (const Case& c : cases) {
    if (c.member) std::filesystem::create_directories(std::string("/sys/block/md0/md/") + c.member);
    ClearSyslog();
    // 7 differs from the installed version 8, so a value left alone can be told from one that was
    // written.
    int version = 7;
    EXPECT_EQ(PartitionLayoutGetMax(&version, c.mode), 0) << c.member;
    EXPECT_EQ(version, c.version) << (c.member ? c.member : "no md0") << " mode " << c.mode;
    const bool biggest = c.mode == PARTITION_LAYOUT_BIGGEST;
    // The message belongs to the biggest mode; in first mode it must be absent, which is why the
    // log is cleared for each case.
    EXPECT_EQ(Logged("Choose biggest partition layout version 8."), biggest) << "mode " << c.mode;
    std::filesystem::remove_all("/sys/block/md0");
  }
  ::unlink("/etc/orva/disk_port.conf");
}

TEST_F(Layout, DisksOfOneVersionShareIt) {
  disks_.Add("sda", kDiskSectors, kVersion8);
  disks_.Add("sdb", kDiskSectors, kVersion8);
  disks_.Add("sdc", kDiskSectors, {{1, 63, 4980087}, {2, 4980150, 4192965}});
  // Push takes the address of the pointer. The owner keeps the pointer it was given at allocation,
  // so raw must still be equal to it after the pushes.
  Owned<OLIBCSzList> list(OLIBCSzListAlloc(4));
  OLIBCSzList* raw = list.get();
  OLIBCSzListPush(&raw, "/dev/sda");
  OLIBCSzListPush(&raw, "sdb");
  int version = 0;
  EXPECT_EQ(PartitionLayoutGetByDisk(list.get(), &version), 0);
  EXPECT_EQ(version, 8);
  // One disk of another version is enough to fail the whole list, even though the first two agree.
  OLIBCSzListPush(&raw, "sdc");
  EXPECT_EQ(PartitionLayoutGetByDisk(list.get(), &version), -1) << "version 6 beside 8";
  // An emptied list is a bad parameter, unlike the mixed list, for which no error code is checked.
  OLIBCSzListRemoveAll(list.get());
  EXPECT_EQ(PartitionLayoutGetByDisk(list.get(), &version), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(Layout, ListsTheBlockDevicesOfAnOwnLayoutDisk) {
  disks_.Add("sda", kDiskSectors, kVersion8);
  // The name sdaa begins with sda, so matching by prefix alone would count its two devices too and
  // give 6 instead of 4.
  disks_.Add("sdaa", kDiskSectors, {{1, 2048, 2048}});
  DiskPartitionsLayout layout;
  ASSERT_EQ(DiskPartitionsLayoutGet("sda", &layout), 0);
  EXPECT_EQ(layout.iLayoutKind, DISK_LAYOUT_ORVA);
  ASSERT_EQ(layout.iCount, 4) << "sdaa is another disk";
  std::vector<int> kinds, numbers;
  for (int i = 0; i < layout.iCount; ++i) {
    kinds.push_back(layout.entries[i].iKind);
    numbers.push_back(layout.entries[i].iPartNo);
  }
  // Partition 3 is the data partition because the disk has an own layout; on a disk of another
  // layout it is a normal one.
  EXPECT_THAT(kinds, ElementsAre(DISK_PART_WHOLE, DISK_PART_NORMAL, DISK_PART_NORMAL, DISK_PART_DATA));
  EXPECT_THAT(numbers, ElementsAre(0, 1, 2, 3));
  EXPECT_STREQ(layout.entries[0].szDevPath, "/dev/sda");
  EXPECT_STREQ(layout.entries[3].szPartName, "sda3");
  // Sectors of 512 bytes are halved to get KiB: 4980480 / 2 = 2490240.
  EXPECT_EQ(layout.entries[1].ullSizeKiB, 4980480u / 2);
}

TEST_F(Layout, NumbersThePartitionsOfAnNvmeDisk) {
  disks_.Add("nvme0n1", kDiskSectors, {{1, 2048, 2048}, {3, 8192, 2048}});
  DiskPartitionsLayout layout;
  ASSERT_EQ(DiskPartitionsLayoutGet("/dev/nvme0n1", &layout), 0);
  EXPECT_EQ(layout.iLayoutKind, DISK_LAYOUT_OTHER);
  ASSERT_EQ(layout.iCount, 3);
  EXPECT_EQ(layout.entries[0].iKind, DISK_PART_WHOLE);
  // The index is the place in the list, not the partition number: partition 2 is missing, so entry
  // 2 is partition 3.
  EXPECT_EQ(layout.entries[2].iPartNo, 3);
  EXPECT_EQ(layout.entries[2].iKind, DISK_PART_NORMAL) << "not a second whole disk";
  EXPECT_STREQ(layout.entries[2].szDevPath, "/dev/nvme0n1p3");
  EXPECT_EQ(DiskPartitionsLayoutGet("s", &layout), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(Layout, PathsOfProcPartitionsLeaveTheHeadingOut) {
  disks_.Add("sda", kDiskSectors, kVersion8);
  disks_.Add("sdb", kDiskSectors, {});
  OLIBCSzList* raw = nullptr;
  EXPECT_EQ(PartitionPathEnum(nullptr, &raw), 5);
  // The function fills a null pointer with a new list, which the caller must free; here the owner
  // takes it over.
  Owned<OLIBCSzList> list(raw);
  // Copying the items into strings makes the matcher compare text rather than pointers.
  EXPECT_THAT(std::vector<std::string>(list->items, list->items + list->count),
              ElementsAre("/dev/sda", "/dev/sda1", "/dev/sda2", "/dev/sda3", "/dev/sdb"));
  const PartitionPathFilter prefix{"sdb", 0};
  OLIBCSzList* only = nullptr;
  EXPECT_EQ(PartitionPathEnum(&prefix, &only), 1);
  OLIBCSzListFree(only);
}

TEST_F(Layout, KeepsOwnLayoutAndBlankDisksOnly) {
  disks_.Add("sda", kDiskSectors, kVersion8);
  // A start at 63 and type 0x83 fit no own layout, and having a partition means it is not blank,
  // so both sdb and sdb1 drop out.
  disks_.Add("sdb", kDiskSectors, {{1, 63, 1000, 0x83}});
  disks_.Add("sdc", kDiskSectors, {});
  OLIBCSzList* raw = nullptr;
  // Four devices of sda and the bare sdc make 5.
  ASSERT_EQ(PartitionOrvaLayoutEnum(nullptr, &raw), 5);
  Owned<OLIBCSzList> list(raw);
  EXPECT_THAT(std::vector<std::string>(list->items, list->items + list->count),
              ElementsAre("/dev/sda", "/dev/sda1", "/dev/sda2", "/dev/sda3", "/dev/sdc"));
  EXPECT_THAT(EntriesOf("/run/orvastorage"), testing::IsEmpty()) << "the workers' files are gone";
}

TEST_F(Layout, ReadsOnePartitionThroughSfdisk) {
  disks_.Add("sda", kDiskSectors, kVersion8);
  uint64_t start = 0;
  uint32_t type = 0;
  EXPECT_EQ(RCPartitionConfigs(2, "sda", &start, &type), 4194304u);
  EXPECT_EQ(start, 4982528u);
  EXPECT_EQ(type, 0xFDu);
  // UINT64_MAX marks failure, as the size itself is the return value. sfdisk fails for partition
  // 4, which the disk lacks; number 0 is no partition.
  EXPECT_EQ(RCPartitionConfigs(4, "/dev/sda", &start, &type), UINT64_MAX);
  EXPECT_EQ(RCPartitionConfigs(0, "sda", &start, &type), UINT64_MAX);
}

TEST_F(Layout, ReadsStartAndSizeFromSysfs) {
  disks_.Add("sda", kDiskSectors, kVersion8);
  uint64_t start = 0, size = 0;
  EXPECT_EQ(ORVAStgCorePartitionStartSizeGet("/dev/sda", 3, &start, &size), 1);
  EXPECT_EQ(start, 9437184u);
  EXPECT_EQ(size, kDiskSectors - 9437184);
  // A partition that does not exist gives 0, apart from the -1 of a read error or a bad argument.
  EXPECT_EQ(ORVAStgCorePartitionStartSizeGet("sda", 5, &start, &size), 0);
  std::ofstream("/sys/block/sda/sda1/start", std::ios::trunc) << "nonsense\n";
  EXPECT_EQ(ORVAStgCorePartitionStartSizeGet("sda", 1, &start, &size), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(ORVAStgCorePartitionStartSizeGet(nullptr, 1, &start, &size), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(Layout, ReadsTheTableKindAndExtendedPartitionsOfADevice) {
  disks_.Add("sdd", kDiskSectors, {});
  uint8_t sector[512] = {};
  sector[510] = 0x55;
  sector[511] = 0xAA;
  sector[450] = 0xFD;
  sector[482] = 0x0F;
  {
    // Opening for reading and writing keeps the length of the sparse file. The stream must close
    // at the end of the block so that the sector is in the file before it is read back.
    std::fstream device(FakeDisks::Device("sdd"), std::ios::in | std::ios::out | std::ios::binary);
    device.write(reinterpret_cast<const char*>(sector), sizeof(sector));
  }
  int kind = 0;
  EXPECT_EQ(PartitionTableTypeGet("/dev/sdd", &kind), 0);
  EXPECT_EQ(kind, PARTITION_TABLE_MBR);
  // There is no device file for sdd3: the path is split into disk and number, and the entry is
  // looked up in sector 0 of sdd.
  EXPECT_EQ(PartitionIsExtended("/dev/sdd3"), 1);
  EXPECT_EQ(PartitionIsExtended("/dev/sdd1"), 0);
  EXPECT_EQ(PartitionIsExtended("/dev/sdd5"), 0);
  EXPECT_EQ(PartitionTableTypeGet("/dev/nothing", &kind), -1);
  EXPECT_EQ(PartitionTableTypeGet(nullptr, &kind), -1);
}

TEST_F(Layout, KnowsTheSpecialUsbDevicesByProduct) {
  const std::filesystem::path usb = "/tmp/orva-usb/usb1/1-1";
  const std::filesystem::path block = usb / "1-1:1.0/host7/target7:0:0/7:0:0:0/block/sdu";
  std::filesystem::create_directories(block);
  // The ids lie in the 1-1 folder, several levels above the block folder, so the lookup must
  // follow this link and then climb.
  std::filesystem::create_directory_symlink(block, "/sys/class/block/sdu");
  // Vendor and product must both fit: 1201 gives 2 under the first vendor and -1 under the other.
  const std::pair<const char*, int> cases[] = {
      {"05ac 1300", 0}, {"05ac 1201", 2}, {"05ac 1260", 2}, {"05ac 9999", -1}, {"0781 1201", -1}};
  for (const auto& [ids, special] : cases) {
    const std::string text(ids);
    std::ofstream(usb / "idVendor", std::ios::trunc) << text.substr(0, 4) << "\n";
    std::ofstream(usb / "idProduct", std::ios::trunc) << text.substr(5) << "\n";
    EXPECT_EQ(ORVACheckSpecialDevice("/dev/sdu"), special) << ids;
  }
  EXPECT_EQ(ORVACheckSpecialDevice("sda"), -1) << "no such disk";
  // This test adds no disk to FakeDisks, so the link and the folder tree have to be removed by
  // hand.
  std::filesystem::remove("/sys/class/block/sdu");
  std::filesystem::remove_all("/tmp/orva-usb");
}

TEST(LayoutExternal, GivesTheTypeOfEachFileSystem) {
  const std::pair<int, uint16_t> types[] = {
      {ORVA_FS_VFAT, 0x0B}, {ORVA_FS_EXT3, 0x83}, {ORVA_FS_EXT4, 0x83}, {ORVA_FS_EXFAT, 0x07}};
  for (const auto& [fs, expected] : types) {
    uint16_t type = 0;
    EXPECT_EQ(ORVAPartitionExternalPartTypeGet(fs, &type), 0) << fs;
    EXPECT_EQ(type, expected) << fs;
  }
  uint16_t type = 0;
  // A known file system without a partition type and an unknown one both give -1, but with
  // different error codes.
  EXPECT_EQ(ORVAPartitionExternalPartTypeGet(ORVA_FS_BTRFS, &type), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ORVAPartitionExternalPartTypeGet(ORVA_FS_UNKNOWN, &type), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAPartitionExternalPartTypeGet(ORVA_FS_EXT4, nullptr), -1);
}

}  // namespace
}  // namespace orva::test
