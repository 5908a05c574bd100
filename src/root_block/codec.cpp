#include "root_block/codec.h"

#include <algorithm>
#include <cstring>

#include "base/big_endian.h"

namespace orva::root_block {

namespace {

constexpr std::size_t kVersionAt = kMagicBytes;
constexpr std::size_t kDataOffsetAt = kVersionAt + sizeof(uint32_t);
// The first partition must leave this much room before it, from sector 2048 on.
constexpr uint64_t kLowestFirstStart = 2048;
constexpr uint64_t kRoomBeforeFirst = 500;

// Walks the body's fields in their order on disk, so that encoding and decoding cannot disagree.
template <class Field32, class Field64>
void EachBodyField(Field32 field32, Field64 field64) {
  std::size_t at = 0;
  const auto u32 = [&](auto member) {
    field32(at, member);
    at += sizeof(uint32_t);
  };
  const auto u64 = [&](auto member) {
    field64(at, member);
    at += sizeof(uint64_t);
  };
  u32([](PartLayout& l) -> uint32_t& { return l.uiVersion; });
  u32([](PartLayout& l) -> uint32_t& { return l.blRAID; });
  u64([](PartLayout& l) -> uint64_t& { return l.ullSysSize; });
  u64([](PartLayout& l) -> uint64_t& { return l.ullSwapSize; });
  u64([](PartLayout& l) -> uint64_t& { return l.ullDataGap; });
  for (std::size_t part = 0; part < std::size(PartLayout{}.parts); ++part) {
    u64([part](PartLayout& l) -> uint64_t& { return l.parts[part].ullStart; });
    u64([part](PartLayout& l) -> uint64_t& { return l.parts[part].ullSize; });
    u32([part](PartLayout& l) -> uint32_t& { return l.parts[part].uiType; });
  }
  u32([](PartLayout& l) -> uint32_t& { return l.blBuiltinStorage; });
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
  std::memcpy(header.szMagic, bytes, kMagicBytes - 1);  // a string of at most 63 characters
  header.uiVersion = ReadBigEndian<uint32_t>(bytes + kVersionAt);
  header.ullDataOffset = ReadBigEndian<uint64_t>(bytes + kDataOffsetAt);
  return header;
}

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
  if (!layout) return bytes;
  PartLayout copy = *layout;
  EachBodyField([&](std::size_t at, auto member) { WriteBigEndian<uint32_t>(bytes.data() + at, member(copy)); },
                [&](std::size_t at, auto member) { WriteBigEndian<uint64_t>(bytes.data() + at, member(copy)); });
  return bytes;
}

PartLayout DecodeLayout(const uint8_t* bytes) {
  PartLayout layout{};
  EachBodyField([&](std::size_t at, auto member) { member(layout) = ReadBigEndian<uint32_t>(bytes + at); },
                [&](std::size_t at, auto member) { member(layout) = ReadBigEndian<uint64_t>(bytes + at); });
  layout.blRAID = layout.blRAID != 0;
  layout.blBuiltinStorage = layout.blBuiltinStorage != 0;
  return layout;
}

BodyField FieldAt(std::size_t position) {
  constexpr std::size_t kSizesAt = offsetof(PartLayout, ullSysSize);
  constexpr std::size_t kPartsAt = offsetof(PartLayout, parts);
  constexpr std::size_t kBuiltinAt = offsetof(PartLayout, blBuiltinStorage);
  if (position < offsetof(PartLayout, blRAID)) return BodyField::kVersion;
  if (position < kSizesAt) return BodyField::kRaid;
  if (position < kPartsAt) return BodyField::kSize;
  if (position >= kBuiltinAt) return BodyField::kBuiltin;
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
    highestEnd = std::max(highestEnd, span.start + span.size);
  }
  if (!any) return true;
  const uint64_t sector = offset / kSectorBytes;
  return sector > highestEnd || (lowestStart >= kLowestFirstStart && sector + kRoomBeforeFirst <= lowestStart);
}

}  // namespace orva::root_block
