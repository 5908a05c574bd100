// The system's own partition layouts on real disks, as stock sfdisk reads them back: versions 8 and 9, the primary
// data partition, logical data partitions on MBR and GPT, also while partition 1 serves the system array, which
// keeps the table from being cleaned or replaced around it; and the root block, written, read from its backup and
// removed.
#include <gtest/gtest.h>

#include <string>

#include <orva/storage/partition.h>
#include <orva/storage/partition_table.h>
#include <orva/storage/root_block.h>

#include "base/guard.h"
#include "base/owned.h"
#include "devices.h"

namespace blockdev {
namespace {

// Runs the partition and root-block calls against real disks and checks the result by other means:
// a dump of the table, raw bytes read with dd, and the state of md0. Each test finds its disk by
// serial number, wipes it with Blank, creates the system partitions of one row of kLayouts, and
// goes on from there. Every test but the GPT one works on the same disk, so they cannot run side
// by side, and each relies on its own Blank rather than on what the test before it left. Cleanup
// sits in guards, which run in reverse order of their declaration.
constexpr int kRaid = 1;
constexpr const char* kRaidType = "fd";
constexpr const char* kExtendedType = "f";
// This is kCylinder rounded up to a multiple of kExtendedAlign: 16065 / 32 is a little over 502,
// and 503 * 32 = 16096.
constexpr uint64_t kLogicalOffset = 16096;  // sectors between a logical partition and its base
constexpr uint64_t kCylinder = 16065;
constexpr uint64_t kExtendedAlign = 32;
constexpr uint64_t kLogicalSectors = 64 * kSectorsPerMiB;
constexpr uint64_t kGptTail = 2048;  // the backup table and alignment at the end of a GPT disk
// The two header places are in bytes, unlike the sector counts above. Byte 256000 is sector 500 of
// 512 bytes, ahead of partition 1 in both layouts, which begin at sectors 2048 and 8192.
constexpr uint64_t kPrimaryHeader = 256000;
constexpr uint64_t kBackupHeaderFromEnd = 512000;
constexpr const char* kRootMagic = "ORVANITE_ROOT_BLOCK";

// Expected places in sectors. There is no size3, because partition 3 takes what the disk has left
// and the tests work its size out from the disk.
struct Layout {
  int version;
  uint64_t start1, size1, start2, size2, start3;
};
// Partition 2 starts right where partition 1 ends (2048 + 4980480 = 4982528), but a gap precedes
// partition 3: in version 8 partition 2 ends at 9176832 and start3 is 9437184.
constexpr Layout kLayouts[] = {
    {8, 2048, 4980480, 4982528, 4194304, 9437184},
    {9, 8192, 16777216, 16785408, 4194304, 21241856},
};

// A disk with no table, no root block and no partition known to the kernel.
void Blank(const std::string& disk) {
  const std::string device = "/dev/" + disk;
  // Rounded down to whole MiB, so that the second dd, which starts at mib - 1, stays within the
  // disk.
  const uint64_t mib = SectorsOf(device) / kSectorsPerMiB;
  // The wipefs result is ignored, since a semicolon follows it; the two dd runs and the re-read
  // must succeed. Zeroing the first and last MiB also clears places where wipefs knows no
  // signature, such as the root block's. The re-read makes the kernel drop its old partitions and
  // fails while one of them is in use.
  ASSERT_EQ(Shell("wipefs -q -a " + device + "; dd if=/dev/zero of=" + device + " bs=1M count=1 conv=fsync && dd " +
                  "if=/dev/zero of=" + device + " bs=1M seek=" + std::to_string(mib - 1) +
                  " count=1 conv=fsync && blockdev --rereadpt " + device),
            0)
      << disk;
}

void ExpectSlice(const Table& table, int number, uint64_t start, uint64_t size, const std::string& type) {
  const auto found = table.partitions.find(number);
  // Leaves the helper before the end iterator would be dereferenced; the calling test carries on.
  ASSERT_NE(found, table.partitions.end()) << "no partition " << number;
  EXPECT_EQ(found->second.start, start) << "partition " << number;
  // A size of 0 means the size is not checked, for a partition whose exact end the caller cannot
  // tell beforehand.
  if (size) {
    EXPECT_EQ(found->second.size, size) << "partition " << number;
  }
  EXPECT_EQ(found->second.type, type) << "partition " << number;
}

int VersionOf(const std::string& disk) {
  int version = 0;
  // Any answer but 1, an error included, becomes -1, so a version is reported just when the
  // library recognised the layout.
  return BlORVACheckPartitionLayout(disk.c_str(), kRaid, &version) == 1 ? version : -1;
}

// The bytes of a device at an offset, as text.
std::string BytesAt(const std::string& device, uint64_t offset, std::size_t count) {
  // With bs=1 both skip and count are in bytes. A failed read gives short or empty text, which
  // then fails the caller's comparison.
  return Output("dd if=" + device + " bs=1 skip=" + std::to_string(offset) + " count=" + std::to_string(count) +
                " 2>/dev/null");
}

// Puts a partition into the guest's system array md0 beside its own member, and takes it out again when the guard
// goes.
auto JoinSystemArray(const std::string& partition) {
  // The checks here are EXPECT and not ASSERT, because ASSERT needs a function that returns void
  // and this one returns the guard.
  EXPECT_TRUE(AwaitNode(partition)) << partition;
  // The wait follows a semicolon, so it runs even when the add or the grow failed. It lets the
  // resync finish, without which the new member would not yet be in_sync.
  const std::string joined =
      Output("mdadm /dev/md0 --add " + partition + " 2>&1 && mdadm --grow /dev/md0 -n 2 2>&1; mdadm --wait /dev/md0");
  EXPECT_EQ(MemberStates("/dev/md0").size(), 2u) << joined;
  // The name is captured by value because the guard outlives this call.
  return orva::Guard([partition] {
    // The order matters: mdadm does not remove an active member, so it is failed first, and the
    // superblock is erased once the partition has left the array. Going down to one device needs
    // --force.
    EXPECT_EQ(Shell("mdadm /dev/md0 --fail " + partition + " --remove " + partition +
                    " && mdadm --grow /dev/md0 -n 1 --force && mdadm --zero-superblock " + partition),
              0);
  });
}

void ExpectSystemArrayIntact(const std::string& partition) {
  const auto states = MemberStates("/dev/md0");
  // Drops "/dev/", so "/dev/sdb1" is looked up as "sdb1".
  const std::string name = partition.substr(5);
  ASSERT_TRUE(states.contains(name)) << partition << " left md0";
  EXPECT_EQ(states.at(name), "in_sync");
  // The array must still be made for two devices; had it been shrunk, one member could look
  // healthy by itself.
  EXPECT_EQ(Detail("/dev/md0")["MD_DEVICES"], "2");
  EXPECT_EQ(Shell("mdadm --detail /dev/md0 | grep -q 'State : clean'"), 0);
}

TEST(Partitions, LayoutsOfBothVersionsAtTheirSectors) {
  const std::string disk = DiskBySerial(kLayoutDisk);
  const uint64_t sectors = SectorsOf("/dev/" + disk);
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE("version " + std::to_string(layout.version));
    Blank(disk);
    // A copy, because the call takes a pointer to a non-const int and the layout is constant.
    int version = layout.version;
    ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_SYSTEM, &version), 0);
    Table table = Dump(disk);
    EXPECT_EQ(table.label, "dos");
    ExpectSlice(table, 1, layout.start1, layout.size1, kRaidType);
    ExpectSlice(table, 2, layout.start2, layout.size2, kRaidType);
    EXPECT_FALSE(table.partitions.contains(3));
    EXPECT_EQ(VersionOf(disk), layout.version);

    ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_DATA, &version), 0);
    table = Dump(disk);
    ExpectSlice(table, 1, layout.start1, layout.size1, kRaidType);
    ExpectSlice(table, 2, layout.start2, layout.size2, kRaidType);
    // On MBR partition 3 ends exactly with the disk, so its size is the disk's sectors less
    // start3.
    ExpectSlice(table, 3, layout.start3, sectors - layout.start3, kRaidType);
    EXPECT_EQ(VersionOf(disk), layout.version);
  }
  Blank(disk);
  EXPECT_EQ(VersionOf(disk), -1) << "a blank disk has no own layout";
}

