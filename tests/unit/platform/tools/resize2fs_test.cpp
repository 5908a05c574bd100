// The appliance's resize2fs: its answers decided from recorded `tune2fs -l` listings, and the helper run through the
// adapter table over ext file systems made on regular files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/process.h>

#include "base/file.h"
#include "ext_facts.h"
#include "support/scripted_tool.h"
#include "unit/platform/process/children.h"

namespace orva::platform::resize {
namespace {

constexpr uint64_t k16T = uint64_t{16} << 40;
constexpr uint64_t kMiB = uint64_t{1} << 20;

// Recorded from mkfs.ext4 and mkfs.ext3 of 100 MiB, then sizes of 400 MiB; the figures that matter kept. The groups
// of the ext4 are those of its sparse_super2 twin below.
const std::string kExt4Groups =
    "Block count:              102400\n"
    "Block size:               1024\n"
    "Group descriptor size:    64\n"
    "Reserved GDT blocks:      256\n"
    "First block:              1\n"
    "Blocks per group:         8192\n"
    "Inode blocks per group:   492\n";
const std::string kExt4 =
    "Filesystem magic number:  0xEF53\n"
    "Filesystem features:      has_journal ext_attr resize_inode dir_index filetype extent 64bit flex_bg "
    "sparse_super large_file huge_file dir_nlink extra_isize metadata_csum\n" +
    kExt4Groups;
constexpr char kExt3Grown[] =
    "Filesystem features:      has_journal ext_attr resize_inode dir_index filetype needs_recovery sparse_super "
    "large_file\n"
    "Block count:              409600\n"
    "Block size:               1024\n"
    "Reserved GDT blocks:      255\n"
    "First block:              1\n"
    "Blocks per group:         8192\n"
    "Inode blocks per group:   492\n";
// Grown online past its reserved blocks: the kernel turned it to meta_bg, and tune2fs lists no reserved blocks.
constexpr char kMetaBg[] =
    "Filesystem features:      has_journal ext_attr dir_index filetype meta_bg extent 64bit flex_bg sparse_super\n"
    "Block count:              409600\n"
    "Block size:               1024\n"
    "Group descriptor size:    64\n"
    "First block:              1\n"
    "Blocks per group:         8192\n"
    "Inode blocks per group:   492\n";
const std::string kSparseSuper2 =
    "Filesystem features:      has_journal ext_attr resize_inode dir_index sparse_super2 filetype extent 64bit\n" +
    kExt4Groups;
// mkfs.ext4 of 1 GiB: eight whole groups of 4 KiB blocks.
constexpr char kExt4Whole[] =
    "Filesystem features:      has_journal ext_attr resize_inode dir_index filetype extent 64bit flex_bg "
    "sparse_super large_file huge_file dir_nlink extra_isize metadata_csum\n"
    "Block count:              262144\n"
    "First block:              0\n"
    "Block size:               4096\n"
    "Group descriptor size:    64\n"
    "Reserved GDT blocks:      127\n"
    "Blocks per group:         32768\n"
    "Inode blocks per group:   512\n";

TEST(ResizeAnswers, DecidedFromTheListing) {
  struct Case {
    const char* name;
    std::string_view listing;
    bool online;
    bool large;
    uint64_t reservedGrowth;  // up to 16 TiB
  };
  // Growth: (descriptor blocks in use + reserved) x descriptors per block x bytes per group, less the present size.
  const Case cases[] = {
      {"ext4", kExt4, true, true, 257 * 16 * 8 * kMiB - 100 * kMiB},
      {"ext3", kExt3Grown, true, false, 257 * 32 * 8 * kMiB - 400 * kMiB},
      {"meta_bg", kMetaBg, true, true, 0},
      {"sparse_super2", kSparseSuper2, false, true, 257 * 16 * 8 * kMiB - 100 * kMiB},
  };
  for (const auto& [name, listing, online, large, growth] : cases) {
    SCOPED_TRACE(name);
    const auto facts = ParseListing(listing);
    ASSERT_TRUE(facts);
    EXPECT_EQ(ResizesOnline(*facts), online);
    EXPECT_EQ(facts->Has("64bit"), large);
    EXPECT_EQ(ReservedGrowth(*facts, k16T), growth);
  }
  // The limit caps the growth.
  EXPECT_EQ(ReservedGrowth(*ParseListing(kExt4), 300 * kMiB), 200 * kMiB);
  EXPECT_EQ(ReservedGrowth(*ParseListing(kExt4), 50 * kMiB), 0);

  EXPECT_FALSE(ParseListing("tune2fs 1.47.0 (5-Feb-2023)\nBad magic number in super-block\n"));
  EXPECT_FALSE(ParseListing(std::string(kExt4).replace(std::string(kExt4).find("1024"), 4, "x")));
}

TEST(ResizeAnswers, GrowthStaysWithinTheDeviceAndTheFormat) {
  const auto ext4 = *ParseListing(kExt4);
  const auto ext3 = *ParseListing(kExt3Grown);
  const uint64_t ext4Bytes = 100 * kMiB;
  const uint64_t ext3Limit = (uint64_t{1} << 32) * 1024;
  // A new group 8 holds no superblock backup: 2 bitmaps, 512 inode table blocks and one more are not enough.
  const auto eight = *ParseListing(kExt4Whole);
  const uint64_t eightBytes = 262144 * 4096;
  // Group 9 (3^2) holds one more: its superblock, one descriptor block and 127 reserved ones besides.
  auto nine = eight;
  nine.blockCount = 9 * 32768;
  const uint64_t nineBytes = nine.blockCount * 4096;
  struct Case {
    const ExtFacts& facts;
    uint64_t target;
    uint64_t device;
    bool yes;
  };
  const Case cases[] = {
      {ext4, ext4Bytes + 1024, 1 << 30, true},         // one block more in its last group
      {ext4, ext4Bytes + 1023, 1 << 30, false},        // less than a block
      {ext4, ext4Bytes, 1 << 30, false},               // its present size
      {ext4, 600 * kMiB, 500 * kMiB, false},           // beyond the device
      {ext3, ext3Limit, ext3Limit * 2, true},          // 2^32 blocks, the end of a format without 64bit
      {ext3, ext3Limit + 1024, ext3Limit * 2, false},  // one block past it
      {ext4, ext3Limit + 1024, ext3Limit * 2, true},
      {eight, eightBytes + 4096, 2 * eightBytes, false},                  // a new group of one block
      {eight, eightBytes + (2 + 512 + 1) * 4096, 2 * eightBytes, false},  // of its metadata and one block
      {eight, eightBytes + (2 + 512 + 2) * 4096, 2 * eightBytes, true},
      {eight, eightBytes + 4 * kMiB, 2 * eightBytes, true},  // one extent more
      {nine, nineBytes + (1 + 1 + 127 + 2 + 512 + 1) * 4096, 2 * nineBytes, false},
      {nine, nineBytes + (1 + 1 + 127 + 2 + 512 + 2) * 4096, 2 * nineBytes, true},
  };
  for (const auto& [facts, target, device, yes] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(CanGrowTo(facts, target, device), yes);
  }
}

TEST(ResizeAnswers, SizesAndShortNames) {
  EXPECT_EQ(ParseSize("16T", 4096), k16T);
  EXPECT_EQ(ParseSize("2048s", 4096), kMiB);
  EXPECT_EQ(ParseSize("1024K", 4096), kMiB);
  EXPECT_EQ(ParseSize("3M", 4096), 3 * kMiB);
  EXPECT_EQ(ParseSize("256", 4096), kMiB);
  EXPECT_FALSE(ParseSize("", 4096));
  EXPECT_FALSE(ParseSize("12X", 4096));
  EXPECT_FALSE(ParseSize("99999999999T", 4096));

  EXPECT_EQ(ShortName("/dev/md2"), "md2");
  EXPECT_EQ(ShortName("/dev/vg1/volume_1"), "vg1.volume_1");
  EXPECT_EQ(ShortName("/dev/mapper/vg1-volume_1"), "mapper.vg1-volume_1");
  EXPECT_EQ(ShortName("/tmp/image"), "image");
}

// The helper installed where the adapter table sends /sbin/resize2fs, over images in the sandbox's /tmp.
class Resize2fsHelper : public ::testing::Test {
 protected:
  static constexpr const char* kTool = "/sbin/resize2fs";
  static constexpr const char* kImage = "/tmp/ext.img";
  static constexpr const char* kProgress = "/tmp/resize2fs.progress.ext.img";

