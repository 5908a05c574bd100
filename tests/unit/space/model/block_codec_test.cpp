// The space block's bytes, against images put together here from the format's offsets, field by field.
#include "space/model/block_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <orva/storage/raid.h>
#include <orva/storage/space_block.h>

#include "base/owned.h"

namespace orva::test {
namespace {

namespace blk = space::block;
using blk::Decoded;

// Layout 5 and its extension, as the format states them (n RAID UUIDs, m cache records).
constexpr std::size_t kAtVersion = 64;
// Each offset is the previous one plus that field's width: 72 + 256 = 328, 328 + 128 = 456, 456 +
// 256 = 712. They are spelled out here and not taken from the codec, so a field that shifts there
// makes these tests fail.
constexpr std::size_t kAtType = 68;
constexpr std::size_t kAtReference = 72;
constexpr std::size_t kAtReuse = 328;
constexpr std::size_t kAtDesc = 456;
constexpr std::size_t kAtVolDesc = 712;
constexpr std::size_t kAtCross = 968;
constexpr std::size_t kAtSlotMode = 972;
constexpr std::size_t kAtSlotUUID = 976;
constexpr std::size_t kAtHasLVM = 1232;
// The name fills the 128 bytes before the group's UUID, from 1236, directly behind the 4-byte flag
// at 1232.
constexpr std::size_t kAtVGName = 1364 - 128;
constexpr std::size_t kAtVGUUID = 1364;
constexpr std::size_t kAtPVCount = 1620;
constexpr std::size_t kAtRAIDCount = 1624;
constexpr std::size_t kAtRAIDUUIDs = 1628;
constexpr std::size_t kUUIDBytes = 64;
// A record is 64 bytes of UUID, 4 of mode, 8 of size and 4 of flags.
constexpr std::size_t kCacheBytes = 80;
// Everything from the tag on moves with the number of RAID UUIDs. For n = 2 the tag is at 1756,
// the extension at 1772 and the cache records at 1852. The n used here has to match the count
// stored at kAtRAIDCount.
constexpr std::size_t TagAt(std::size_t n) { return 1628 + 64 * n; }
constexpr std::size_t ExtensionAt(std::size_t n) { return 1644 + 64 * n; }
constexpr std::size_t CachesAt(std::size_t n) { return 1724 + 64 * n; }

constexpr char kMagic[] = "ORVANITE_SUPER_BLOCK";
constexpr char kUUID1[] = "1a2b3c4d:5e6f7a8b:9c0d1e2f:3a4b5c6d";
constexpr char kUUID2[] = "aaaaaaaa:bbbbbbbb:cccccccc:dddddddd";
constexpr char kCacheA[] = "cache-a-uuid";
constexpr char kCacheB[] = "cache-b-uuid";

// A disk image in the making: each field put where the format says, most significant byte first.
class Image {
 public:
  // The zero fill matters: it terminates the texts and makes every field that is not set read as 0
  // or empty.
  explicit Image(std::size_t size) : bytes_(size, 0) {}
  // Copies the characters without a NUL and without a bounds check, so the text has to fit the
  // image. Writing a shorter text over a longer one leaves the old tail; blank the field first.
  Image& Text(std::size_t at, std::string_view text) {
    std::memcpy(bytes_.data() + at, text.data(), text.size());
    return *this;
  }
  Image& Int(std::size_t at, uint32_t value) {
    // The shift goes 24, 16, 8, 0, so 6 is stored as 00 00 00 06.
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return *this;
  }
  // The same word with its bytes reversed, for the fields a reader accepts in either order.
  Image& Little(std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  // The high half goes first, which keeps all eight bytes in big-endian order.
  Image& Long(std::size_t at, uint64_t value) {
    Int(at, static_cast<uint32_t>(value >> 32));
    return Int(at + 4, static_cast<uint32_t>(value));
  }
  // The magic and the version word.
  Image& Header(uint32_t layout) { return Text(0, kMagic).Int(kAtVersion, layout); }
  // The extension's magic, new version, capability, feature and cache count.
  Image& Extension(std::size_t at, uint32_t newVersion, uint32_t capability, uint32_t feature, uint32_t caches) {
    return Text(at, kMagic)
        .Int(at + 64, newVersion)
        .Int(at + 68, capability)
        .Int(at + 72, feature)
        .Int(at + 76, caches);
  }
  Image& Cache(std::size_t at, std::string_view uuid, uint32_t mode, uint64_t size, uint32_t flags) {
    // The size sits at record offset 68, which is no multiple of 8: the fields are packed, and a
    // plain struct laid over them would usually not line up.
    return Text(at, uuid).Int(at + 64, mode).Long(at + 68, size).Int(at + 76, flags);
  }
  std::vector<uint8_t> Bytes() const { return bytes_; }
  // The first bytes only, to end an image early; length must not exceed the image size.
  std::vector<uint8_t> Bytes(std::size_t length) const { return {bytes_.begin(), bytes_.begin() + length}; }

 private:
  std::vector<uint8_t> bytes_;
};

// A layout-5 volume block with two arrays and two caches; the first slot holds cache A.
Image FullImage() {
  // 1852 + 2 * 80 = 2012 bytes, with nothing after the last record. The tests that cut the block
  // or raise a count depend on this exact end.
  Image image(CachesAt(2) + 2 * kCacheBytes);
  image.Header(5)
      .Int(kAtType, 1)
      .Text(kAtReference, "/volume3")
      .Text(kAtReuse, "reuse_7")
      .Text(kAtDesc, "first words")
      .Text(kAtVolDesc, "second words")
      .Int(kAtCross, 1)
      .Int(kAtSlotMode, 1)
      .Text(kAtSlotUUID, kCacheA)
      .Int(kAtHasLVM, 1)
      .Text(kAtVGName, "/dev/vg1002")
      .Text(kAtVGUUID, "vg-uuid")
      .Int(kAtPVCount, 2)
      .Int(kAtRAIDCount, 2)
      .Text(kAtRAIDUUIDs, kUUID1)
      .Text(kAtRAIDUUIDs + kUUIDBytes, kUUID2)
      .Text(TagAt(2), "ORVA_24")
      .Extension(ExtensionAt(2), 6, 6, 1, 2)
      .Cache(CachesAt(2), kCacheA, 1, 123456789012ULL, 2U << 16 | 1)
      .Cache(CachesAt(2) + kCacheBytes, kCacheB, 2, 42, 0);
  return image;
}

TEST(SpaceBlockCodec, ReadsEveryFieldOfLayoutFive) {
  const auto result = blk::Decode(FullImage().Bytes());
  ASSERT_EQ(result.status, Decoded::kBlock);
  const blk::Block& block = result.block;
  EXPECT_TRUE(result.extension);
  EXPECT_FALSE(result.cachesInconsistent);
  EXPECT_EQ(block.magic, kMagic);
  // This comes from the extension and differs from the layout number 5 in the header.
  EXPECT_EQ(block.newVersion, 6u);
  EXPECT_EQ(block.capability, 6u);
  EXPECT_EQ(block.feature, 1u);
  EXPECT_EQ(block.spaceType, 1u);
  EXPECT_EQ(block.reference, "/volume3");
  EXPECT_EQ(block.reuseId, "reuse_7");
  EXPECT_EQ(block.desc, "first words");
  EXPECT_EQ(block.volDesc, "second words");
  EXPECT_EQ(block.crossEUnit, 1u);
  EXPECT_EQ(block.hasLVM, 1u);
  EXPECT_EQ(block.vgName, "/dev/vg1002");
  EXPECT_EQ(block.vgUUID, "vg-uuid");
  EXPECT_EQ(block.designedPVCount, 2u);
  EXPECT_EQ(block.raidUUIDs, (std::vector<std::string>{kUUID1, kUUID2}));
  EXPECT_EQ(block.tag, "ORVA_24");
  ASSERT_EQ(block.caches.size(), 2u);
  // The stored flags are 2 << 16 | 1: the upper half gives the id 2 at the end of the entry, and
  // bit 0 gives the first of the three flags.
  EXPECT_EQ(block.caches[0], (blk::CacheEntry{kCacheA, 1, 123456789012ULL, 1, 0, 0, 2}));
  EXPECT_EQ(block.caches[1], (blk::CacheEntry{kCacheB, 2, 42, 0, 0, 0, 1})) << "no cache id reads as 1";
}

// Where each older layout keeps its fields; 0 for a field it does not have.
struct LayoutCase {
  uint32_t layout;
  // 0 can mean absent because the magic occupies that offset in every layout.
  std::size_t cross, reuse, desc, volDesc, hasLVM, vgName, vgUUID, pvCount, raidCount;
  std::size_t end;  // where the extension begins, with two RAID UUIDs
};

// gtest calls this to print the parameter; otherwise it would dump the raw bytes of the struct.
void PrintTo(const LayoutCase& layout, std::ostream* out) { *out << "layout " << layout.layout; }

class SpaceBlockLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(SpaceBlockLayouts, ReadWithAndWithoutTheExtension) {
  const LayoutCase& c = GetParam();
  // Room for the extension's 64-byte magic, its four words and one cache record, even in the round
  // that leaves them zero.
  Image image(c.end + 64 + 16 + kCacheBytes);
  image.Header(c.layout).Int(kAtType, 2).Text(kAtReference, "LUN-4");
  if (c.cross) image.Int(c.cross, 1);
  // The reuse id and the two descriptions exist together or not at all, so one offset decides for
  // all three.
  if (c.reuse) image.Text(c.reuse, "reuse_1").Text(c.desc, "d1").Text(c.volDesc, "d2");
  image.Int(c.hasLVM, 1).Text(c.vgName, "/dev/vg3").Text(c.vgUUID, "vgu").Int(c.pvCount, 3);
  // The UUIDs follow the 4-byte count directly, 64 bytes each.
  if (c.raidCount) image.Int(c.raidCount, 2).Text(c.raidCount + 4, kUUID1).Text(c.raidCount + 4 + kUUIDBytes, kUUID2);

