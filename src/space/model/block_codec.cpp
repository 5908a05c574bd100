/*
 * Turns a space block into its disk bytes and back, and works out where on a disk those bytes
 * belong. A table of field orders, one per layout, drives both directions: Encode walks the newest
 * order with a Writer, while Decode hands a Reader to ReadBlock, which picks the order named by
 * the version word. The optional extension with its cache list follows the main fields and is
 * merged into the same Block. Offsets and lengths rest on the field widths, so a change to an
 * order or a width changes the disk format.
 */
#include "space/model/block_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <orva/platform/disk.h>

#include "base/big_endian.h"
#include "base/file.h"
#include "base/list.h"
#include "raid/raid_common.h"
#include "space/model/map_classify.h"

namespace orva::space::block {

namespace {

// The fields after the version word; the RAID UUIDs follow their count.
enum class Field {
  // The numeric values carry no meaning on disk; the order there comes from the layout arrays
  // below.
  kType,
  kReference,
  kReuseId,
  kDesc,
  kVolDesc,
  kCross,
  kSlotMode,
  kSlotUUID,
  kHasLVM,
  kVGName,
  kVGUUID,
  kPVCount,
  kRAIDs,
  kTag,
};

using enum Field;
// Array order is disk order, since ReadLayout takes the fields one after another without offsets.
// Layout 1 has no RAID list, so raidUUIDs stays empty for it.
constexpr Field kLayout1[] = {kType, kReference, kHasLVM, kVGName, kVGUUID, kPVCount};
constexpr Field kLayout2[] = {kType, kReference, kHasLVM, kVGName, kVGUUID, kPVCount, kRAIDs};
constexpr Field kLayout3[] = {kType, kReference, kCross, kHasLVM, kVGName, kVGUUID, kPVCount, kRAIDs};
constexpr Field kLayout4[] = {kType,   kReference, kReuseId, kDesc,    kVolDesc, kCross,
                              kHasLVM, kVGName,    kVGUUID,  kPVCount, kRAIDs};
// Encode walks this same array, so reordering it changes new blocks and makes existing layout 5
// blocks unreadable. The tag comes after the variable-length RAID UUIDs and therefore has no fixed
// offset.
constexpr Field kLayout5[] = {kType,     kReference, kReuseId, kDesc,   kVolDesc, kCross, kSlotMode,
                              kSlotUUID, kHasLVM,    kVGName,  kVGUUID, kPVCount, kRAIDs, kTag};
// The version word is the index, so the empty entry 0 keeps layout 1 at index 1. ReadBlock turns
// away 0 and anything above kNewestLayout before ReadLayout indexes here.
constexpr std::array<std::span<const Field>, kNewestLayout + 1> kLayouts = {
    std::span<const Field>{}, kLayout1, kLayout2, kLayout3, kLayout4, kLayout5};
// The first layout whose integers are big-endian only.
constexpr uint32_t kFirstStrictLayout = 2;

// The first cache slot of layout 5.
struct Slot {
  uint32_t mode = BLOCK_CACHE_MODE_NONE;
  std::string uuid;
};

// Integers take the default width. For kRAIDs that is the count word alone, without the UUIDs
// behind it.
constexpr std::size_t WidthOf(Field field) {
  switch (field) {
    case kReference:
      return kReferenceBytes;
    case kReuseId:
      return kReuseIdBytes;
    case kDesc:
    case kVolDesc:
      return kDescBytes;
    case kSlotUUID:
      return kSlotUUIDBytes;
    case kVGName:
      return kVGNameBytes;
    case kVGUUID:
      return kVGUUIDBytes;
    case kTag:
      return kTagBytes;
    default:
      return kIntBytes;
  }
}

// Where a field of layout 5 lies, from the widths of the fields before it.
constexpr std::size_t OffsetInLayout5(Field wanted) {
  // For kHasLVM the sum is 68 + 4 + 256 + 128 + 256 + 256 + 4 + 4 + 256 = 1232. The result holds
  // for fields up to and including kRAIDs, because the UUID bytes are not part of any width.
  std::size_t at = kTypeAt;
  for (const Field field : kLayout5) {
    if (field == wanted) break;
    at += WidthOf(field);
  }
  return at;
}
// Ties the offsets computed by hand in the header to the field table. The disk writer compares a
// short write with them to tell which group of fields it reached.
static_assert(OffsetInLayout5(kHasLVM) == kLVMAt && OffsetInLayout5(kRAIDs) == kRAIDCountAt);

// A null result tells ReadLayout and Encode that the field is not text, and they then dereference
// IntOf unchecked. A new text field must be added both here and in WidthOf.
std::string* TextOf(Field field, Block& block, Slot& slot) {
  switch (field) {
    case kReference:
      return &block.reference;
    case kReuseId:
      return &block.reuseId;
    case kDesc:
      return &block.desc;
    case kVolDesc:
      return &block.volDesc;
    case kSlotUUID:
      return &slot.uuid;
    case kVGName:
      return &block.vgName;
    case kVGUUID:
      return &block.vgUUID;
    case kTag:
      return &block.tag;
    default:
      return nullptr;
  }
}

// Must cover each integer field of the layouts, because the callers use the pointer without a null
// test. kRAIDs has no single target and is handled before this is asked.
uint32_t* IntOf(Field field, Block& block, Slot& slot) {
  switch (field) {
    case kType:
      return &block.spaceType;
    case kCross:
      return &block.crossEUnit;
    case kSlotMode:
      return &slot.mode;
    case kHasLVM:
      return &block.hasLVM;
    case kPVCount:
      return &block.designedPVCount;
    default:
      return nullptr;
  }
}

// Groups fields by the message that a short read leads to, so several fields share one status.
Decoded ShortOf(Field field) {
  switch (field) {
    case kHasLVM:
    case kVGName:
    case kVGUUID:
    case kPVCount:
      return Decoded::kShortLVMInfo;
    case kRAIDs:
      return Decoded::kShortRAIDCount;
    case kTag:
      return Decoded::kShortTag;
    default:
      return Decoded::kShortSpaceInfo;
  }
}

bool IsKnownTag(const std::string& tag) {
  return tag == SPACE_BLOCK_TAG_06 || tag == SPACE_BLOCK_TAG_12 || tag == SPACE_BLOCK_TAG_24;
}

// Takes fields off the front of the bytes; nothing once they run out.
class Reader {
 public:
  // The reader borrows the bytes, and the pointers from Take lead straight into them, so the
  // buffer must outlive both.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // A field of that width, or nothing when the bytes end inside it: then the cut is kept.
  const uint8_t* Take(std::size_t width, bool text = false) {
    // The subtraction cannot wrap, because at_ advances only after this test has passed. A field
    // that does not fit leaves at_ where it was, so callers stop at the first failure instead of
    // trying the next field.
    if (bytes_.size() - at_ < width) {
      // With 10 bytes left for a 64-byte text, this keeps got = 10 and width = 64. When the bytes
      // end exactly between two fields, got is 0.
      if (!cut_) cut_ = CutField{.text = text, .got = bytes_.size() - at_, .width = width};
      return nullptr;
    }
    const uint8_t* field = bytes_.data() + at_;
    at_ += width;
    return field;
  }
  // The first field that the bytes ended in.
  const std::optional<CutField>& Cut() const { return cut_; }
  std::optional<uint32_t> BigEndian() {
    const uint8_t* field = Take(kIntBytes);
    if (!field) return std::nullopt;
    return ReadBigEndian<uint32_t>(field);
  }
  // Big-endian, unless that reading is so large that the word can only have been stored little-endian.
  std::optional<uint32_t> EitherOrder() {
    const uint8_t* field = Take(kIntBytes);
    if (!field) return std::nullopt;
    const uint32_t big = ReadBigEndian<uint32_t>(field);
    // The bytes 00 00 00 05 read as 5 and are returned here. The bytes 05 00 00 00 read as
    // 83886080, which is not below 16777216, so the loop below reads them again as 5.
    if (big < kSwappedFrom) return big;
    uint32_t little = 0;
    // Runs from the last byte to the first; the decrement inside the condition lets an unsigned
    // index stop after 0.
    for (std::size_t i = kIntBytes; i-- > 0;) little = (little << 8) | field[i];
    return little;
  }
  // The text of a field whose last byte counts as NUL.
  std::optional<std::string> Text(std::size_t width) {
    const uint8_t* field = Take(width, true);
    if (!field) return std::nullopt;
    const auto* chars = reinterpret_cast<const char*>(field);
    // A field filled to its end without a NUL still gives a bounded string: 64 bytes yield at most
    // 63 characters.
    return std::string(chars, strnlen(chars, width - 1));
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t at_ = 0;
  std::optional<CutField> cut_;
};

// The caller must supply at least kMagicCompared readable bytes; ReadBlock passes whole 64-byte
// fields. Comparing the NUL as well rejects a longer text that merely begins with the magic.
bool IsMagic(const uint8_t* field) { return std::memcmp(field, SPACE_BLOCK_MAGIC, kMagicCompared) == 0; }

class Writer {
 public:
  // Reserving avoids regrowth but does not fix the size; the length of the result is whatever gets
  // appended.
  explicit Writer(std::size_t length) { bytes_.reserve(length); }
  void Int(uint32_t value) {
    uint8_t field[kIntBytes];
    WriteBigEndian<uint32_t>(field, value);
    bytes_.insert(bytes_.end(), field, field + kIntBytes);
  }
  void Long(uint64_t value) {
    uint8_t field[kCacheSizeBytes];
    WriteBigEndian<uint64_t>(field, value);
    bytes_.insert(bytes_.end(), field, field + kCacheSizeBytes);
  }
  // The text, cut to leave room for its NUL, and zeros to the field's end.
  void Text(const std::string& text, std::size_t width) {
    // At least one zero is written after the text. A text of 300 characters in a 256-byte field
    // keeps 255 and gets one zero; one of 10 characters gets 246.
    const std::size_t kept = std::min(text.size(), width - 1);
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
    bytes_.insert(bytes_.end(), width - kept, 0);
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

uint32_t FlagsOf(const CacheEntry& entry) {
  // The id sits in the upper half and the switches in the lowest three bits: id 2 with skipSeqIO
  // set gives 0x00020001. Id bits above the sixteenth are dropped.
  uint32_t flags = (entry.cacheId & kCacheIdMask) << kCacheIdShift;
  if (entry.skipSeqIO) flags |= kSkipSeqIOBit;
  if (entry.maxDegradeFlush) flags |= kMaxDegradeFlushBit;
  if (entry.apmFlushDone) flags |= kApmFlushDoneBit;
  return flags;
}

std::optional<CacheEntry> ReadCacheRecord(Reader& reader) {
  CacheEntry entry;
  auto uuid = reader.Text(kCacheUUIDBytes);
  if (!uuid) return std::nullopt;
  entry.uuid = std::move(*uuid);
  const auto mode = reader.BigEndian();
  if (!mode) return std::nullopt;
  entry.mode = *mode;
  // The size stays a pointer until the flags are read, so one test covers both. If the size is
  // short the flags are not tried, which leaves the size as the recorded cut.
  const uint8_t* size = reader.Take(kCacheSizeBytes);
  const auto flags = size ? reader.BigEndian() : std::nullopt;
  if (!flags) return std::nullopt;
  entry.size = ReadBigEndian<uint64_t>(size);
  entry.skipSeqIO = (*flags & kSkipSeqIOBit) ? 1 : 0;
  entry.maxDegradeFlush = (*flags & kMaxDegradeFlushBit) ? 1 : 0;
  entry.apmFlushDone = (*flags & kApmFlushDoneBit) ? 1 : 0;
  entry.cacheId = (*flags >> kCacheIdShift) & kCacheIdMask;
  // An entry written with id 0 therefore comes back with id 1, not 0.
  if (entry.cacheId == 0) entry.cacheId = kDefaultCacheId;
  return entry;
}

// The fields of one layout after its version word.
Decoded ReadLayout(Reader& reader, uint32_t layout, Block& block, Slot& slot) {
  for (const Field field : kLayouts[layout]) {
    if (field == kRAIDs) {
      const auto count = reader.BigEndian();
      if (!count) return Decoded::kShortRAIDCount;
      // Checked before the loop, so a damaged count cannot make the vector grow without limit.
      if (*count > kListMax) return Decoded::kTooManyRAIDs;
      for (uint32_t i = 0; i < *count; ++i) {
        auto uuid = reader.Text(kRAIDUUIDBytes);
        if (!uuid) return Decoded::kShortRAIDCount;
        block.raidUUIDs.push_back(std::move(*uuid));
      }
    } else if (std::string* text = TextOf(field, block, slot)) {
      auto value = reader.Text(WidthOf(field));
      if (!value) return ShortOf(field);
      *text = std::move(*value);
    } else {
      // Layout 1 may hold integers of either byte order; from layout 2 on a word is taken as it
      // stands, however large.
      const auto value = layout < kFirstStrictLayout ? reader.EitherOrder() : reader.BigEndian();
      if (!value) return ShortOf(field);
      *IntOf(field, block, slot) = *value;
    }
  }
  return Decoded::kBlock;
}

// The extension's cache list, merged with what the first slot gave.
Decoded ReadCaches(Reader& reader, DecodeResult& result) {
  const auto count = reader.BigEndian();
  if (!count) return Decoded::kShortCacheInfo;
  if (*count > kListMax) return Decoded::kTooManyCaches;
  // Leaves the cache from the first slot in place, and guarantees that records.front() exists
  // further down.
  if (*count == 0) return Decoded::kBlock;
  // Records are gathered apart, so a list that ends early leaves block.caches as the slot filled
  // it.
  std::vector<CacheEntry> records;
  for (uint32_t i = 0; i < *count; ++i) {
    auto record = ReadCacheRecord(reader);
    if (!record) return Decoded::kShortCacheInfo;
    records.push_back(std::move(*record));
  }
  std::vector<CacheEntry>& caches = result.block.caches;
  // Encode leaves the first slot unset for a pool, so there is nothing to reconcile and the
  // records are appended.
  if (result.block.spaceType == SPACE_TYPE_POOL) {
    caches.insert(caches.end(), records.begin(), records.end());
    return Decoded::kBlock;
  }
  // The slot holds just a UUID and a mode, so these two decide whether both places describe the
  // same cache.
  if (!caches.empty() && (caches.front().uuid != records.front().uuid || caches.front().mode != records.front().mode)) {
    result.cachesInconsistent = true;
    return Decoded::kBlock;
  }
  // The records replace the slot's entry because they also carry size, flags and cache id.
  caches = std::move(records);
  return Decoded::kBlock;
}

}  // namespace

// Copies the record into values that own their memory, so the result does not depend on the
// record's lists afterwards. Every text is bounded by its array and need not be terminated.
Block FromRecord(const SpaceBlock& record) {
  Block block;
  block.magic = std::string(record.szMagic, strnlen(record.szMagic, sizeof(record.szMagic)));
  block.newVersion = record.newVersion;
  block.capability = record.capability;
  block.feature = record.feature;
  block.spaceType = record.spaceType;
  // The parameter is a reference to the array, which makes sizeof give its full length; passed by
  // value it would decay to a pointer and give the pointer's size.
  const auto text = [](const auto& field) { return std::string(field, strnlen(field, sizeof(field))); };
  block.reference = text(record.szReference);
  block.reuseId = text(record.szReuseSpaceId);
  block.desc = text(record.szDesc);
  block.volDesc = text(record.szVolDesc);
  block.crossEUnit = record.blCrossEUnit;
  block.hasLVM = record.blHasLVM;
  block.vgName = text(record.szVGName);
  block.vgUUID = text(record.szVGUUID);
  block.designedPVCount = record.designedPVCount;
  if (record.pslRAIDUUIDs) {
    for (int i = 0; i < record.pslRAIDUUIDs->count; ++i) block.raidUUIDs.emplace_back(record.pslRAIDUUIDs->items[i]);
  }
  block.tag = text(record.szRaidGroupLimit);
  for (const auto& entry : Each(record.pCacheList)) {
    block.caches.push_back(CacheEntry{.uuid = text(entry.szCacheUUID),
                                      .mode = entry.mode,
                                      .size = entry.ullSize,
                                      .skipSeqIO = entry.skipSeqIO,
                                      .maxDegradeFlush = entry.maxDegradeFlush,
                                      .apmFlushDone = entry.apmFlushDone,
                                      .cacheId = entry.cacheId});
  }
  return block;
}

// With 2 RAID UUIDs and 1 cache the result is 1628 + 128 + 96 + 80 = 1932 bytes. The magic is
// written as the block holds it, so one that differs from SPACE_BLOCK_MAGIC decodes as no block.
std::vector<uint8_t> Encode(const Block& block, uint32_t capability) {
  Writer writer(EncodedLength(block.raidUUIDs.size(), block.caches.size()));
  // TextOf and IntOf hand out writable pointers, so they work on a copy and the caller's block
  // stays const.
  Block fields = block;
  Slot slot;
  // Otherwise the slot keeps BLOCK_CACHE_MODE_NONE, which ReadBlock takes as no cache.
  if (block.spaceType != SPACE_TYPE_POOL && !block.caches.empty()) {
    slot.mode = block.caches.front().mode;
    slot.uuid = block.caches.front().uuid;
  }
  writer.Text(block.magic, kMagicBytes);
  writer.Int(kWrittenLayout);
  for (const Field field : kLayout5) {
    if (field == kRAIDs) {
      writer.Int(static_cast<uint32_t>(block.raidUUIDs.size()));
      for (const auto& uuid : block.raidUUIDs) writer.Text(uuid, kRAIDUUIDBytes);
    } else if (const std::string* text = TextOf(field, fields, slot)) {
      writer.Text(*text, WidthOf(field));
    } else {
      writer.Int(*IntOf(field, fields, slot));
    }
  }
  writer.Text(block.magic, kMagicBytes);
  // A block read without an extension carries its layout number here, for instance 4. Written
  // unchanged, that would be refused on reading as kBadNewVersion.
  writer.Int(std::max(block.newVersion, kNewVersion));
  writer.Int(capability);
  writer.Int(block.feature | SPACE_BLOCK_FEATURE_BASE);
  writer.Int(static_cast<uint32_t>(block.caches.size()));
  for (const auto& entry : block.caches) {
    writer.Text(entry.uuid, kCacheUUIDBytes);
    writer.Int(entry.mode);
    writer.Long(entry.size);
    writer.Int(FlagsOf(entry));
  }
  return writer.Take();
}

namespace {

// Some early returns build a fresh result and so drop the fields read up to then. The others keep
// a partly filled block, so callers must look at the status before using it.
DecodeResult ReadBlock(Reader& reader) {
  DecodeResult result;
  const uint8_t* magic = reader.Take(kMagicBytes, true);
  if (!magic) return {.status = Decoded::kShortMagic};
  if (!IsMagic(magic)) return {.status = Decoded::kNoBlock};
  const auto layout = reader.EitherOrder();
  if (!layout) return {.status = Decoded::kShortVersion};
  result.layout = *layout;
  // The status is still its default, kNoBlock.
  if (*layout == 0) return result;
  if (*layout > kNewestLayout) {
    result.status = Decoded::kBadVersion;
    return result;
  }
  Block& block = result.block;
  Slot slot;
  result.status = ReadLayout(reader, *layout, block, slot);
  if (result.status != Decoded::kBlock) return result;
  if (*layout == kNewestLayout) {
    if (slot.mode != BLOCK_CACHE_MODE_NONE) {
      // The slot's field is wider than a cache record's UUID. Cutting to 63 characters makes the
      // two comparable in ReadCaches.
      block.caches.push_back(CacheEntry{.uuid = slot.uuid.substr(0, kCacheUUIDBytes - 1), .mode = slot.mode});
    }
    if (!IsKnownTag(block.tag)) block.tag = SPACE_BLOCK_TAG_UNKNOWN;
  }
  block.magic = SPACE_BLOCK_MAGIC;
  // Stands in as the new version until an extension has been read in full.
  block.newVersion = *layout;

  // From here the main block is complete, so bytes that end before a second magic, or hold
  // something else there, still give kBlock.
  const uint8_t* extension = reader.Take(kMagicBytes, true);
  if (!extension) {
    result.extensionCut = true;
    return result;
  }
  if (!IsMagic(extension)) return result;
  const auto newVersion = reader.EitherOrder();
  // Once the second magic matches, the extension has to be whole: a cut inside it refuses the
  // entire block.
  if (!newVersion) return {.status = Decoded::kShortNewVersion, .layout = *layout};
  result.newVersion = *newVersion;
  const auto capability = reader.EitherOrder();
  if (!capability) return {.status = Decoded::kShortCapability, .layout = *layout, .newVersion = *newVersion};
  const auto feature = reader.EitherOrder();
  if (!feature) return {.status = Decoded::kShortFeature, .layout = *layout, .newVersion = *newVersion};
  // Tested after capability and feature, so bytes that end early are reported as short rather than
  // as a bad version.
  if (*newVersion < kNewVersion)
    return {.status = Decoded::kBadNewVersion, .layout = *layout, .newVersion = *newVersion};
  result.status = ReadCaches(reader, result);
  if (result.status != Decoded::kBlock) return result;
  // Set after the cache list has succeeded, so these values are taken over together or not at all.
  result.extension = true;
  block.newVersion = *newVersion;
  block.capability = *capability;
  block.feature = *feature;
  return result;
}

}  // namespace

DecodeResult Decode(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  DecodeResult result = ReadBlock(reader);
  // Attached last because ReadBlock may return a fresh result that knows nothing of the cut.
  result.cut = reader.Cut();
  return result;
}

// A start at sector 63 selects the low offset; one at sector 2048, which is byte 1048576, selects
// the high one.
Place PlaceOf(uint64_t partition1Start) {
  if (partition1Start < kHighOffsetFromSector) return {.block = kLowOffset, .other = kHighOffset};
  return {.block = kHighOffset, .other = kLowOffset};
}

// ArrayDisksOf and the disk writer both name disks through this function, so their strings can be
// compared directly.
std::optional<std::string> WholeDiskOf(const char* path) {
  const auto disk = path ? raid::WholeDiskOf(path) : std::nullopt;
  if (!disk) return std::nullopt;
  return DevPath(*disk);
}

ArrayDisks ArrayDisksOf(const RAIDList* arrays) {
  ArrayDisks disks;
  for (const auto& node : Each(arrays)) {
    if (!node.pInfo) continue;
    for (const auto& member : Each(node.pInfo->pDisks)) {
      const auto disk = WholeDiskOf(member.szPath);
      if (!disk) continue;
      // The tests are independent, so a disk can land in both sets. One matching member is enough,
      // even if other partitions of the disk belong to other arrays.
      if (node.pInfo->mdNumber >= kEunitMdNumberMin) disks.oldEUnit.insert(*disk);
      if (raid::IsFailedMember(member.state)) disks.faulty.insert(*disk);
    }
  }
  return disks;
}

bool MeetsPartition(uint64_t offset, std::size_t length, const std::vector<Span>& partitions) {
  // Both ranges exclude their end, so touching is not meeting: 1724 bytes at offset 1046852 end at
  // 1048576, exactly where a partition at sector 2048 starts.
  const uint64_t end = offset + length;
  return std::any_of(partitions.begin(), partitions.end(), [&](const Span& span) {
    const uint64_t start = span.start * kSectorBytes;
    return span.size != 0 && start < end && offset < start + span.size * kSectorBytes;
  });
}

uint64_t RoomBeforePartitions(uint64_t offset, const std::vector<Span>& partitions) {
  uint64_t lowest = UINT64_MAX;
  for (const Span& span : partitions) lowest = std::min(lowest, span.start);
  // Without partitions the minimum stays UINT64_MAX. Leaving here also keeps the unsigned
  // subtraction below from wrapping when the start lies at or before the offset.
  if (lowest == UINT64_MAX || lowest * kSectorBytes <= offset) return 0;
  return lowest * kSectorBytes - offset;
}

}  // namespace orva::space::block
