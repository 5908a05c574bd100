// The bytes of a root block and where they lie: pure functions over values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/storage/root_block.h>

namespace orva::root_block {

constexpr uint64_t kPrimaryHeader = 256000;
constexpr uint64_t kPrimaryData = 262144;
constexpr uint64_t kBackupHeaderFromEnd = 512000;
constexpr uint64_t kBackupDataFromEnd = 505856;
// A data offset at or below the primary header's place belongs to no valid header.
constexpr uint64_t kLowestDataOffset = kPrimaryHeader;
constexpr uint64_t kSectorBytes = ORVA_SECTOR_BYTES;

// Header: 64-byte magic field, u32 version, u64 data offset.
constexpr std::size_t kMagicBytes = ROOT_BLOCK_MAGIC_SIZE;
constexpr std::size_t kHeaderBytes = kMagicBytes + sizeof(uint32_t) + sizeof(uint64_t);
constexpr std::size_t kBodyBytes = sizeof(PartLayout);
constexpr std::size_t kExtraBytes = sizeof(uint32_t);
constexpr char kMagic[] = "ORVANITE_ROOT_BLOCK";
constexpr uint32_t kNewVersion = 2;
// Versions above this read as the newest known one.
constexpr uint32_t kNewestKnownVersion = 2;

std::array<uint8_t, kHeaderBytes> EncodeHeader(const RootBlockHeader& header);
RootBlockHeader DecodeHeader(const uint8_t* bytes);
// The magic with its terminating zero, a version other than 0 and a data offset beyond kLowestDataOffset.
bool IsValidHeader(const RootBlockHeader& header);
// A header of this library: magic, version 2, the data offset.
RootBlockHeader NewHeader(uint64_t dataOffset);

// The layout big-endian, field by field; zeros for none.
std::array<uint8_t, kBodyBytes> EncodeLayout(const PartLayout* layout);
// The layout of the bytes, its flags made 0 or 1.
PartLayout DecodeLayout(const uint8_t* bytes);

// The name of the body's field that holds a byte position, for the messages of a short read or write.
enum class BodyField { kVersion, kRaid, kSize, kStart, kPartSize, kType, kBuiltin };
BodyField FieldAt(std::size_t position);

// One partition's sectors.
struct Span {
  uint64_t start = 0;
  uint64_t size = 0;
};
// Whether a byte offset of a disk lies outside its partitions: past the end of the last, or at least 500 sectors
// before the first when that starts at sector 2048 or later. Empty partitions do not count.
bool IsOffsetFree(uint64_t offset, const std::vector<Span>& partitions);

}  // namespace orva::root_block