TEST(Partitions, DataAndLogicalPartitionsWhilePartitionOneServesTheSystemArray) {
  const std::string disk = DiskBySerial(kLayoutDisk);
  const uint64_t sectors = SectorsOf("/dev/" + disk);
  const Layout& layout = kLayouts[0];
  Blank(disk);
  int version = layout.version;
  ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_SYSTEM, &version), 0);
  // Declared before the array guard on purpose: guards go in reverse, so partition 1 leaves md0
  // first. The other way round, the re-read in Blank would find the partition busy and fail.
  orva::Guard blank([&] { Blank(disk); });
  const std::string system = PartitionOf(disk, 1);
  const auto leave = JoinSystemArray(system);

  // The primary data partition, then logical ones in its place: partition 1 stays in md0 all along.
  ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_DATA, nullptr), 0);
  ExpectSlice(Dump(disk), 3, layout.start3, sectors - layout.start3, kRaidType);
  ExpectSystemArrayIntact(system);

  // Number 5 is the first logical partition on MBR, as 1 to 4 are the primary slots. The type 0xFD
  // is what the dump shows as "fd".
  ASSERT_EQ(PartitionLogicalCreate(DevOf(disk).c_str(), nullptr, 5, kLogicalSectors, 0xFD), 0);
  ASSERT_EQ(PartitionLogicalCreate(DevOf(disk).c_str(), nullptr, 6, kLogicalSectors, 0xFD), 0);
  // Also the reference for the refused calls further down, which must leave the table equal to
  // this one.
  const Table table = Dump(disk);
  EXPECT_EQ(table.label, "dos");
  const uint64_t room = sectors - layout.start3;
  // The room is cut to whole cylinders and then to a multiple of 32. With a room of 100000
  // sectors, 3610 are over, leaving 96390, and 96390 / 32 * 32 gives 96384.
  const uint64_t extended = (room - room % kCylinder) / kExtendedAlign * kExtendedAlign;
  ExpectSlice(table, 1, layout.start1, layout.size1, kRaidType);
  ExpectSlice(table, 2, layout.start2, layout.size2, kRaidType);
  ExpectSlice(table, 3, layout.start3, extended, kExtendedType);
  const uint64_t start5 = layout.start3 + kLogicalOffset;
  ExpectSlice(table, 5, start5, kLogicalSectors, kRaidType);
  // Each logical partition has its own offset in front. With 2048 sectors to a MiB, partition 5
  // starts at 9437184 + 16096 = 9453280 and partition 6 at 9453280 + 131072 + 16096 = 9600448.
  ExpectSlice(table, 6, start5 + kLogicalSectors + kLogicalOffset, kLogicalSectors, kRaidType);
  ExpectSystemArrayIntact(system);
  EXPECT_EQ(VersionOf(disk), layout.version);

  // What would touch partition 1 is refused as a whole, the table left as it was; the data partitions go alone.
  struct Refused {
    const char* call;
    int (*run)(const char* disk);
  };
  // Lambdas without captures turn into plain function pointers, which lets calls with different
  // parameters share one table.
  const Refused refused[] = {
      {"PartitionClean system", [](const char* d) { return PartitionClean(d, PARTITION_CLEAN_SYSTEM); }},
      {"PartitionClean all", [](const char* d) { return PartitionClean(d, PARTITION_CLEAN_ALL); }},
      {"PartitionAddTable", [](const char* d) { return PartitionAddTable(d); }},
  };
  for (const auto& call : refused) {
    SCOPED_TRACE(call.call);
    EXPECT_EQ(call.run(DevOf(disk).c_str()), -1);
    EXPECT_EQ(Dump(disk), table);
    ExpectSystemArrayIntact(system);
  }
  ASSERT_EQ(PartitionClean(DevOf(disk).c_str(), PARTITION_CLEAN_DATA), 0);
  const Table cleaned = Dump(disk);
  EXPECT_EQ(cleaned.label, "dos");
  EXPECT_EQ(cleaned.partitions.size(), 2u) << "partitions 3 and up are gone";
  ExpectSlice(cleaned, 1, layout.start1, layout.size1, kRaidType);
  ExpectSlice(cleaned, 2, layout.start2, layout.size2, kRaidType);
  // The dump shows the table on the disk; this checks that the kernel has dropped the device nodes
  // as well, the extended partition's included.
  for (int number : {3, 5, 6}) EXPECT_TRUE(AwaitGone(PartitionOf(disk, number))) << number;
  ExpectSystemArrayIntact(system);
}