  for (const bool extension : {false, true}) {
    SCOPED_TRACE(extension ? "with the extension" : "without the extension");
    // Each round starts from the same base image, so the extension of one round cannot show up in
    // another.
    Image copy = image;
    if (extension) copy.Extension(c.end, 7, 2, 3, 1).Cache(c.end + 80, kCacheB, 4, 9, 5U << 16);
    const auto result = blk::Decode(copy.Bytes());
    ASSERT_EQ(result.status, Decoded::kBlock);
    const blk::Block& block = result.block;
    EXPECT_EQ(result.extension, extension);
    // Without the extension's magic there is no new version to read, and the layout number takes
    // its place.
    EXPECT_EQ(block.newVersion, extension ? 7u : c.layout);
    EXPECT_EQ(block.capability, extension ? 2u : 0u);
    EXPECT_EQ(block.feature, extension ? 3u : 0u);
    EXPECT_EQ(block.spaceType, 2u);
    EXPECT_EQ(block.reference, "LUN-4");
    EXPECT_EQ(block.crossEUnit, c.cross ? 1u : 0u);
    EXPECT_EQ(block.reuseId, c.reuse ? "reuse_1" : "");
    EXPECT_EQ(block.desc, c.reuse ? "d1" : "");
    EXPECT_EQ(block.volDesc, c.reuse ? "d2" : "");
    EXPECT_EQ(block.hasLVM, 1u);
    EXPECT_EQ(block.vgName, "/dev/vg3");
    EXPECT_EQ(block.vgUUID, "vgu");
    EXPECT_EQ(block.designedPVCount, 3u);
    const std::vector<std::string> uuids =
        c.raidCount ? std::vector<std::string>{kUUID1, kUUID2} : std::vector<std::string>{};
    EXPECT_EQ(block.raidUUIDs, uuids);
    EXPECT_EQ(block.tag, "") << "only layout 5 has a tag";
    if (extension) {
      // These layouts have no cache slot, so the list is taken as it is, with nothing to compare
      // it to.
      EXPECT_EQ(block.caches, (std::vector<blk::CacheEntry>{{kCacheB, 4, 9, 0, 0, 0, 5}}));
    } else {
      EXPECT_TRUE(block.caches.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Older, SpaceBlockLayouts,
                         testing::Values(LayoutCase{1, 0, 0, 0, 0, 328, 332, 460, 716, 0, 720},
                                         LayoutCase{2, 0, 0, 0, 0, 328, 332, 460, 716, 720, 724 + 128},
                                         LayoutCase{3, 328, 0, 0, 0, 332, 336, 464, 720, 724, 728 + 128},
                                         LayoutCase{4, 968, 328, 456, 712, 972, 976, 1104, 1360, 1364, 1368 + 128}),
                         [](const auto& layout) { return "Layout" + std::to_string(layout.param.layout); });

TEST(SpaceBlockCodec, TakesWordsStoredLittleEndianWhereTheFormatAllows) {
  // Layout 1: version, type, volume-group flag and count; the extension's three words.
  Image image(720 + 80 + 4);
  // Offsets 328 and 716 are the volume-group flag and the count of layout 1; this layout stores no
  // RAID count.
  image.Text(0, kMagic).Little(kAtVersion, 1).Little(kAtType, 4).Little(328, 1).Little(716, 2);
  // The extension begins at 720, so its words are at 784, 788, 792 and 796. The cache count at 796
  // is written big-endian, though a zero looks the same either way.
  image.Text(720, kMagic).Little(784, 6).Little(788, 4).Little(792, 1).Int(796, 0);
  const auto result = blk::Decode(image.Bytes());
  ASSERT_EQ(result.status, Decoded::kBlock);
  EXPECT_EQ(result.block.newVersion, 6u);
  EXPECT_EQ(result.block.spaceType, 4u);
  EXPECT_EQ(result.block.hasLVM, 1u);
  EXPECT_EQ(result.block.designedPVCount, 2u);
  EXPECT_EQ(result.block.capability, 4u);
  EXPECT_EQ(result.block.feature, 1u);

  Image five = FullImage();
  // Only the version word is reversed; the rest of the image stays big-endian.
  five.Little(kAtVersion, 5);
  EXPECT_EQ(blk::Decode(five.Bytes()).status, Decoded::kBlock) << "bytes 05 00 00 00";
  // Layout 2 onward is big-endian only: a count stored little-endian is a count of 2^25.
  five.Little(kAtRAIDCount, 2);
  EXPECT_EQ(blk::Decode(five.Bytes()).status, Decoded::kTooManyRAIDs);
}

TEST(SpaceBlockCodec, CachesComeFromTheSlotAndTheExtension) {
  // For a type other than 4, the slot has to match the first record in UUID and mode. If it does,
  // the list is used; if not, only the slot's entry stays and the mismatch is flagged. Type 4
  // makes no such comparison: a filled slot comes first and the whole list follows, which is why
  // B, A, B has a repeat. An empty slot adds no entry for either kind.
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t slotMode;
    const char* slotUUID;
    std::vector<std::string> expected;
    bool inconsistent;
  };
  const Case cases[] = {
      {"SlotAndListAgree", 1, 1, kCacheA, {kCacheA, kCacheB}, false},
      {"EmptySlotAddsNothing", 2, BLOCK_CACHE_MODE_NONE, "", {kCacheA, kCacheB}, false},
      {"ListStartsElsewhere", 1, 1, kCacheB, {kCacheB}, true},
      {"SameUUIDOtherMode", 1, 2, kCacheA, {kCacheA}, true},
      {"PoolTakesTheListAfterItsSlot", 4, 5, kCacheB, {kCacheB, kCacheA, kCacheB}, false},
      {"PoolWithEmptySlot", 4, BLOCK_CACHE_MODE_NONE, "", {kCacheA, kCacheB}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = FullImage();
    // The whole slot is blanked before the new UUID goes in, since an empty text writes nothing
    // and would leave cache A in place.
    image.Int(kAtType, c.type).Int(kAtSlotMode, c.slotMode).Text(kAtSlotUUID, std::string(256, '\0'));
    image.Text(kAtSlotUUID, c.slotUUID);
    const auto result = blk::Decode(image.Bytes());
    ASSERT_EQ(result.status, Decoded::kBlock);
    std::vector<std::string> uuids;
    uuids.reserve(result.block.caches.size());
    for (const auto& entry : result.block.caches) uuids.push_back(entry.uuid);
    EXPECT_EQ(uuids, c.expected);
    // A mismatch is reported beside the block and does not fail the decoding; the status above is
    // still kBlock.
    EXPECT_EQ(result.cachesInconsistent, c.inconsistent);
  }

  // Without cache records the slot's entry stays, with nothing but its UUID and mode.
  Image none = FullImage();
  none.Int(ExtensionAt(2) + 76, 0);
  // The image ends right behind the cache count, and a count of 0 asks for no bytes after it.
  const auto result = blk::Decode(none.Bytes(CachesAt(2)));
  ASSERT_EQ(result.status, Decoded::kBlock);
  // The id stays 0 here, whereas a record read from the list with id 0 gets 1.
  EXPECT_EQ(result.block.caches, (std::vector<blk::CacheEntry>{{kCacheA, 1, 0, 0, 0, 0, 0}}));
}

TEST(SpaceBlockCodec, SplitsTheCacheFlags) {
  // Bits 0, 1 and 2 become the three flags in that order, and the upper 16 bits the id. For 3 <<
  // 16 | 0x5 that is 1, 0, 1 and id 3. Bits 3 to 7 are ignored, so 0xF8 reads like 0 and gets the
  // default id 1.
  const struct {
    uint32_t flags;
    blk::CacheEntry expected;
  } cases[] = {
      {3U << 16 | 0x5, {kCacheB, 2, 42, 1, 0, 1, 3}},
      {0x2, {kCacheB, 2, 42, 0, 1, 0, 1}},
      {0xFFFFU << 16 | 0x7, {kCacheB, 2, 42, 1, 1, 1, 0xFFFF}},
      {0xF8, {kCacheB, 2, 42, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    Image image = FullImage();
    // The second record is changed because the first one is compared with the slot.
    image.Int(CachesAt(2) + kCacheBytes + 76, c.flags);
    const auto result = blk::Decode(image.Bytes());
    ASSERT_EQ(result.status, Decoded::kBlock);
    EXPECT_EQ(result.block.caches.at(1), c.expected) << std::hex << c.flags;
  }
}

TEST(SpaceBlockCodec, NamesAnUnknownTagAndCutsUnterminatedTexts) {
  Image image = FullImage();
  // Fills all 16 bytes, so the tag has no NUL within its field.
  image.Text(TagAt(2), std::string(16, 'Z'));
  image.Text(kAtReference, std::string(256, 'r'));
  image.Text(kAtRAIDUUIDs, std::string(64, 'u'));
  image.Text(CachesAt(2) + kCacheBytes, std::string(64, 'c'));
  const auto result = blk::Decode(image.Bytes());
  ASSERT_EQ(result.status, Decoded::kBlock);
  EXPECT_EQ(result.block.tag, "ORVA_UNKNOW");
  // The last byte of a text field is never part of the text: a width of 256 gives at most 255
  // characters, and 64 gives 63.
  EXPECT_EQ(result.block.reference, std::string(255, 'r'));
  EXPECT_EQ(result.block.raidUUIDs.at(0), std::string(63, 'u'));
  EXPECT_EQ(result.block.caches.at(1).uuid, std::string(63, 'c'));
  for (const char* tag : {"ORVA_06", "ORVA_12", "ORVA_24"}) {
    // Blanked first, or the Z characters would remain behind the shorter tag and make it unknown
    // again.
    image.Text(TagAt(2), std::string(16, '\0')).Text(TagAt(2), tag);
    EXPECT_EQ(blk::Decode(image.Bytes()).block.tag, tag);
  }
  image.Text(TagAt(2), std::string(16, '\0')).Text(TagAt(2), "ORVA_12x");
  EXPECT_EQ(blk::Decode(image.Bytes()).block.tag, "ORVA_UNKNOW") << "compared with its NUL";
}

TEST(SpaceBlockCodec, RefusesGarbledAndHostileBlocks) {
  const struct {
    const char* name;
    std::size_t at;
    // Overlaid in place, so the block keeps its 2012 bytes and only the named field differs. A
    // count is first held to the limit of 1024 and then to the bytes present: 1025 RAIDs are too
    // many, while 1024 are allowed but would need 65536 bytes from 1628 on. Three cache records
    // would end at 1852 + 240 = 2092. The character at offset 20 is the NUL behind the magic's 20
    // letters, which is compared too.
    std::vector<uint8_t> bytes;  // put over the full image
    Decoded expected;
  } cases[] = {
      {"MagicWithoutItsNUL", 20, {'X'}, Decoded::kNoBlock},
      {"MagicMisspelt", 3, {'a'}, Decoded::kNoBlock},
      {"LayoutZero", kAtVersion, {0, 0, 0, 0}, Decoded::kNoBlock},
      {"LayoutSix", kAtVersion, {0, 0, 0, 6}, Decoded::kBadVersion},
      {"LayoutHuge", kAtVersion, {0x7F, 0xFF, 0xFF, 0xFF}, Decoded::kBadVersion},
      {"RAIDCount1025", kAtRAIDCount, {0, 0, 4, 1}, Decoded::kTooManyRAIDs},
      {"RAIDCountHuge", kAtRAIDCount, {0xFF, 0xFF, 0xFF, 0xFF}, Decoded::kTooManyRAIDs},
      {"RAIDCountPastTheEnd", kAtRAIDCount, {0, 0, 4, 0}, Decoded::kShortRAIDCount},
      {"NewVersionFive", ExtensionAt(2) + 64, {0, 0, 0, 5}, Decoded::kBadNewVersion},
      {"NewVersionZero", ExtensionAt(2) + 64, {0, 0, 0, 0}, Decoded::kBadNewVersion},
      {"CacheCount1025", ExtensionAt(2) + 76, {0, 0, 4, 1}, Decoded::kTooManyCaches},
      {"CacheCountHuge", ExtensionAt(2) + 76, {0xFF, 0xFF, 0xFF, 0xFF}, Decoded::kTooManyCaches},
      {"CacheCountPastTheEnd", ExtensionAt(2) + 76, {0, 0, 0, 3}, Decoded::kShortCacheInfo},
  };
  for (const auto& c : cases) {
    auto bytes = FullImage().Bytes();
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
    EXPECT_EQ(blk::Decode(bytes).status, c.expected) << c.name;
  }
  // Anything after a garbled extension magic is not read: the block is whole without it.
  auto bytes = FullImage().Bytes();
  // XOR with 0xFF changes the byte whatever it was, so the extension's magic cannot match.
  bytes[ExtensionAt(2) + 5] ^= 0xFF;
  const auto result = blk::Decode(bytes);
  EXPECT_EQ(result.status, Decoded::kBlock);
  EXPECT_FALSE(result.extension);
  // The layout number again, although a new version of 6 still stands behind the damaged magic.
  EXPECT_EQ(result.block.newVersion, 5u);
  EXPECT_EQ(result.block.caches.size(), 1u) << "the slot's";
}

// What a block cut after so many bytes reads as.
Decoded CutAt(std::size_t length) {
  // The tests run from the front of the block to its end, and the first bound above the length
  // wins, so their order matters. A cut at 1700 passes 1624 but not 1756 and gives
  // kShortRAIDCount, a status that covers the UUIDs as well as the count.
  if (length < 64) return Decoded::kShortMagic;
  if (length < kAtType) return Decoded::kShortVersion;
  if (length < kAtHasLVM) return Decoded::kShortSpaceInfo;
  if (length < kAtRAIDCount) return Decoded::kShortLVMInfo;
  if (length < TagAt(2)) return Decoded::kShortRAIDCount;
  if (length < ExtensionAt(2)) return Decoded::kShortTag;
  // From 1772 to 1835 bytes the block counts as complete, because older blocks end without an
  // extension. One byte more completes the magic, and from there each missing word is an error.
  if (length < ExtensionAt(2) + 64) return Decoded::kBlock;  // no extension
  if (length < ExtensionAt(2) + 68) return Decoded::kShortNewVersion;
  if (length < ExtensionAt(2) + 72) return Decoded::kShortCapability;
  if (length < ExtensionAt(2) + 76) return Decoded::kShortFeature;
  // The cache count and the records share this status, from 1848 bytes up to 2011.
  if (length < CachesAt(2) + 2 * kCacheBytes) return Decoded::kShortCacheInfo;
  return Decoded::kBlock;
}

// The fields of FullImage in order: where each begins, its width, and whether it is a text.
struct FieldSpan {
  std::size_t at;
  std::size_t width;
  bool text;
};
// The spans have to adjoin without gaps or overlaps, because the cut test looks for the one span
// that holds a given length.
std::vector<FieldSpan> FullImageFields() {
  std::vector<FieldSpan> fields = {{0, 64, true},
                                   {kAtVersion, 4, false},
                                   {kAtType, 4, false},
                                   {kAtReference, 256, true},
                                   {kAtReuse, 128, true},
                                   {kAtDesc, 256, true},
                                   {kAtVolDesc, 256, true},
                                   {kAtCross, 4, false},
                                   {kAtSlotMode, 4, false},
                                   {kAtSlotUUID, 256, true},
                                   {kAtHasLVM, 4, false},
                                   {kAtVGName, 128, true},
                                   {kAtVGUUID, 256, true},
                                   {kAtPVCount, 4, false},
                                   {kAtRAIDCount, 4, false},
                                   {kAtRAIDUUIDs, 64, true},
                                   {kAtRAIDUUIDs + 64, 64, true},
                                   {TagAt(2), 16, true},
                                   {ExtensionAt(2), 64, true}};
  // Adds the four words of the extension, at 1836, 1840, 1844 and 1848.
  for (std::size_t at = ExtensionAt(2) + 64; at < CachesAt(2); at += 4) fields.push_back({at, 4, false});
  for (std::size_t at = CachesAt(2); at < CachesAt(2) + 2 * kCacheBytes; at += kCacheBytes) {
    fields.insert(fields.end(), {{at, 64, true}, {at + 64, 4, false}, {at + 68, 8, false}, {at + 76, 4, false}});
  }
  return fields;
}

TEST(SpaceBlockCodec, ACutBlockFailsAtTheFieldWhereItEnds) {
  const auto full = FullImage().Bytes();
  const auto fields = FullImageFields();
  // Covers every length from the empty block to the whole one, both ends included.
  for (std::size_t length = 0; length <= full.size(); ++length) {
    // A view on the first bytes without a copy; full has to outlive the call.
    const auto result = blk::Decode(std::span<const uint8_t>(full.data(), length));
    ASSERT_EQ(result.status, CutAt(length)) << "cut after " << length << " bytes";
    if (result.status == Decoded::kBlock) {
      // Within kBlock this flag separates a block that ends inside the extension's magic from one
      // that has all of it.
      EXPECT_EQ(result.extensionCut, length < ExtensionAt(2) + 64);
      // Any length between the complete magic and the full image has a failing status, so of the
      // lengths that reach this line only the last has an extension.
      EXPECT_EQ(result.extension, length == full.size());
    }
    // The short read is told as what the field it ended in got of its width.
    if (length == full.size()) {
      EXPECT_FALSE(result.cut);
      continue;
    }
    const FieldSpan* field = nullptr;
    for (const FieldSpan& span : fields) {
      // A cut exactly where a field starts belongs to that field, with 0 bytes read. A cut at 1700
      // lies in the second UUID, which starts at 1692: 8 bytes of 64, a text.
      if (span.at <= length && length < span.at + span.width) field = &span;
    }
    ASSERT_TRUE(field);
    ASSERT_TRUE(result.cut) << length;
    // value_or avoids reading an empty optional without a check; the assertion above has already
    // ruled that case out.
    const blk::CutField cut = result.cut.value_or(blk::CutField{});
    EXPECT_EQ(cut.got, length - field->at) << length;
    EXPECT_EQ(cut.width, field->width) << length;
    EXPECT_EQ(cut.text, field->text) << length;
  }
}

TEST(SpaceBlockCodec, WritesLayoutFiveWithTheExtension) {
  blk::Block block;
  block.magic = kMagic;
  block.newVersion = 6;
  block.capability = 0x100;  // what a read gave; the writer stores its own
  // Bit 0 is added to the feature word and the other bits are kept, hence the 0x11 expected below.
  block.feature = 0x10;
  block.spaceType = 1;
  block.reference = "/volume3";
  block.reuseId = "reuse_7";
  block.desc = "first words";
  block.volDesc = "second words";
  block.crossEUnit = 1;
  block.hasLVM = 1;
  block.vgName = "/dev/vg1002";
  block.vgUUID = "vg-uuid";
  block.designedPVCount = 2;
  block.raidUUIDs = {kUUID1, kUUID2};
  block.tag = "ORVA_24";
  // The first entry also fills the cache slot of the block. The second has id 0 and is written as
  // 0; the default of 1 belongs to reading.
  block.caches = {{kCacheA, 1, 123456789012ULL, 1, 0, 0, 2}, {kCacheB, 2, 42, 0, 0, 0, 0}};

  Image expected = FullImage();
  expected.Int(ExtensionAt(2) + 72, 0x11);
  // The second argument is the capability to store; 6 replaces the 0x100 held by the block.
  const auto bytes = blk::Encode(block, 6);
  // 1724 + 2 * 64 + 2 * 80 = 2012 bytes.
  ASSERT_EQ(bytes.size(), blk::EncodedLength(2, 2));
  EXPECT_EQ(bytes, expected.Bytes());

  // A storage pool keeps its first slot empty; a block read without extension is written as generation 6.
  block.spaceType = 4;
  block.newVersion = 5;
  block.feature = 0;
  // Both caches stay in the extension's list; only the slot is emptied, which means mode 3 and a
  // blank UUID.
  expected.Int(kAtType, 4).Int(kAtSlotMode, 3).Text(kAtSlotUUID, std::string(256, '\0'));
  // The new version is raised from 5 to 6, the capability comes from the argument 2, and the
  // feature 0 gains its bit 0.
  expected.Int(ExtensionAt(2) + 64, 6).Int(ExtensionAt(2) + 68, 2).Int(ExtensionAt(2) + 72, 1);
  EXPECT_EQ(blk::Encode(block, 2), expected.Bytes());
  block.newVersion = 9;
  // Offset 67 is the last byte of the big-endian word at 64, where a small number shows.
  EXPECT_EQ(blk::Encode(block, 2)[ExtensionAt(2) + 67], 9) << "a later generation is kept";

  // An empty block: no magic, an empty first slot, no lists.
  Image empty(CachesAt(0));
  // The layout number, the slot mode and the extension's words are written even for an empty
  // block. Its magic is not filled in at either place, so the caller has to set it before the
  // result can be read back.
  empty.Int(kAtVersion, 5).Int(kAtSlotMode, 3).Int(ExtensionAt(0) + 64, 6).Int(ExtensionAt(0) + 68, 2);
  empty.Int(ExtensionAt(0) + 72, 1);
  EXPECT_EQ(blk::Encode(blk::Block{}, 2), empty.Bytes());
}

TEST(SpaceBlockCodec, WhatIsWrittenReadsBack) {
  blk::Block block;
  block.magic = kMagic;
  block.spaceType = 8;
  // Longer than its field of 256, like the first UUID below, so the writer has to cut them to fit
  // and leave room for the NUL.
  block.reference = std::string(300, 'r');
  block.raidUUIDs = {std::string(100, 'u'), kUUID2};
  block.tag = "ORVA_18";
  // Flags of 5 and 9 are outside 0 and 1; any non-zero value is written as a set bit and comes
  // back as 1.
  block.caches = {{kCacheA, 4, 7, 5, 0, 9, 0}};
  const auto result = blk::Decode(blk::Encode(block, 2));
  ASSERT_EQ(result.status, Decoded::kBlock);
  EXPECT_EQ(result.block.reference, std::string(255, 'r'));
  EXPECT_EQ(result.block.raidUUIDs, (std::vector<std::string>{std::string(63, 'u'), kUUID2}));
  EXPECT_EQ(result.block.tag, "ORVA_UNKNOW");
  EXPECT_EQ(result.block.feature, 1u);
  // Type 8 uses the slot, and its entry agrees with the only record, so the cache appears once.
  // The id 0 comes back as 1.
  EXPECT_EQ(result.block.caches, (std::vector<blk::CacheEntry>{{kCacheA, 4, 7, 1, 0, 1, 1}}));

  // Lists longer than a reader takes are written, and refused on reading.
  block.raidUUIDs.assign(1025, kUUID1);
  EXPECT_EQ(blk::Decode(blk::Encode(block, 2)).status, Decoded::kTooManyRAIDs);
  block.raidUUIDs.assign(1024, kUUID1);
  block.caches.assign(1024, {kCacheA, 1, 0, 0, 0, 0, 1});
  const auto longest = blk::Encode(block, 2);
  // 1724 + 1024 * 64 + 1024 * 80 = 149180 bytes, the largest block that both limits allow.
  EXPECT_EQ(longest.size(), blk::kLongestBlock);
  EXPECT_EQ(blk::Decode(longest).status, Decoded::kBlock);
}

TEST(SpaceBlockPlace, FollowsTheStartOfPartitionOne) {
  // Below sector 2048 the block goes to byte 20480, which is sector 40.
  for (const uint64_t start : {0, 34, 63, 256, 2047}) EXPECT_EQ(blk::PlaceOf(start).block, 20480u) << start;
  // From 2048 on it goes to byte 512000, which is sector 1000; the bound itself belongs here.
  for (const uint64_t start : {2048, 8192, 1 << 30}) EXPECT_EQ(blk::PlaceOf(start).block, 512000u) << start;
  // The place not chosen is returned as well.
  EXPECT_EQ(blk::PlaceOf(63).other, 512000u);
  EXPECT_EQ(blk::PlaceOf(2048).other, 20480u);
}

struct RoomCase {
  const char* name;
  uint64_t offset;
  std::size_t length;
  // The offset and length are in bytes, but the spans are a start and a size in 512-byte sectors.
  std::vector<blk::Span> partitions;
  bool meets;
  uint64_t room;  // what removal zeroes
};

void PrintTo(const RoomCase& room, std::ostream* out) { *out << room.name; }

class SpaceBlockRoom : public testing::TestWithParam<RoomCase> {};

TEST_P(SpaceBlockRoom, StaysOutOfEveryPartition) {
  const RoomCase& c = GetParam();
  // An overlap needs a sector in common. With partition 1 at 63, the bytes from 20480 to 32256 are
  // available: a length of 11776 just fits and 11777 meets the partition.
  EXPECT_EQ(blk::MeetsPartition(c.offset, c.length, c.partitions), c.meets);
  // The room runs from the offset to the lowest start of any partition, and is 0 if that start is
  // at or before the offset or there is no partition. With starts at 8192 and 1003 it is 3 * 512 =
  // 1536. Sizes play no part, so the empty partition at 63 still limits it to 11776, and one that
  // ends well before the block still gives 0.
  EXPECT_EQ(blk::RoomBeforePartitions(c.offset, c.partitions), c.room);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceBlockRoom,
    testing::Values(RoomCase{"Sector63Fits", 20480, 11776, {{63, 1000}, {1063, 1000}}, false, 11776},
                    RoomCase{"Sector63OneByteTooLong", 20480, 11777, {{63, 1000}}, true, 11776},
                    RoomCase{"GptSector34", 20480, 1724, {{34, 1000}}, true, 0},
                    RoomCase{"Sector40", 20480, 1724, {{40, 1000}}, true, 0},
                    RoomCase{"Sector2048", 512000, 1724, {{2048, 1000}}, false, 536576},
                    RoomCase{"APartitionBeforePartitionOne", 512000, 1724, {{8192, 100}, {1003, 40}}, true, 1536},
                    RoomCase{"APartitionWellBefore", 512000, 1724, {{8192, 100}, {40, 500}}, false, 0},
                    RoomCase{"APartitionAfterTheBlock", 512000, 1724, {{8192, 100}, {1100, 40}}, false, 51200},
                    RoomCase{"EmptyPartitionsTakeNoRoom", 20480, 1724, {{63, 0}, {2048, 10}}, false, 11776},
                    RoomCase{"NoPartition", 512000, 1724, {}, false, 0}),
    [](const auto& room) { return std::string(room.param.name); });

// One array with its members, pushed to the list.
void AddArray(RAIDList** list, int32_t number, const std::vector<std::pair<const char*, uint32_t>>& members) {
  RAIDInfo* info = RAIDInfoAlloc();
  info->mdNumber = number;
  for (const auto& [path, state] : members) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    // Copies with no length check, so the path and its NUL have to fit szPath.
    std::strcpy(disk->szPath, path);
    disk->state = state;
    RAIDDiskListPush(&info->pDisks, disk);
  }
  // A fatal assertion is possible here because the function returns void, but it leaves only this
  // function and not the calling test.
  ASSERT_EQ(RAIDListPush(list, info), 0);
}

TEST(SpaceBlockArrays, TellWhichDisksToLeaveAloneAndWhichMayFailToFlush) {
  Owned<RAIDList> arrays;
  // The push functions take the address of a raw pointer, so the list is built here and handed to
  // its owner only once complete.
  RAIDList* raw = nullptr;
  AddArray(&raw, 2,
           {{"/dev/sdb3", RAID_DISK_FAULTY}, {"/dev/sdc3", RAID_DISK_IN_SYNC}, {"/dev/sdd3", RAID_DISK_ERROR}});
  AddArray(&raw, 100, {{"/dev/sdg3", RAID_DISK_REBUILDING}, {"/dev/nvme0n1p3", RAID_DISK_FAULTY}});
  AddArray(&raw, 101, {{"/dev/sde", RAID_DISK_IN_SYNC}, {"/dev/sdf3", RAID_DISK_HOT_SPARE}});
  arrays.reset(raw);
  const auto disks = blk::ArrayDisksOf(arrays.get());
  // Array 101 is the one with a whole disk as a member, /dev/sde. Its other disk is listed too,
  // although that member is the partition sdf3.
  EXPECT_EQ(disks.oldEUnit, (std::set<std::string>{"/dev/sde", "/dev/sdf"}));
  // The faulty and error states count; in sync, rebuilding and hot spare do not. Members are
  // reduced to their disks, which takes off the 3 of sdb3 but the whole p3 of nvme0n1p3.
  EXPECT_EQ(disks.faulty, (std::set<std::string>{"/dev/sdb", "/dev/sdd", "/dev/nvme0n1"}));
  // No list at all is accepted and gives no disks.
  EXPECT_TRUE(blk::ArrayDisksOf(nullptr).faulty.empty());
}

}  // namespace
}  // namespace orva::test
