/*
 * Translates headers and layouts between their records in memory and big-endian bytes, and judges
 * whether a byte offset is clear of a disk's partitions. One table of field positions drives both
 * directions of the layout, so encoding and decoding cannot drift apart. The same record offsets
 * let a byte count from a short transfer be traced to the field where it stopped. Nothing here
 * touches a disk or keeps state; callers supply buffers of the full header or body size.
 */
#include "root_block/codec.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/big_endian.h"

namespace orva::root_block {

namespace {

constexpr std::size_t kVersionAt = kMagicBytes;
// With the 64-byte magic field, the version lies at 64 to 67 and the data offset at 68 to 75, with
// no padding between them.
constexpr std::size_t kDataOffsetAt = kVersionAt + sizeof(uint32_t);
// The first partition must leave this much room before it, from sector 2048 on.
constexpr uint64_t kLowestFirstStart = 2048;
constexpr uint64_t kRoomBeforeFirst = 500;

// The body's fields in their order; on disk each lies where it lies in memory, most significant byte first.
struct Field {
  std::size_t at;
  std::size_t width;
};
constexpr std::size_t kPartAt(std::size_t part) {
  return offsetof(PartLayout, parts) + part * sizeof(PartLayoutPartition);
}
// A field left out of this table would be written as zero and read back as zero, since both
// directions start from a zeroed target. The widths must be 4 or 8, the two that Convert tells
// apart.
constexpr Field kBodyFields[] = {
    {offsetof(PartLayout, uiVersion), sizeof(uint32_t)},
    {offsetof(PartLayout, blRAID), sizeof(uint32_t)},
    {offsetof(PartLayout, ullSysSize), sizeof(uint64_t)},
    {offsetof(PartLayout, ullSwapSize), sizeof(uint64_t)},
    {offsetof(PartLayout, ullDataGap), sizeof(uint64_t)},
    {kPartAt(0) + offsetof(PartLayoutPartition, ullStart), sizeof(uint64_t)},
    {kPartAt(0) + offsetof(PartLayoutPartition, ullSize), sizeof(uint64_t)},
    {kPartAt(0) + offsetof(PartLayoutPartition, uiType), sizeof(uint32_t)},
    {kPartAt(1) + offsetof(PartLayoutPartition, ullStart), sizeof(uint64_t)},
    {kPartAt(1) + offsetof(PartLayoutPartition, ullSize), sizeof(uint64_t)},
    {kPartAt(1) + offsetof(PartLayoutPartition, uiType), sizeof(uint32_t)},
    {kPartAt(2) + offsetof(PartLayoutPartition, ullStart), sizeof(uint64_t)},
    {kPartAt(2) + offsetof(PartLayoutPartition, ullSize), sizeof(uint64_t)},
    {kPartAt(2) + offsetof(PartLayoutPartition, uiType), sizeof(uint32_t)},
    {offsetof(PartLayout, blBuiltinStorage), sizeof(uint32_t)},
};

// Turns each field from the byte order of one side into that of the other; the packed record is never referenced
// field by field, since its 8-byte fields are not aligned.
template <class Int>
void Swap(const uint8_t* from, uint8_t* to, bool toDisk) {
  Int value;
  // The memory side goes through memcpy in both directions, and the disk side through the
  // big-endian helpers. For example, a 4-byte value of 2 becomes 00 00 00 02 on disk whatever the
  // host's own order is.
  if (toDisk) {
    std::memcpy(&value, from, sizeof(Int));
    WriteBigEndian<Int>(to, value);
  } else {
    value = ReadBigEndian<Int>(from);
    std::memcpy(to, &value, sizeof(Int));
  }
}

void Convert(const uint8_t* from, uint8_t* to, bool toDisk) {
  for (const Field& field : kBodyFields) {
    if (field.width == sizeof(uint64_t)) {
      Swap<uint64_t>(from + field.at, to + field.at, toDisk);
    } else {
      Swap<uint32_t>(from + field.at, to + field.at, toDisk);
    }
  }
}

}  // namespace

std::array<uint8_t, kHeaderBytes> EncodeHeader(const RootBlockHeader& header) {
  std::array<uint8_t, kHeaderBytes> bytes{};
  std::memcpy(bytes.data(), header.szMagic, kMagicBytes);
  WriteBigEndian<uint32_t>(bytes.data() + kVersionAt, header.uiVersion);
  WriteBigEndian<uint64_t>(bytes.data() + kDataOffsetAt, header.ullDataOffset);
  return bytes;
}

RootBlockHeader DecodeHeader(const uint8_t* bytes) {
  RootBlockHeader header{};
  // The last byte of the field is not copied, so the zeroed header always ends the string, even
  // when the disk holds 64 bytes without a zero.
  std::memcpy(header.szMagic, bytes, kMagicBytes - 1);  // a string of at most 63 characters
  header.uiVersion = ReadBigEndian<uint32_t>(bytes + kVersionAt);
  header.ullDataOffset = ReadBigEndian<uint64_t>(bytes + kDataOffsetAt);
  return header;
}

// An all-zero header fails each of the three tests, which is how a place counts as empty after its
// header has been overwritten with zeros. The offset test is strict: 256000 is refused and 256001
// passes.
bool IsValidHeader(const RootBlockHeader& header) {
  return std::memcmp(header.szMagic, kMagic, sizeof(kMagic)) == 0 && header.uiVersion != 0 &&
         header.ullDataOffset > kLowestDataOffset;
}

RootBlockHeader NewHeader(uint64_t dataOffset) {
  RootBlockHeader header{};
  std::memcpy(header.szMagic, kMagic, sizeof(kMagic));
  header.uiVersion = kNewVersion;
  header.ullDataOffset = dataOffset;
  return header;
}

std::array<uint8_t, kBodyBytes> EncodeLayout(const PartLayout* layout) {
  std::array<uint8_t, kBodyBytes> bytes{};
  // A null layout gives a full body of zeros, which the remove operations use to wipe the data.
  if (!layout) return bytes;
  Convert(reinterpret_cast<const uint8_t*>(layout), bytes.data(), true);
  return bytes;
}

PartLayout DecodeLayout(const uint8_t* bytes) {
  PartLayout layout{};
  Convert(bytes, reinterpret_cast<uint8_t*>(&layout), false);
  // The flags are stored as 32-bit numbers, so another nonzero value on disk, such as 5, becomes 1
  // here.
  layout.blRAID = layout.blRAID != 0;
  layout.blBuiltinStorage = layout.blBuiltinStorage != 0;
  return layout;
}

// The tests run upwards through the record, so each one may rely on the earlier ones having
// failed. The position is the number of bytes transferred, which is also the index of the first
// byte that was not.
BodyField FieldAt(std::size_t position) {
  constexpr std::size_t kSizesAt = offsetof(PartLayout, ullSysSize);
  constexpr std::size_t kPartsAt = offsetof(PartLayout, parts);
  constexpr std::size_t kBuiltinAt = offsetof(PartLayout, blBuiltinStorage);
  if (position < offsetof(PartLayout, blRAID)) return BodyField::kVersion;
  if (position < kSizesAt) return BodyField::kRaid;
  if (position < kPartsAt) return BodyField::kSize;
  // The flag lies behind the partitions and must be taken out before the remainder below, which
  // would otherwise count it as part of another partition. A position at or beyond the body's end
  // also lands here.
  if (position >= kBuiltinAt) return BodyField::kBuiltin;
  // The remainder makes all partitions look alike: 3 bytes into the second one gives 3, which is
  // kStart, just as in the first.
  const std::size_t inPart = (position - kPartsAt) % sizeof(PartLayoutPartition);
  if (inPart < offsetof(PartLayoutPartition, ullSize)) return BodyField::kStart;
  if (inPart < offsetof(PartLayoutPartition, uiType)) return BodyField::kPartSize;
  return BodyField::kType;
}

bool IsOffsetFree(uint64_t offset, const std::vector<Span>& partitions) {
  uint64_t lowestStart = UINT64_MAX;
  uint64_t highestEnd = 0;
  bool any = false;
  for (const Span& span : partitions) {
    if (span.size == 0) continue;
    any = true;
    lowestStart = std::min(lowestStart, span.start);
    // This is the first sector after the partition, not its last one: start 2048 and size 1000
    // give 3048.
    highestEnd = std::max(highestEnd, span.start + span.size);
  }
  // Without this return, the untouched starting values would decide for a disk that has no
  // partitions.
  if (!any) return true;
  const uint64_t sector = offset / kSectorBytes;
  // For a single partition at 2048 with 1000 sectors, sector 1548 is free because 1548 + 500 is
  // 2048, while 1549 is not. Behind it, 3048 is still refused and 3049 is the first free one. A
  // gap between two partitions is never free, as only the lowest start and the highest end are
  // compared.
  return sector > highestEnd || (lowestStart >= kLowestFirstStart && sector + kRoomBeforeFirst <= lowestStart);
}

}  // namespace orva::root_block
