/*
 * Checks the root block in two layers: the codec on bytes in memory, and the disk calls on fake
 * disks. The codec tests pin exact bytes and the rule for which offsets are free. The disk tests
 * go through the public calls, then look at the device file directly with BytesAt, or change it
 * with PutBytes before reading again. The partition list given to a fake disk decides which copies
 * can be written. A pointer handed to DiskRootBlockGet has to be null beforehand, and the block it
 * returns is the test's to free.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/partition.h>
#include <orva/storage/root_block.h>

#include "base/owned.h"
#include "root_block/codec.h"
#include "unit/partition/layout_test_disks.h"

namespace orva::test {
namespace {

namespace rb = root_block;

constexpr uint64_t kDiskSectors = 8ULL << 21;  // 8 GiB
constexpr uint64_t kDiskBytes = kDiskSectors * 512;
// Both backup places count back from the end of the disk, so they move with its size, while the
// primary's places are fixed.
constexpr uint64_t kBackupHeader = kDiskBytes - rb::kBackupHeaderFromEnd;
constexpr uint64_t kBackupData = kDiskBytes - rb::kBackupDataFromEnd;
const PartLayout& kRow8 = grgAllOrvaPartLayout[12];
// Version 8 with the data partition to the end of the disk, and one that stops short of the backup.
const std::vector<FakePartition> kToTheEnd = {
    {1, 2048, 4980480}, {2, 4982528, 4194304}, {3, 9437184, kDiskSectors - 9437184}};
// Partition 3 ends at sector 9437184 + 4096 = 9441280 of 16777216, which leaves the tail of the
// disk to the backup.
const std::vector<FakePartition> kShortOfTheEnd = {{1, 2048, 4980480}, {2, 4982528, 4194304}, {3, 9437184, 4096}};

// The vector starts zeroed, so bytes the file does not have read as 0; ask only for ranges inside
// the device.
std::vector<uint8_t> BytesAt(const std::string& path, uint64_t offset, std::size_t size) {
  std::vector<uint8_t> bytes(size);
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return bytes;
}

void PutBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  // Opening with in as well as out keeps the rest of the image, where out alone would truncate it.
  // This mode does not create a file, so the disk has to be added first.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool AllZero(const std::vector<uint8_t>& bytes) {
  for (const uint8_t byte : bytes) {
    if (byte) return false;
  }
  return true;
}

Owned<DiskRootBlock> BlockOf(const PartLayout& row) {
  Owned<DiskRootBlock> block(DiskRootBlockAlloc());
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which does not compile
  // in a function that returns one.
  EXPECT_EQ(DiskRootBlockUpdatePartition(&row, block.get()), 0);
  return block;
}

TEST(RootBlockCodec, StoresTheHeaderBigEndian) {
  const auto bytes = rb::EncodeHeader(rb::NewHeader(rb::kPrimaryData));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "ORVANITE_ROOT_BLOCK");
  // The magic has 19 characters, so index 19 holds the NUL that also ends the string built above.
  EXPECT_EQ(bytes[19], 0);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.begin() + 68), (std::vector<uint8_t>{0, 0, 0, 2}));
  // 0x40000 is 262144, the byte offset of the primary data, which is sector 512.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 68, bytes.end()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 4, 0, 0}));
  const RootBlockHeader back = rb::DecodeHeader(bytes.data());
  EXPECT_TRUE(rb::IsValidHeader(back));
  EXPECT_EQ(back.ullDataOffset, rb::kPrimaryData);
}

TEST(RootBlockCodec, ValidHeadersHaveMagicVersionAndAnOffsetBeyond256000) {
  // The bound is exclusive, and the offset need not lie on a sector boundary: 256001 is accepted.
  RootBlockHeader header = rb::NewHeader(256000);
  EXPECT_FALSE(rb::IsValidHeader(header)) << "exactly 256000";
  header.ullDataOffset = 256001;
  EXPECT_TRUE(rb::IsValidHeader(header));
  header.uiVersion = 0;
  EXPECT_FALSE(rb::IsValidHeader(header));
  header = rb::NewHeader(rb::kPrimaryData);
  header.szMagic[3] = 'X';
  EXPECT_FALSE(rb::IsValidHeader(header));
}

TEST(RootBlockCodec, StoresTheLayoutFieldByFieldBigEndian) {
  const auto bytes = rb::EncodeLayout(&kRow8);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), (std::vector<uint8_t>{0, 0, 0, 8, 0, 0, 0, 1}));
  // Partition 1 starts at byte 32: start 2048, size 4980480 (0x4BFF00), type 0xFD.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 52),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x4B, 0xFF, 0, 0, 0, 0, 0xFD}));
  EXPECT_EQ(bytes[72], 0xFF) << "partition 3 runs to the end";
  auto raw = bytes;
  raw[7] = 5;  // a RAID flag of 5 reads as 1
  const PartLayout back = rb::DecodeLayout(raw.data());
  // memcmp compares the whole struct, padding included, so decoding has to reproduce the unused
  // bytes of the row too.
  EXPECT_EQ(std::memcmp(&back, &kRow8, sizeof(PartLayout)), 0);
  const auto none = rb::EncodeLayout(nullptr);
  EXPECT_TRUE(AllZero(std::vector<uint8_t>(none.begin(), none.end())));
}

struct FreeCase {
  // Becomes the last part of the gtest name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  uint64_t offset;
  std::vector<rb::Span> partitions;
  bool free;
};

class RootBlockOffsets : public testing::TestWithParam<FreeCase> {};

TEST_P(RootBlockOffsets, AreFreeOutsideThePartitions) {
  // The offset is rounded down to its sector, and a partition starting after it must start at
  // least 500 sectors later. From 1549 to 2048 is 499, which is refused; 1548 * 512 + 511 is still
  // sector 1548 and passes with exactly 500. A partition that ends before the offset does not
  // matter.
  EXPECT_EQ(rb::IsOffsetFree(GetParam().offset, GetParam().partitions), GetParam().free);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootBlockOffsets,
    testing::Values(FreeCase{"Version8", rb::kPrimaryData, {{2048, 4980480}, {4982528, 4194304}}, true},
                    FreeCase{"Version7", rb::kPrimaryData, {{256, 4980480}, {4980736, 4194304}}, false},
                    FreeCase{"JustTooClose", 1549 * 512, {{2048, 100}}, false},
                    FreeCase{"Room500", 1548 * 512 + 511, {{2048, 100}}, true},
                    FreeCase{"PastTheEnd", 3000 * 512, {{2048, 100}}, true},
                    FreeCase{"InsideTheData", 3000 * 512, {{2048, 100}, {2148, 2000}}, false},
                    FreeCase{"NoPartition", rb::kPrimaryData, {}, true},
                    FreeCase{"EmptyOnesDoNotCount", rb::kPrimaryData, {{0, 0}, {2048, 100}}, true}),
    [](const auto& testCase) { return testCase.param.name; });

class RootBlock : public testing::Test {
 protected:
  FakeDisks disks_;
};

TEST_F(RootBlock, WritesBothCopiesAndReadsThePrimary) {
  disks_.Add("sdb", kDiskSectors, kShortOfTheEnd);
  const std::string device = FakeDisks::Device("sdb");
  // Junk goes where the extra word belongs, so the zeros read below prove that the call wrote
  // them.
  PutBytes(device, rb::kPrimaryData + rb::kBodyBytes, {0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(DiskRootBlockSet("/dev/sdb2", BlockOf(kRow8).get()), 0) << "a partition names its disk";
  EXPECT_EQ(BytesAt(device, rb::kPrimaryData + rb::kBodyBytes, 4), (std::vector<uint8_t>{0, 0, 0, 0}))
      << "no extra word is stored as 0";
  // Compares the characters of the magic only, not the version or the data offset behind them.
  EXPECT_EQ(BytesAt(device, kBackupHeader, 19), BytesAt(device, rb::kPrimaryHeader, 19));

  DiskRootBlock* raw = nullptr;
  ASSERT_EQ(DiskRootBlockGet("sdb", &raw), ROOT_BLOCK_PRIMARY);
  Owned<DiskRootBlock> block(raw);
  ASSERT_TRUE(block->pLayout);
  EXPECT_EQ(std::memcmp(block->pLayout, &kRow8, sizeof(PartLayout)), 0);
  ASSERT_TRUE(block->puiExtra);
  EXPECT_EQ(*block->puiExtra, 0u);

  PutBytes(device, rb::kPrimaryHeader, {'X'});
  // Cleared because a non-null pointer is refused; the earlier block still belongs to the owner
  // until the reset below.
  raw = nullptr;
  EXPECT_EQ(DiskRootBlockGet("/dev/sdb", &raw), ROOT_BLOCK_BACKUP);
  block.reset(raw);
  ASSERT_TRUE(block->pLayout);
  EXPECT_EQ(block->pLayout->uiVersion, 8u);
}

TEST_F(RootBlock, APartitionToTheEndLeavesOnlyThePrimary) {
  disks_.Add("sdc", kDiskSectors, kToTheEnd);
  EXPECT_EQ(IsBackupOffsetAvailable("sdc"), 0);
  // Success although the backup is skipped: only the primary is required.
  ASSERT_EQ(DiskRootBlockSet("sdc", BlockOf(kRow8).get()), 0);
  EXPECT_TRUE(AllZero(BytesAt(FakeDisks::Device("sdc"), kBackupHeader, rb::kHeaderBytes)));
  EXPECT_TRUE(AllZero(BytesAt(FakeDisks::Device("sdc"), kBackupData, rb::kBodyBytes)));
  DiskRootBlock* raw = nullptr;
  EXPECT_EQ(DiskRootBlockGet("sdc", &raw), ROOT_BLOCK_PRIMARY);
  DiskRootBlockFree(raw);
}

TEST_F(RootBlock, IsNeverWrittenInsideAPartitionOfThatDisk) {
  // Version 7: partition 1 starts at sector 256, over the primary's place. The disk is of no container at all.
  disks_.Add("sdd", kDiskSectors, {{1, 256, 4980480}, {2, 4980736, 4194304}, {3, 9437184, 4096}});
  EXPECT_EQ(IsDiskOffsetAvailable("/dev/sdd", rb::kPrimaryData), 0);
  // A taken primary place fails the whole call, unlike a taken backup place.
  EXPECT_EQ(DiskRootBlockSet("sdd", BlockOf(grgAllOrvaPartLayout[11]).get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_TRUE(AllZero(
      BytesAt(FakeDisks::Device("sdd"), rb::kPrimaryHeader, rb::kPrimaryData - rb::kPrimaryHeader + rb::kBodyBytes)));
  DiskRootBlock* raw = nullptr;
  // Finding no block is not an error: the result is 0 with an allocated, empty block that still
  // has to be freed.
  EXPECT_EQ(DiskRootBlockGet("sdd", &raw), 0);
  ASSERT_TRUE(raw);
  EXPECT_FALSE(raw->pLayout);
  DiskRootBlockFree(raw);
}

TEST_F(RootBlock, JudgesOnlyThePartitionsOfExactlyThatDisk) {
  disks_.Add("sda", kDiskSectors, kShortOfTheEnd);
  disks_.Add("sdaa", kDiskSectors, {{1, 256, 4980480}});
  EXPECT_EQ(IsDiskOffsetAvailable("sda", rb::kPrimaryData), 1) << "sdaa1 is not a partition of sda";
  EXPECT_EQ(IsDiskOffsetAvailable("sdaa", rb::kPrimaryData), 0);
  EXPECT_EQ(IsDiskOffsetAvailable("sda", 9437184ULL * 512), 0) << "inside partition 3";
}

TEST_F(RootBlock, RemovingLeavesZerosAndNoBlock) {
  disks_.Add("sdb", kDiskSectors, kShortOfTheEnd);
  ASSERT_EQ(DiskRootBlockSet("sdb", BlockOf(kRow8).get()), 0);
  ASSERT_EQ(DiskRootBlockRemove("sdb"), 0);
  const std::string device = FakeDisks::Device("sdb");
  EXPECT_TRUE(AllZero(BytesAt(device, rb::kPrimaryHeader, rb::kHeaderBytes)));
  // The range includes the extra word behind the body, which removal has to clear as well.
  EXPECT_TRUE(AllZero(BytesAt(device, rb::kPrimaryData, rb::kBodyBytes + rb::kExtraBytes)));
  EXPECT_TRUE(AllZero(BytesAt(device, kBackupHeader, rb::kHeaderBytes)));
  DiskRootBlock* raw = nullptr;
  EXPECT_EQ(DiskRootBlockGet("sdb", &raw), 0);
  DiskRootBlockFree(raw);
}

TEST_F(RootBlock, ReadsWhatTheHeaderSays) {
  disks_.Add("sdb", kDiskSectors, kShortOfTheEnd);
  const std::string device = FakeDisks::Device("sdb");
  // Above the 256000 limit and in sector 585, well clear of partition 1 at 2048, but not where the
  // writer puts its data.
  constexpr uint64_t kElsewhere = 300000;
  const auto body = rb::EncodeLayout(&kRow8);
  PutBytes(device, kElsewhere, std::vector<uint8_t>(body.begin(), body.end()));
  PutBytes(device, kElsewhere + rb::kBodyBytes, {0, 0, 0x12, 0x34});
  const struct {
    uint32_t version;
    bool extra;
  } cases[] = {{7, true}, {2, true}, {1, false}};
  // The body and the extra word stay on disk for all three rounds and only the header changes.
  // Version 1 therefore shows that the version decides whether the word is read, not its content.
  for (const auto& c : cases) {
    RootBlockHeader header = rb::NewHeader(kElsewhere);
    header.uiVersion = c.version;
    ASSERT_EQ(WriteRootBlockHeader("sdb", ROOT_BLOCK_PRIMARY, &header), 0);
    RootBlockHeader back{};
    ASSERT_EQ(ReadRootBlockHeader("sdb", ROOT_BLOCK_PRIMARY, &back), 0);
    EXPECT_EQ(back.uiVersion, c.version);
    DiskRootBlock* raw = nullptr;
    ASSERT_EQ(DiskRootBlockGet("sdb", &raw), ROOT_BLOCK_PRIMARY) << c.version;
    Owned<DiskRootBlock> block(raw);
    ASSERT_TRUE(block->pLayout);
    EXPECT_EQ(block->pLayout->uiVersion, 8u);
    ASSERT_EQ(block->puiExtra != nullptr, c.extra) << c.version;
    if (c.extra) {
      EXPECT_EQ(*block->puiExtra, 0x1234u);
    }
  }
}

TEST_F(RootBlock, RefusesBadArguments) {
  disks_.Add("sdb", kDiskSectors, kShortOfTheEnd);
  Owned<DiskRootBlock> held(DiskRootBlockAlloc());
  DiskRootBlock* raw = held.get();
  EXPECT_EQ(DiskRootBlockGet("sdb", &raw), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // The refused call neither replaces nor frees the block, so its owner can still release it once.
  EXPECT_EQ(raw, held.get());
  EXPECT_EQ(DiskRootBlockSet(nullptr, held.get()), -1);
  EXPECT_EQ(DiskRootBlockUpdatePartition(nullptr, held.get()), -1);
  EXPECT_EQ(IsBackupOffsetAvailable(nullptr), 0);
  RootBlockHeader header{};
  EXPECT_EQ(ReadRootBlockHeader("sdb", 3, &header), -1);
  raw = nullptr;
  EXPECT_EQ(DiskRootBlockGet("/dev/sdx", &raw), -1) << "no such device";
  EXPECT_FALSE(raw);
}

}  // namespace
}  // namespace orva::test