TEST(Partitions, AFourTiBDiskGetsGptWithTheSameSectors) {
  const std::string disk = DiskBySerial(kHugeDisk);
  const uint64_t sectors = SectorsOf("/dev/" + disk);
  // MBR stores starts and sizes in 32 bits, so a smaller disk could still get a dos table and the
  // test would prove nothing about GPT.
  ASSERT_GT(sectors, 1ULL << 32) << "the disk must lie beyond the reach of MBR";
  const Layout& layout = kLayouts[0];
  Blank(disk);
  orva::Guard blank([&] { Blank(disk); });
  int version = layout.version;
  ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_SYSTEM, &version), 0);
  ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_DATA, &version), 0);
  Table table = Dump(disk);
  EXPECT_EQ(table.label, "gpt");
  ExpectSlice(table, 1, layout.start1, layout.size1, "A19D880F-05FC-4D3B-A006-743F0F84911E");
  ExpectSlice(table, 2, layout.start2, layout.size2, "A19D880F-05FC-4D3B-A006-743F0F84911E");
  // Size 0 skips the exact check, because the backup table needs room after the partition; the end
  // is held between two bounds below.
  ExpectSlice(table, 3, layout.start3, 0, "A19D880F-05FC-4D3B-A006-743F0F84911E");
  const uint64_t end3 = table.partitions[3].start + table.partitions[3].size;
  EXPECT_LE(end3, sectors);
  EXPECT_GE(end3, sectors - kGptTail) << "partition 3 reaches the end of the disk";
  EXPECT_EQ(VersionOf(disk), layout.version);

  // On GPT the logical partitions follow partition 2 and the layout's gap, with no extended partition.
  ASSERT_EQ(PartitionLogicalCreate(DevOf(disk).c_str(), &version, 5, kLogicalSectors, 0xFD), 0);
  ASSERT_EQ(PartitionLogicalCreate(DevOf(disk).c_str(), &version, 6, kLogicalSectors, 0xFD), 0);
  table = Dump(disk);
  EXPECT_EQ(table.label, "gpt");
  EXPECT_FALSE(table.partitions.contains(3));
  const uint64_t start5 = layout.start3 + kLogicalOffset;
  // Asserted before the lookups, since operator[] on a map would quietly insert an empty entry for
  // a missing number.
  ASSERT_TRUE(table.partitions.contains(5));
  EXPECT_EQ(table.partitions[5].start, start5);
  EXPECT_EQ(table.partitions[5].size, kLogicalSectors);
  ASSERT_TRUE(table.partitions.contains(6));
  EXPECT_EQ(table.partitions[6].start, start5 + kLogicalSectors + kLogicalOffset);
  EXPECT_EQ(table.partitions[6].size, kLogicalSectors);
  EXPECT_EQ(VersionOf(disk), layout.version);
}