  void SetUp() override {
    std::filesystem::create_directories(ORVA_LIBEXECDIR);
    std::filesystem::copy_file(RESIZE2FS_BUILD, ORVA_LIBEXECDIR "/resize2fs",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(kProgress);
  }
  void TearDown() override { std::filesystem::remove(kImage); }

  // Runs a command line through the platform's exec: its exit code.
  static int Run(std::initializer_list<std::string> words) {
    std::vector<std::string> line(words);
    std::vector<char*> argv;
    for (auto& word : line) argv.push_back(word.data());
    argv.push_back(nullptr);
    return OLIBCExecv(argv.front(), argv.data());
  }
  static void Make(const char* mkfs, uint64_t bytes) {
    std::filesystem::remove(kImage);
    ASSERT_EQ(Run({"/usr/bin/truncate", "-s", std::to_string(bytes), kImage}), 0);
    ASSERT_EQ(Run({mkfs, "-q", "-F", kImage}), 0);
  }
  static std::string Printed(const char* option, const char* size, const char* tool = kTool) {
    FILE* stream = OLIBCPopen(tool, "r", option, kImage, size, nullptr);
    if (!stream) return "<not started>";
    const std::string text = orva::test::ReadAll(stream);
    return OLIBCPclose(stream) == 0 ? text : "<failed>";
  }
};

TEST_F(Resize2fsHelper, AnswersTheQueriesOfAnImage) {
  constexpr int kYes = 0;
  constexpr int kNo = 1;
  constexpr int kCannotTell = 2;
  Make("/sbin/mkfs.ext4", 64 * kMiB);
  EXPECT_EQ(Run({kTool, "-L", kImage}), kYes);
  EXPECT_EQ(Run({kTool, "-q", kImage}), kYes);
  EXPECT_EQ(Run({kTool, "-m", kImage}), kYes);
  EXPECT_EQ(Run({kTool, "-c", kImage}), kNo);
  ASSERT_EQ(::truncate(kImage, 96 * kMiB), 0);
  EXPECT_EQ(Run({kTool, "-c", kImage}), kYes);
  EXPECT_EQ(Run({kTool, "-c", kImage, std::to_string(96 * kMiB / 512) + "s"}), kYes);
  EXPECT_EQ(Run({kTool, "-c", kImage, std::to_string(97 * kMiB / 512) + "s"}), kNo);
  const std::string growth = Printed("-G", "16T");
  EXPECT_TRUE(orva::ParseUnsigned(orva::TrimLine(growth)).value_or(0) > 0) << growth;
  EXPECT_EQ(Printed("-G", "64M"), "0\n");

  Make("/sbin/mkfs.ext3", 64 * kMiB);
  EXPECT_EQ(Run({kTool, "-L", kImage}), kNo);
  EXPECT_EQ(Run({kTool, "-q", kImage}), kYes);

  ASSERT_EQ(Run({"/usr/bin/truncate", "-s", "1M", "/tmp/blank.img"}), 0);
  EXPECT_EQ(Run({kTool, "-L", "/tmp/blank.img"}), kCannotTell);
  EXPECT_EQ(Run({kTool, "-c", "/tmp/missing.img"}), kCannotTell);
}

// The growth that -G tells of, checked by stock resize2fs: grown by it, the image has used up its reserved descriptor
// blocks, and there is no more.
TEST_F(Resize2fsHelper, ReservedGrowthIsWhatStockResize2fsReaches) {
  std::filesystem::remove(kImage);
  ASSERT_EQ(Run({"/usr/bin/truncate", "-s", std::to_string(64 * kMiB), kImage}), 0);
  // Room reserved for 300000 blocks of 1 KiB: one descriptor block beside the one in use.
  ASSERT_EQ(Run({"/sbin/mkfs.ext3", "-q", "-F", "-b", "1024", "-E", "resize=300000", kImage}), 0);
  const auto before = ParseListing(Printed("-l", nullptr, "/sbin/tune2fs"));
  ASSERT_TRUE(before);
  ASSERT_EQ(before->reservedGdtBlocks, 1);
  const auto growth = orva::ParseUnsigned(orva::TrimLine(Printed("-G", "16T")));
  ASSERT_TRUE(growth);
  EXPECT_EQ(*growth, ReservedGrowth(*before, k16T));
  EXPECT_EQ(*growth % (before->blocksPerGroup * before->blockSize), 0);

  ASSERT_EQ(Run({kTool, "-f", kImage, std::to_string((64 * kMiB + *growth) / 1024) + "K"}), 0);
  const auto after = ParseListing(Printed("-l", nullptr, "/sbin/tune2fs"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Bytes(), 64 * kMiB + *growth);
  EXPECT_EQ(after->reservedGdtBlocks, 0);
  EXPECT_EQ(Printed("-G", "16T"), "0\n");
}

TEST_F(Resize2fsHelper, AResizeRunsStockResize2fsAndKeepsItsProgress) {
  Make("/sbin/mkfs.ext4", 64 * kMiB);
  EXPECT_EQ(Run({kTool, "-P", kImage}), 0);  // stock resize2fs itself: the estimated minimum size

  // The stock tool, scripted: it notes its arguments and the progress that it finds, and fails a resize of md3.
  const auto stock = orva::test::ScriptTool(
      kTool, R"(echo "$* [$(cat /tmp/resize2fs.progress.* 2>/dev/null)]" >>/tmp/stock.args; [ "$2" != /dev/md3 ])");
  EXPECT_EQ(Run({kTool, "-fpF", kImage, "98304K"}), 0);
  EXPECT_EQ(orva::ReadFile(kProgress), "100");
  std::filesystem::remove(kProgress);
  EXPECT_EQ(Run({kTool, "-fpF", "/dev/md3", "1024K"}), 1);
  EXPECT_EQ(orva::ReadFile("/tmp/resize2fs.progress.md3"), "0");
  std::filesystem::remove("/tmp/resize2fs.progress.md3");
  EXPECT_EQ(Run({kTool, "-f", kImage, "10M"}), 0);
  EXPECT_FALSE(orva::Exists(kProgress));
  EXPECT_EQ(orva::ReadFile("/tmp/stock.args"),
            "-fpF /tmp/ext.img 98304K [0]\n-fpF /dev/md3 1024K [0]\n-f /tmp/ext.img 10M []\n");
}

}  // namespace
}  // namespace orva::platform::resize
