// The bytes of a space block and where they lie on a disk: pure functions over values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space_block.h>

namespace orva::space::block {

constexpr uint64_t kSectorBytes = 512;
constexpr uint64_t kLowOffset = SPACE_BLOCK_OFFSET_LOW;
constexpr uint64_t kHighOffset = SPACE_BLOCK_OFFSET_HIGH;
// Partition 1 from this sector on leaves room for the block at the high offset.
constexpr uint64_t kHighOffsetFromSector = 2048;

// Field widths on disk.
constexpr std::size_t kMagicBytes = 64;
constexpr std::size_t kIntBytes = 4;
constexpr std::size_t kReferenceBytes = 256;
constexpr std::size_t kReuseIdBytes = 128;
constexpr std::size_t kDescBytes = 256;
constexpr std::size_t kSlotUUIDBytes = 256;
constexpr std::size_t kVGNameBytes = 128;
constexpr std::size_t kVGUUIDBytes = 256;
constexpr std::size_t kRAIDUUIDBytes = 64;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kCacheUUIDBytes = 64;
constexpr std::size_t kCacheSizeBytes = 8;
constexpr std::size_t kCacheRecordBytes = kCacheUUIDBytes + kIntBytes + kCacheSizeBytes + kIntBytes;
// The magic is compared with its terminating NUL.
constexpr std::size_t kMagicCompared = sizeof(SPACE_BLOCK_MAGIC);

// Layout 5 as written.
constexpr std::size_t kVersionAt = kMagicBytes;
constexpr std::size_t kTypeAt = kVersionAt + kIntBytes;
// After the type: reference, reuse id, two descriptions, cross-unit flag, first cache slot (mode and UUID).
constexpr std::size_t kLVMAt =
    kTypeAt + kIntBytes + kReferenceBytes + kReuseIdBytes + 2 * kDescBytes + 2 * kIntBytes + kSlotUUIDBytes;
// After the volume-group flag, name, UUID and count.
constexpr std::size_t kRAIDCountAt = kLVMAt + kIntBytes + kVGNameBytes + kVGUUIDBytes + kIntBytes;
constexpr std::size_t kRAIDUUIDsAt = kRAIDCountAt + kIntBytes;
// From the end of the RAID UUIDs: tag, extension magic, new version, capability, feature, cache count.
constexpr std::size_t kTailBytes = kTagBytes + kMagicBytes + 4 * kIntBytes;

constexpr uint32_t kWrittenLayout = 5;
constexpr uint32_t kNewestLayout = 5;
constexpr uint32_t kNewVersion = SPACE_BLOCK_NEW_VERSION;
constexpr uint32_t kListMax = SPACE_BLOCK_LIST_MAX;
// A word whose big-endian reading is this large or more was stored little-endian.
constexpr uint32_t kSwappedFrom = 1U << 24;

// Flags of a cache record.
constexpr uint32_t kSkipSeqIOBit = 1U << 0;
constexpr uint32_t kMaxDegradeFlushBit = 1U << 1;
constexpr uint32_t kApmFlushDoneBit = 1U << 2;
constexpr unsigned kCacheIdShift = 16;
constexpr uint32_t kCacheIdMask = 0xFFFF;
// A record without a cache id reads as the first cache.
constexpr uint32_t kDefaultCacheId = 1;

// The capability the writer stores: a built-in layout with a system partition above this many sectors adds
// SPACE_BLOCK_CAPABILITY_BIG_SYSTEM.
constexpr uint64_t kBigSystemAboveSectors = 4980480;

struct CacheEntry {
  std::string uuid;
  uint32_t mode = BLOCK_CACHE_MODE_NONE;
  uint64_t size = 0;
  uint32_t skipSeqIO = 0;
  uint32_t maxDegradeFlush = 0;
  uint32_t apmFlushDone = 0;
  uint32_t cacheId = 0;
  bool operator==(const CacheEntry&) const = default;
};

// What a block holds.
struct Block {
  std::string magic;
  uint32_t newVersion = kNewVersion;
  uint32_t capability = 0;
  uint32_t feature = 0;
  uint32_t spaceType = 0;
  std::string reference;
  std::string reuseId;
  std::string desc;
  std::string volDesc;
  uint32_t crossEUnit = 0;
  uint32_t hasLVM = 0;
  std::string vgName;
  std::string vgUUID;
  uint32_t designedPVCount = 0;
  std::vector<std::string> raidUUIDs;
  std::string tag;
  std::vector<CacheEntry> caches;
};

// The values of a record.
Block FromRecord(const SpaceBlock& record);

// The bytes of a block of n RAID UUIDs and m caches: layout 5 and the extension.
constexpr std::size_t EncodedLength(std::size_t raidUUIDs, std::size_t caches) {
  return kRAIDUUIDsAt + raidUUIDs * kRAIDUUIDBytes + kTailBytes + caches * kCacheRecordBytes;
}
// The most bytes any readable block takes.
constexpr std::size_t kLongestBlock = EncodedLength(kListMax, kListMax);

// Layout 5 with the extension. The first cache slot holds the first cache, except for a storage pool; the new
// version is at least 6, so that the extension reads back; the capability is the writer's; the feature gets
// SPACE_BLOCK_FEATURE_BASE. Texts too long for their fields are cut.
std::vector<uint8_t> Encode(const Block& block, uint32_t capability);

enum class Decoded {
  kBlock,
  kNoBlock,  // no magic, or layout 0
  kShortMagic,
  kShortVersion,
  kBadVersion,
  kShortSpaceInfo,
  kShortLVMInfo,
  kShortRAIDCount,  // the count or the UUIDs
  kTooManyRAIDs,
  kShortTag,
  kShortNewVersion,
  kShortCapability,
  kShortFeature,
  kBadNewVersion,
  kShortCacheInfo,
  kTooManyCaches,
};

// A field that the bytes ended inside: what it got of its width.
struct CutField {
  bool text = false;  // a string field, else an integer
  std::size_t got = 0;
  std::size_t width = 0;
};

struct DecodeResult {
  Decoded status = Decoded::kNoBlock;
  uint32_t layout = 0;              // the version word
  uint32_t newVersion = 0;          // as read, also when refused
  bool extension = false;           // capability and feature were read
  bool extensionCut = false;        // the bytes ended where the extension's magic would be
  bool cachesInconsistent = false;  // the extension's first cache is not the first slot's: only the slot's is kept
  std::optional<CutField> cut;      // the field the bytes ended inside, also when the block is still whole
  Block block;
};

// Reads a block from the bytes at its place, as far as they go. Layouts 1 to 5 are read, each with or without the
// extension.
DecodeResult Decode(std::span<const uint8_t> bytes);

// The block's place on a disk whose partition 1 starts at that sector, and the other place, where a stale block of
// another partition layout may lie.
struct Place {
  uint64_t block = 0;
  uint64_t other = 0;
};
Place PlaceOf(uint64_t partition1Start);

// One partition of a disk, in sectors.
struct Span {
  uint64_t start = 0;
  uint64_t size = 0;
};
// The /dev path of the whole disk of a disk or partition path; nothing when the path names none.
std::optional<std::string> WholeDiskOf(const char* path);

// What the md arrays tell the writer about the disks of their members, each named by WholeDiskOf.
struct ArrayDisks {
  std::set<std::string> oldEUnit;  // under an array of an old expansion unit, which carries no block
  std::set<std::string> faulty;    // under a member that md counts as faulty or in error: a failed flush there is
                                   // expected, and must not stop the repair that replaces it
};
ArrayDisks ArrayDisksOf(const RAIDList* arrays);

// Whether the bytes from offset on, that long, meet a partition.
bool MeetsPartition(uint64_t offset, std::size_t length, const std::vector<Span>& partitions);
// The bytes from offset up to the lowest start of any partition; 0 when that start is not above the offset.
uint64_t RoomBeforePartitions(uint64_t offset, const std::vector<Span>& partitions);

}  // namespace orva::space::block
