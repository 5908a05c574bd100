// What the appliance's resize2fs answers about an ext file system, decided from the listing of `tune2fs -l`: pure
// functions over that text, so that they are tested without a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::platform::resize {

// The figures of a superblock that the answers need.
struct ExtFacts {
  uint64_t blockCount = 0;
  uint64_t blockSize = 0;
  uint64_t blocksPerGroup = 0;
  uint64_t firstDataBlock = 0;  // 1 with 1 KiB blocks, where the boot block stands before the superblock
  uint64_t inodeBlocksPerGroup = 0;
  uint64_t firstMetaGroup = 0;     // meta_bg: the first meta group whose descriptors stand in its own groups
  uint64_t reservedGdtBlocks = 0;  // no such line in the listing: 0
  uint64_t descriptorSize = 0;     // 32 without the 64bit feature, which alone makes tune2fs list it
  std::vector<std::string> features;

  bool Has(std::string_view feature) const;
  uint64_t Bytes() const { return blockCount * blockSize; }
};

// The facts of a `tune2fs -l` listing; nothing when a figure it always lists is missing or does not parse.
std::optional<ExtFacts> ParseListing(std::string_view listing);

// The largest size in bytes that the format can take: 2^32 blocks without the 64bit feature, the large-format limit
// of 2^60 bytes with it.
uint64_t FormatLimit(const ExtFacts& facts);

// Whether the stock kernel resizes the file system while it is mounted. It does for every ext3 and ext4, turning one
// without reserved group descriptor blocks left to meta_bg, but refuses sparse_super2.
bool ResizesOnline(const ExtFacts& facts);

// Whether it can grow to a target in bytes, on a device of that many bytes, within the device and within the format:
// by a block at least that the kernel keeps. Growing online, it drops a new last group too short for the metadata
// that it may have to hold (a superblock backup with the descriptor and reserved blocks, two bitmaps, an inode table)
// and one block more, and still succeeds; so such a group is no growth.
bool CanGrowTo(const ExtFacts& facts, uint64_t target, uint64_t deviceBytes);

// How many bytes it can grow by through its reserved group descriptor blocks (resize_inode), up to a total size of
// limit bytes; 0 without such blocks.
uint64_t ReservedGrowth(const ExtFacts& facts, uint64_t limit);

// A size as resize2fs takes it: a number of blocks, or with a unit s (512-byte sectors), K, M, G or T (powers of
// 1024). Nothing when it does not parse or overflows.
std::optional<uint64_t> ParseSize(std::string_view text, uint64_t blockSize);

// The name of a device in the resize progress file: "/dev/" dropped and every further "/" turned into "."
// ("/dev/vg1/volume_1": "vg1.volume_1"); another path gives its last component.
std::string ShortName(std::string_view device);

}  // namespace orva::platform::resize
