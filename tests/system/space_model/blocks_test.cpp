// The space block on real disks: where partition 1 puts it, its refusal to meet a partition, and its removal, which
// zeroes only up to the lowest start of any partition.
#include <gtest/gtest.h>

#include <string>

#include <orva/storage/space_block.h>

#include "base/owned.h"
#include "base/text.h"
#include "system/block_devices/devices.h"

namespace spacemodel {
namespace {

using blockdev::Checksum;
using blockdev::Output;
using blockdev::Shell;

constexpr const char* kPlacementDisk = "DISK0";
constexpr const char* kRemovalDisk = "DISK1";
constexpr uint64_t kBlockSector = SPACE_BLOCK_OFFSET_HIGH / blockdev::kSectorSize;

// A fresh table with these partitions ("start=..., size=..." lines), all earlier bytes of the disk zeroed.
std::string Partitioned(const char* serial, const std::string& partitions) {
  const std::string disk = blockdev::DiskBySerial(serial);
  EXPECT_NE(disk, "") << serial;
  EXPECT_EQ(Shell("dd if=/dev/zero of=/dev/" + disk + " bs=1M count=4 oflag=direct conv=fsync"), 0);
  EXPECT_EQ(Shell("printf 'label: dos\\n" + partitions + "' | sfdisk -q --no-reread /dev/" + disk +
                  " && blockdev --rereadpt /dev/" + disk),
            0)
      << partitions;
  EXPECT_TRUE(blockdev::AwaitNode(blockdev::PartitionOf(disk, 1)));
  return disk;
}

orva::Owned<SpaceBlock> VolumeBlock(const char* reference) {
  orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  const auto disks = blockdev::ListOf({});
  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_NEW;
  input.spaceType = SPACE_TYPE_VOLUME;
  orva::CopyText(input.szReference, reference);
  input.pslDisks = disks.get();
  input.raidGroupLimit = 12;
  EXPECT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
  return block;
}

// The sha256 of sectors [first, first + count) of a device.
std::string SectorsSum(const std::string& device, uint64_t first, uint64_t count) {
  const std::string sum = Output("dd if=" + device + " bs=512 skip=" + std::to_string(first) +
                                 " count=" + std::to_string(count) + " iflag=direct 2>/dev/null | sha256sum");
  return sum.substr(0, sum.find(' '));
}

void FillSectors(const std::string& device, uint64_t first, uint64_t count) {
  ASSERT_EQ(Shell("dd if=/dev/urandom of=" + device + " bs=512 seek=" + std::to_string(first) +
                  " count=" + std::to_string(count) + " oflag=direct conv=fsync,notrunc"),
            0);
}

struct Placement {
  uint64_t start;   // partition 1's first sector
  int answer;       // of ORVASpaceDiskBlockSet
  uint64_t readAt;  // the offset the block is found at, 0 when none is written
};

class Blocks : public testing::TestWithParam<Placement> {};

TEST_P(Blocks, PartitionOnePlacesTheBlockAndNoPartitionIsEverWritten) {
  const Placement& want = GetParam();
  const std::string disk = Partitioned(kPlacementDisk, "start=" + std::to_string(want.start) + ", size=204800\\n");
  const std::string device = blockdev::DevOf(disk);
  const std::string partition = blockdev::PartitionOf(disk, 1);
  const std::string data = blockdev::FillRandom(partition, 1);
  const std::string table = SectorsSum(device, 0, 1);

  const auto block = VolumeBlock("/volume7");
  EXPECT_EQ(ORVASpaceDiskBlockSet(blockdev::ListOf({device}).get(), block.get()), want.answer);
  EXPECT_EQ(Checksum(partition, 1), data);
  EXPECT_EQ(SectorsSum(device, 0, 1), table);

  const orva::Owned<SpaceBlock> read(ORVASpaceBlockAlloc());
  for (const uint64_t offset : {SPACE_BLOCK_OFFSET_LOW, SPACE_BLOCK_OFFSET_HIGH}) {
    if (offset / blockdev::kSectorSize >= want.start) continue;  // inside partition 1: the random data
    EXPECT_EQ(OLIBSpaceDiskBlockGetByOffset(device.c_str(), offset, read.get()), offset == want.readAt ? 1 : 0)
        << offset;
  }
  if (want.readAt) {
    ASSERT_EQ(ORVASpaceDiskBlockGet(device.c_str(), read.get()), 1);
    EXPECT_STREQ(read->szReference, "/volume7");
  }
}

INSTANTIATE_TEST_SUITE_P(PartitionOne, Blocks,
                         testing::Values(Placement{40, -1, 0}, Placement{63, 0, SPACE_BLOCK_OFFSET_LOW},
                                         Placement{2048, 0, SPACE_BLOCK_OFFSET_HIGH}));

TEST(BlockRemoval, ZeroesOnlyUpToTheLowestPartitionStart) {
  // Partition 2 lies before partition 1, a little above the block.
  constexpr uint64_t kLowStart = 1100;
  const std::string disk = Partitioned(kRemovalDisk, "start=2048, size=204800\\nstart=1100, size=900\\n");
  const std::string device = blockdev::DevOf(disk);
  ASSERT_TRUE(blockdev::AwaitNode(blockdev::PartitionOf(disk, 2)));
  const auto block = VolumeBlock("/volume8");
  ASSERT_EQ(ORVASpaceDiskBlockSet(blockdev::ListOf({device}).get(), block.get()), 0);
  ASSERT_EQ(ORVASpaceDiskBlockExist(device.c_str()), 1);

  // Bytes behind the block but before any partition are the removal's to zero; the partitions and the gap between
  // them are not.
  ASSERT_NO_FATAL_FAILURE(FillSectors(device, kBlockSector + 16, kLowStart - kBlockSector - 16));
  ASSERT_NO_FATAL_FAILURE(FillSectors(device, kLowStart, 900));
  ASSERT_NO_FATAL_FAILURE(FillSectors(device, 2000, 48));
  const std::string kept = SectorsSum(device, kLowStart, 2048 - kLowStart);
  const std::string first = blockdev::FillRandom(blockdev::PartitionOf(disk, 1), 1);

  ASSERT_EQ(ORVASpaceDiskBlockRemove(blockdev::ListOf({device}).get()), 0);
  EXPECT_EQ(ORVASpaceDiskBlockExist(device.c_str()), 0);
  EXPECT_EQ(
      SectorsSum(device, kBlockSector, kLowStart - kBlockSector),
      Output("head -c " + std::to_string((kLowStart - kBlockSector) * 512) + " /dev/zero | sha256sum").substr(0, 64));
  EXPECT_EQ(SectorsSum(device, kLowStart, 2048 - kLowStart), kept);
  EXPECT_EQ(Checksum(blockdev::PartitionOf(disk, 1), 1), first);
}

}  // namespace
}  // namespace spacemodel