TEST(RootBlock, WrittenReadFromItsBackupAndRemoved) {
  const std::string disk = DiskBySerial(kLayoutDisk);
  const std::string device = "/dev/" + disk;
  const uint64_t bytes = SectorsOf(device) * kSectorSize;
  Blank(disk);
  orva::Guard blank([&] { Blank(disk); });
  // Partitions 1 and 2 only: the disk's end stays free for the backup copy.
  int version = kLayouts[0].version;
  ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_SYSTEM, &version), 0);
  const int row = ORVAPartitionLayoutIdxGet(version, kRaid);
  // The row indexes the layout array below, so a negative answer must stop the test here.
  ASSERT_GE(row, 0);

  orva::Owned<DiskRootBlock> block(DiskRootBlockAlloc());
  ASSERT_TRUE(block);
  ASSERT_EQ(DiskRootBlockUpdatePartition(&grgAllOrvaPartLayout[row], block.get()), 0);
  ASSERT_EQ(DiskRootBlockSet(DevOf(disk).c_str(), block.get()), 0);
  EXPECT_EQ(BytesAt(device, kPrimaryHeader, 19), kRootMagic);
  EXPECT_EQ(BytesAt(device, bytes - kBackupHeaderFromEnd, 19), kRootMagic);

  // The expected answers: 1 when the primary copy is read, 2 when the backup had to stand in for
  // it, 0 when there is no block.
  struct Read {
    const char* when;
    int answer;
  };
  auto expectRead = [&](const Read& read) {
    SCOPED_TRACE(read.when);
    orva::Owned<DiskRootBlock> got;
    ASSERT_EQ(DiskRootBlockGet(DevOf(disk).c_str(), orva::Out(got)), read.answer);
    // A block object is handed out even with the answer 0; it then has no layout or one of version
    // 0.
    ASSERT_TRUE(got);
    if (read.answer == 0) {
      EXPECT_TRUE(!got->pLayout || got->pLayout->uiVersion == 0);
      return;
    }
    ASSERT_TRUE(got->pLayout);
    // Copied out of the packed record before they are compared.
    const PartLayout layout = *got->pLayout;
    // The braces make a temporary of each field. EXPECT_EQ takes its arguments by reference, and a
    // reference cannot bind to a packed field.
    EXPECT_EQ(uint32_t{layout.uiVersion}, static_cast<uint32_t>(version));
    EXPECT_EQ(uint32_t{layout.blRAID}, 1u);
    EXPECT_EQ(uint64_t{layout.parts[0].ullStart}, kLayouts[0].start1);
    EXPECT_EQ(uint64_t{layout.parts[1].ullSize}, kLayouts[0].size2);
  };
  expectRead({"both copies", 1});
  // Through a partition path the disk's block is read too.
  orva::Owned<DiskRootBlock> viaPartition;
  EXPECT_EQ(DiskRootBlockGet(PartitionOf(disk, 1).c_str(), orva::Out(viaPartition)), 1);

  // Zeroes one sector, number 256000 / 512 = 500, and flushes it, leaving the backup as the one
  // readable copy.
  ASSERT_EQ(Shell("dd if=/dev/zero of=" + device + " bs=512 seek=" + std::to_string(kPrimaryHeader / kSectorSize) +
                  " count=1 conv=notrunc,fsync"),
            0);
  expectRead({"the primary header damaged", 2});

  ASSERT_EQ(DiskRootBlockRemove(DevOf(disk).c_str()), 0);
  expectRead({"removed", 0});
  // Removal must clear the backup even though the primary was already damaged, or the next read
  // would bring the block back. The string is built with a count because a literal would end at
  // its first NUL.
  EXPECT_EQ(BytesAt(device, bytes - kBackupHeaderFromEnd, 19), std::string(19, '\0'));
}

TEST(RootBlock, AWholeDiskLayoutLeavesNoRoomForTheBackup) {
  const std::string disk = DiskBySerial(kLayoutDisk);
  const std::string device = "/dev/" + disk;
  const uint64_t bytes = SectorsOf(device) * kSectorSize;
  Blank(disk);
  orva::Guard blank([&] { Blank(disk); });
  int version = kLayouts[0].version;
  ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_SYSTEM, &version), 0);
  ASSERT_EQ(PartitionCreate(DevOf(disk).c_str(), PARTITION_CREATE_DATA, &version), 0);
  orva::Owned<DiskRootBlock> block(DiskRootBlockAlloc());
  ASSERT_EQ(DiskRootBlockUpdatePartition(&grgAllOrvaPartLayout[ORVAPartitionLayoutIdxGet(version, kRaid)], block.get()),
            0);
  ASSERT_EQ(DiskRootBlockSet(DevOf(disk).c_str(), block.get()), 0);
  EXPECT_EQ(BytesAt(device, kPrimaryHeader, 19), kRootMagic);
  // Partition 3 runs to the last sector, so a backup written here would overwrite its data. The
  // set above still answers 0 with the primary alone.
  EXPECT_NE(BytesAt(device, bytes - kBackupHeaderFromEnd, 19), kRootMagic) << "partition 3 holds that place";
  orva::Owned<DiskRootBlock> got;
  // The answer is 1 although there is no backup; a missing second copy is not reported as long as
  // the primary reads well.
  EXPECT_EQ(DiskRootBlockGet(DevOf(disk).c_str(), orva::Out(got)), 1);
  // A caller that gives the disk a foreign layout removes the block first, or the disk still reads as own layout.
  ASSERT_EQ(DiskRootBlockRemove(DevOf(disk).c_str()), 0);
  ASSERT_EQ(PartitionClean(DevOf(disk).c_str(), 3), 0);
  // Both the root block and the table have to be gone before the disk stops counting as one with
  // its own layout.
  EXPECT_EQ(VersionOf(disk), -1);
}

}  // namespace
}  // namespace blockdev
