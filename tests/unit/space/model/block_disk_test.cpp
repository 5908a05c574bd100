// The space block on disks that the kernel seems to have, under md arrays that this program answers for: where it
// lies, what it leaves alone, and the spaces that carry it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace {

// The md arrays that run, their UUIDs, and the arrays whose members cannot be read for a block.
std::vector<orva::test::ArraySpec> gArrays;
// Keyed by md path. A path with no entry makes RAIDUUIDGet answer 0, which is how a test gives an
// array no UUID.
std::map<std::string, std::string> gUUIDs;
// Holds md paths, checked by ORVASpaceRAIDBlockGet alone; an array listed here is still found by
// RAIDInfoEnum and RAIDInfoGet.
std::set<std::string> gUnreadable;

}  // namespace

// Answers in place of the library's function of the same name, building a new list from gArrays at
// each call. An empty gArrays gives a null list and the count 0.
extern "C" int RAIDInfoEnum(RAIDList** ppList) {
  RAIDList* list = nullptr;
  // RAIDListPush inserts right after the head, so three arrays a, b, c come out as a, c, b. A test
  // that depends on the order should build its list with ArraysOf.
  for (const auto& spec : gArrays) RAIDListPush(&list, orva::test::MakeArray(spec));
  *ppList = list;
  return static_cast<int>(gArrays.size());
}

// Finds an array by its exact path and answers 1, or 0 when no spec matches, in which case *ppInfo
// is left as it was. An array has to be in gArrays before code under test can look it up by path.
extern "C" int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  for (const auto& spec : gArrays) {
    if (std::strcmp(spec.path, szPath) != 0) continue;
    *ppInfo = orva::test::MakeArray(spec);
    return 1;
  }
  return 0;
}

// Three answers: 1 with the UUID in the buffer, 0 for an array without an entry in gUUIDs, and -1
// when CopyText reports that it failed.
extern "C" int RAIDUUIDGet(const char* szMdPath, char* szBuffer, size_t cbBuffer) {
  const auto found = gUUIDs.find(szMdPath);
  if (found == gUUIDs.end()) return 0;
  return orva::CopyText(szBuffer, cbBuffer, found->second) ? 1 : -1;
}

// An unreadable array answers -1; the others as the library answers.
extern "C" int ORVASpaceRAIDBlockGet(const RAIDInfo* pRAID, SpaceBlock* pBlock) {
  // A null array skips the set lookup, which would read its path, and goes on to the library, so
  // the library's own answer to null is what a test sees.
  if (pRAID && gUnreadable.count(pRAID->szPath)) return -1;
  using Get = int (*)(const RAIDInfo*, SpaceBlock*);
  // RTLD_NEXT looks for the symbol in the objects after this one, so it finds the library's
  // function; a plain call by name would come back here and recurse without end. The static keeps
  // the address after the first lookup.
  static const auto library = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "ORVASpaceRAIDBlockGet"));
  return library(pRAID, pBlock);
}

namespace orva::test {
namespace {

// Counted in sectors of 512 bytes: 24 << 21 is 50331648 sectors, and each GiB is 1 << 21 of them.
constexpr uint64_t kDiskSectors = 24ULL << 21;  // 24 GiB, sparse
// The two places of a block, as byte offsets: 20480 is the start of sector 40, and 512000 below is
// the start of sector 1000. Partition starts in the tests are sectors, so they must be multiplied
// by 512 before they are compared with these.
constexpr uint64_t kLow = 20480;
constexpr uint64_t kHigh = 512000;
// This is the real system path, not one in a temporary directory. The fixture rewrites it at each
// Add and unlinks it at the end, so tests using it must not run side by side on one file system.
constexpr const char* kPorts = "/etc/orva/disk_port.conf";
constexpr char kMagic[] = "ORVANITE_SUPER_BLOCK";
// Partitions 1 and 2 of the built-in layouts of versions 8 and 9.
const std::vector<FakePartition> kVersion8 = {{1, 2048, 4980480}, {2, 4982528, 4194304}};
// Number, first sector and sector count. In both layouts partition 2 follows directly: 2048 +
// 4980480 = 4982528, and 8192 + 16777216 = 16785408. Both start partition 1 at sector 2048 or
// later, so both put the block at kHigh.
const std::vector<FakePartition> kVersion9 = {{1, 8192, 16777216}, {2, 16785408, 4194304}};

// Bytes that cannot be read stay zero, since the vector starts out zeroed and the stream is not
// checked. AllZero on the result therefore also holds for a range past the end of the disk.
std::vector<uint8_t> BytesAt(const std::string& disk, uint64_t offset, std::size_t size) {
  std::vector<uint8_t> bytes(size);
  std::ifstream file("/dev/" + disk, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return bytes;
}

void PutBytes(const std::string& disk, uint64_t offset, const std::vector<uint8_t>& bytes) {
  // Opening for both input and output keeps the rest of the disk's content; output alone would
  // truncate the file to nothing.
  std::fstream file("/dev/" + disk, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Filled(std::size_t size, uint8_t byte) { return std::vector<uint8_t>(size, byte); }
// The array's size counts the terminating null, so this gives 21 bytes: the 20 characters of the
// magic and the null.
std::vector<uint8_t> MagicBytes() { return {kMagic, kMagic + sizeof(kMagic)}; }

bool AllZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

// Big-endian, the byte order of the integers in the block: the bytes 00 00 00 05 read as 5. The
// caller must supply at least at + 4 bytes.
uint32_t IntAt(const std::vector<uint8_t>& bytes, std::size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// A hand-made layout-5 block without extension: a volume over one array.
std::vector<uint8_t> LayoutFiveWithoutExtension() {
  // The fixed part takes 1628 bytes, then come one UUID slot of 64 bytes and a tag of 16, 1708 in
  // all. Whatever is not put below stays zero, which also ends each string.
  std::vector<uint8_t> bytes(1628 + 64 + 16, 0);
  const auto put = [&](std::size_t at, std::string_view text) {
    std::memcpy(bytes.data() + at, text.data(), text.size());
  };
  // The highest byte goes first: for 5 the shifts by 24, 16, 8 and 0 store 0, 0, 0, 5.
  const auto putInt = [&](std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  put(0, kMagic);
  putInt(64, 5);
  putInt(68, SPACE_TYPE_VOLUME);
  put(72, "/volume2");
  putInt(972, BLOCK_CACHE_MODE_NONE);
  // The RAID count decides where the tag lies: 1628 + 1 * 64 = 1692, the offset used for it below.
  // Changing the count means moving the tag and resizing the buffer too.
  putInt(1624, 1);
  put(1628, "array-uuid");
  put(1692, "ORVA_12");
  return bytes;
}

// A volume block over two arrays, with one SSD cache.
Owned<SpaceBlock> VolumeBlock(std::size_t uuids = 2) {
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  std::strcpy(block->szMagic, kMagic);
  block->newVersion = SPACE_BLOCK_NEW_VERSION;
  block->spaceType = SPACE_TYPE_VOLUME;
  std::strcpy(block->szReference, "/volume4");
  std::strcpy(block->szDesc, "photos");
  block->blHasLVM = 1;
  std::strcpy(block->szVGName, "/dev/vg1003");
  std::strcpy(block->szVGUUID, "vg-uuid");
  // Stays 2 however many UUIDs are asked for, so a test can see an added array raise it to 3.
  block->designedPVCount = 2;
  // Names the arrays uuid-0, uuid-1 and so on. Each one adds 64 bytes to the block on disk, so the
  // count sets its size: 2 give 1932 bytes, 150 give 11404 and 160 give 12044.
  for (std::size_t i = 0; i < uuids; ++i) OLIBCSzListPush(&block->pslRAIDUUIDs, ("uuid-" + std::to_string(i)).c_str());
  std::strcpy(block->szRaidGroupLimit, "ORVA_12");
  BlockCacheEntry* cache = OrvaBlockCacheListAlloc();
  std::strcpy(cache->szCacheUUID, "cache-uuid");
  cache->mode = BLOCK_CACHE_MODE_BACK;
  cache->ullSize = 1 << 30;
  cache->cacheId = 2;
  // The cache hangs on the block from here on and must not be freed separately.
  block->pCacheList = cache;
  return block;
}

// Compares the fields that a write must carry over unchanged. The capability is left out, because
// it comes from each disk's layout and not from the block that was passed in.
void ExpectSameBlock(const SpaceBlock& read, const SpaceBlock& written) {
  EXPECT_STREQ(read.szMagic, kMagic);
  EXPECT_EQ(read.spaceType, written.spaceType);
  EXPECT_STREQ(read.szReference, written.szReference);
  EXPECT_STREQ(read.szDesc, written.szDesc);
  EXPECT_EQ(read.blHasLVM, written.blHasLVM);
  EXPECT_STREQ(read.szVGName, written.szVGName);
  EXPECT_STREQ(read.szVGUUID, written.szVGUUID);
  EXPECT_EQ(read.designedPVCount, written.designedPVCount);
  EXPECT_EQ(ItemsOf(read.pslRAIDUUIDs), ItemsOf(written.pslRAIDUUIDs));
  EXPECT_STREQ(read.szRaidGroupLimit, written.szRaidGroupLimit);
  // Version and feature are checked against constants, not against the written block, since a
  // write may raise them. The feature is masked so that further bits do not fail the comparison.
  EXPECT_EQ(read.newVersion, SPACE_BLOCK_NEW_VERSION);
  EXPECT_EQ(read.feature & SPACE_BLOCK_FEATURE_BASE, uint32_t{SPACE_BLOCK_FEATURE_BASE});
  // The loop below stops at the shorter list, so a lost cache entry would pass unseen without this
  // check. ASSERT leaves this helper only; the calling test runs on.
  ASSERT_EQ(OrvaBlockCacheListSizeGet(read.pCacheList), OrvaBlockCacheListSizeGet(written.pCacheList));
  for (const BlockCacheEntry *r = read.pCacheList, *w = written.pCacheList; r && w; r = r->pNext, w = w->pNext) {
    EXPECT_STREQ(r->szCacheUUID, w->szCacheUUID);
    EXPECT_EQ(r->mode, w->mode);
    EXPECT_EQ(r->ullSize, w->ullSize);
    EXPECT_EQ(r->cacheId, w->cacheId);
  }
}

// The arrays of a space in the given order. A pushed array goes right after the head, so the others go in from
// the last.
Owned<RAIDList> ArraysOf(const std::vector<ArraySpec>& specs) {
  RAIDList* list = nullptr;
  if (specs.empty()) return Owned<RAIDList>(list);
  RAIDListPush(&list, MakeArray(specs.front()));
  // The index runs from the last spec down to 1, as the decrement comes after the comparison. For
  // a, b, c the list grows as a, then a c, then a b c.
  for (std::size_t i = specs.size(); i-- > 1;) RAIDListPush(&list, MakeArray(specs[i]));
  return Owned<RAIDList>(list);
}

// Writes to regular files end at that byte, as on a device that takes no more: a write reaching past it is short.
class WritesEndAt {
 public:
  // Lowers the file size limit of the whole process, so it should live just as long as the call
  // under test. A write that begins before the limit is cut there, and one that begins at or past
  // it fails.
  explicit WritesEndAt(uint64_t end) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Without this, a write beyond the limit would raise SIGXFSZ and end the test program;
    // ignored, it makes the write fail with an error code instead.
    ignored_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops. The hard limit stays, because a process without privileges could
    // not raise it again in the destructor.
    const rlimit limit{end, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~WritesEndAt() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // Restored after the limit, so that the signal is still ignored for as long as the low limit
    // holds.
    std::signal(SIGXFSZ, ignored_);
  }
  WritesEndAt(const WritesEndAt&) = delete;
  WritesEndAt& operator=(const WritesEndAt&) = delete;

 private:
  rlimit old_{};
  void (*ignored_)(int) = nullptr;
};

// Gives each test sparse disks, a port table and empty md tables. Tests describe arrays through
// the globals, which the replaced RAID functions read, and then go through Read and Write or call
// the library directly.
class SpaceBlockDisk : public testing::Test {
 protected:
  // The globals outlive the fixture, so they are emptied here; otherwise one test's arrays or
  // UUIDs would change the answers in the next. This also runs after a test that left early
  // through ASSERT.
  ~SpaceBlockDisk() override {
    ::unlink(kPorts);
    gArrays.clear();
    gUUIDs.clear();
    gUnreadable.clear();
  }

  // A disk with its partitions, on the internal port unless told otherwise.
  void Add(const std::string& name, const std::vector<FakePartition>& partitions, const char* port = "internal") {
    // Content starts out as zeros, which the tests rely on when they expect a place that was not
    // written to be all zero.
    disks_.Add(name, kDiskSectors, partitions);
    // Adds a line such as sdb="internal". A null port adds none, which leaves the disk without a
    // known port type, and the library then refuses to read or write its block.
    if (port) ports_ += name + "=\"" + port + "\"\n";
    std::filesystem::create_directories("/etc/orva");
    // The file is replaced with all lines gathered so far, so disks added earlier keep their
    // ports.
    ASSERT_TRUE(ReplaceFile(kPorts, ports_));
  }

  // Reads a disk's block: the answer, with the block in *block.
  static int Read(const std::string& disk, Owned<SpaceBlock>* block) {
    // A new block for each read keeps fields of an earlier one from passing as freshly read. This
    // matters because a block without extension leaves some fields as they were. The answer is 1
    // for a block, 0 for none and -1 for an error.
    block->reset(ORVASpaceBlockAlloc());
    return ORVASpaceDiskBlockGet(disk.c_str(), block->get());
  }

  // The list may hold bare names, device paths or partitions; the tests use all three. A failure
  // on one disk makes the answer -1 but does not undo what was written to others.
  static int Write(const std::vector<std::string>& disks, const SpaceBlock* block) {
    return ORVASpaceDiskBlockSet(ListOf(disks).get(), block);
  }

  // Destroyed after the destructor's body has run, so the disks still exist while the tables are
  // being emptied.
  FakeDisks disks_;
  std::string ports_;
};

TEST_F(SpaceBlockDisk, LiesWherePartitionOneLeavesRoomOnEveryDiskAtOnce) {
  // The place changes at sector 2048: a partition 1 that starts at 2047 still gets the low place,
  // and one at 2048 the high place. The low starts of 63, 256 and 2047 all lie after sector 40,
  // where the low block begins.
  const struct {
    const char* disk;
    uint64_t start;
    uint64_t offset;
  } cases[] = {{"sdb", 63, kLow}, {"sdc", 256, kLow}, {"sdd", 2047, kLow}, {"sde", 2048, kHigh}, {"sdf", 8192, kHigh}};
  std::vector<std::string> names;
  for (const auto& c : cases) {
    Add(c.disk, {{1, c.start, 4980480}, {2, c.start + 4980480, 4194304}});
    PutBytes(c.disk, c.offset == kLow ? kHigh : kLow, MagicBytes());  // left by an earlier layout
    names.push_back(std::string("/dev/") + c.disk + "3");             // a partition names its disk
  }
  const auto block = VolumeBlock();
  // One call covers all five disks, so the place has to be worked out for each disk and not once
  // for the list.
  ASSERT_EQ(Write(names, block.get()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk);
    // 64 bytes of magic and the 4 of the layout number that follows.
    const auto bytes = BytesAt(c.disk, c.offset, 68);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), kMagic);
    EXPECT_EQ(IntAt(bytes, 64), 5u) << "layout 5";
    EXPECT_TRUE(AllZero(BytesAt(c.disk, c.offset == kLow ? kHigh : kLow, 64)));
    Owned<SpaceBlock> read;
    ASSERT_EQ(Read(c.disk, &read), 1);
    ExpectSameBlock(*read, *block);
    EXPECT_EQ(read->capability, uint32_t{SPACE_BLOCK_CAPABILITY_BASE});
    EXPECT_EQ(ORVASpaceDiskBlockExist(c.disk), 1);
    Owned<SpaceBlock> other(ORVASpaceBlockAlloc());
    // Asking for the other place gives 0, no block, and not an error, because the stale magic
    // there was zeroed by the write.
    EXPECT_EQ(OLIBSpaceDiskBlockGetByOffset(c.disk, c.offset == kLow ? kHigh : kLow, other.get()), 0);
  }
}

TEST_F(SpaceBlockDisk, ReadsABlockWrittenByAnOlderSystemAndWritesItBackReadable) {
  Add("sdb", kVersion8);
  PutBytes("sdb", kHigh, LayoutFiveWithoutExtension());
  Owned<SpaceBlock> read(ORVASpaceBlockAlloc());
  // Arbitrary marks. The old block has no extension to supply these two fields, so the read must
  // leave them at 4 and 8; a block fresh from the allocator would not show the difference.
  read->capability = 4;
  read->feature = 8;
  ASSERT_EQ(ORVASpaceDiskBlockGet("sdb", read.get()), 1);
  EXPECT_EQ(read->newVersion, 5u) << "no extension: the layout";
  EXPECT_EQ(read->capability, 4u) << "kept as it was";
  EXPECT_EQ(read->feature, 8u);
  EXPECT_STREQ(read->szReference, "/volume2");
  EXPECT_EQ(ItemsOf(read->pslRAIDUUIDs), (std::vector<std::string>{"array-uuid"}));
  EXPECT_EQ(read->pCacheList, nullptr) << "an empty first slot";

  // Written back unchanged, it must still read: the extension carries at least generation 6 and its cache count.
  ASSERT_EQ(Write({"sdb"}, read.get()), 0);
  Owned<SpaceBlock> again;
  ASSERT_EQ(Read("sdb", &again), 1);
  // The write raised the generation from 5 to 6 and added the base feature to the 8 that was
  // there, which gives 9.
  EXPECT_EQ(again->newVersion, 6u);
  EXPECT_EQ(again->feature, 9u);
  EXPECT_STREQ(again->szReference, "/volume2");
}

TEST_F(SpaceBlockDisk, ClearsOnlyAStaleBlockAtTheOtherPlace) {
  Add("sdb", kVersion8);
  Add("sdc", kVersion8);
  // The first disk carries the magic at the low place and other bytes right behind its 64-byte
  // field; the second carries foreign data with no magic. Clearing must take the 64 bytes on the
  // first and leave everything else.
  PutBytes("sdb", kLow, MagicBytes());
  PutBytes("sdb", kLow + 64, {'k', 'e', 'p', 't'});
  PutBytes("sdc", kLow, {'d', 'a', 't', 'a'});
  ClearSyslog();
  ASSERT_EQ(Write({"sdb", "sdc"}, VolumeBlock().get()), 0);
  EXPECT_TRUE(AllZero(BytesAt("sdb", kLow, 64)));
  EXPECT_EQ(BytesAt("sdb", kLow + 64, 4), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  EXPECT_EQ(BytesAt("sdc", kLow, 4), (std::vector<uint8_t>{'d', 'a', 't', 'a'}));
  // The shorter text would match a line for either disk, so a count of 1 also shows that nothing
  // was logged for sdc.
  EXPECT_EQ(LinesWith("Clean magic of").size(), 1u);
  EXPECT_EQ(LinesWith("[Info] Clean magic of [/dev/sdb] in offset [20480]").size(), 1u);
}

TEST_F(SpaceBlockDisk, IsNeverWrittenIntoAPartition) {
  struct Case {
    const char* disk;
    std::vector<FakePartition> partitions;
    std::size_t uuids;
    int answer;
  };
  // In bytes: sector 34 begins at 17408, before the low place, and sector 40 at exactly 20480.
  // Sector 1003 begins at 513536, while a block of 1932 bytes from 512000 ends at 513932 and would
  // reach 396 bytes into partition 5. In the last two cases the room is 63 * 512 - 20480 = 11776
  // bytes, so 12044 do not fit and 11404 do.
  const Case cases[] = {
      {"sdb", {{1, 34, 4980480}}, 2, -1},                   // the first partition of a GPT disk
      {"sdc", {{1, 40, 4980480}}, 2, -1},                   // partition 1 where the block would begin
      {"sdd", {{1, 2048, 4980480}, {5, 1003, 40}}, 2, -1},  // a partition before partition 1
      {"sde", {{1, 63, 4980480}}, 160, -1},                 // 12044 bytes for the 11776 before sector 63
      {"sdf", {{1, 63, 4980480}}, 150, 0},                  // 11404 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    Add(c.disk, c.partitions);
    const bool low = c.partitions[0].start < 2048;
    const uint64_t place = low ? kLow : kHigh;
    const uint64_t other = low ? kHigh : kLow;
    // Stale magic at the other place shows whether a refused write stops before the clearing step
    // as well.
    PutBytes(c.disk, other, MagicBytes());
    EXPECT_EQ(Write({c.disk}, VolumeBlock(c.uuids).get()), c.answer);
    if (c.answer < 0) {
      // 16 KiB reaches past the largest block tried here, 12044 bytes, so even a partly written
      // one would be noticed.
      EXPECT_TRUE(AllZero(BytesAt(c.disk, place, 16 << 10)));
      EXPECT_EQ(BytesAt(c.disk, other, sizeof(kMagic)), MagicBytes()) << "nothing at all is written";
    } else {
      Owned<SpaceBlock> read;
      ASSERT_EQ(Read(c.disk, &read), 1);
      EXPECT_EQ(read->pslRAIDUUIDs->count, 150);
      EXPECT_TRUE(AllZero(BytesAt(c.disk, other, 64))) << "a stale magic goes, inside partition 1 too";
    }
  }
}

// The extra 4 in the 6 needs the whole built-in version 9 layout. A start at sector 8192 is not
// enough: the first test has such a disk with a smaller partition 1 and expects the base value
// there.
TEST_F(SpaceBlockDisk, CapabilityComesFromTheDisksLayout) {
  Add("sdb", kVersion9);
  Add("sdc", kVersion8);
  const auto block = VolumeBlock();
  block->capability = 0x40;  // what a read gave is not written
  ASSERT_EQ(Write({"sdb", "sdc"}, block.get()), 0);
  for (const auto& [disk, capability] : std::vector<std::pair<std::string, uint32_t>>{{"sdb", 6}, {"sdc", 2}}) {
    Owned<SpaceBlock> read;
    ASSERT_EQ(Read(disk, &read), 1);
    EXPECT_EQ(read->capability, capability) << disk;
    EXPECT_EQ(ORVASpaceBlockIsCompatible(read.get()), 1);
  }
}

TEST_F(SpaceBlockDisk, RefusesADiskOfNoStoragePort) {
  Add("sdb", kVersion8, nullptr);
  Add("sdc", kVersion8);
  ClearSyslog();
  // The disk that can be written is named first. The -1 for the second does not take its block
  // away again, so a caller must not read -1 as nothing written.
  EXPECT_EQ(Write({"sdc", "sdb"}, VolumeBlock().get()), -1);
  EXPECT_EQ(LinesWith("Illegal port type of [/dev/sdb]").size(), 1u);
  EXPECT_TRUE(AllZero(BytesAt("sdb", kHigh, 64)));
  Owned<SpaceBlock> read;
  EXPECT_EQ(Read("sdb", &read), -1);
  EXPECT_EQ(Read("sdc", &read), 1) << "the other disk was written";
}

TEST_F(SpaceBlockDisk, ADiskWithoutPartitionOneIsLeftAlone) {
  // With no partition 1 there is nothing to choose the place by. The write skips the disk and
  // still succeeds, while reading answers 0.
  Add("sdb", {{2, 4982528, 4194304}});
  ClearSyslog();
  EXPECT_EQ(Write({"sdb"}, VolumeBlock().get()), 0);
  EXPECT_EQ(LinesWith("No partition 1 found on [/dev/sdb], skip setting orvablock").size(), 1u);
  // One range from the low place to 4096 bytes past the high one, so it covers both places and the
  // gap between them.
  EXPECT_TRUE(AllZero(BytesAt("sdb", kLow, kHigh + 4096 - kLow)));
  Owned<SpaceBlock> read;
  EXPECT_EQ(Read("sdb", &read), 0);
  EXPECT_EQ(ORVASpaceDiskBlockExist("sdb"), 0);
  // Now a block does lie at the high place. Reading still answers 0 because it starts from
  // partition 1, while the existence test finds the block, so the two answers can differ on such a
  // disk.
  PutBytes("sdb", kHigh, LayoutFiveWithoutExtension());
  EXPECT_EQ(Read("sdb", &read), 0);
  EXPECT_EQ(ORVASpaceDiskBlockExist("sdb"), 1) << "the existence test reads at 512000";
  EXPECT_EQ(ORVASpaceDiskBlockRemove(ListOf({"sdb"}).get()), 0);
}

TEST_F(SpaceBlockDisk, ReadsAtAnOffsetOnlyAtTheTwoPlaces) {
  Add("sdb", kVersion8);
  // The block goes to the place that does not match the layout, so the lookup through partition 1
  // must miss it and the lookup by offset must find it.
  PutBytes("sdb", kLow, LayoutFiveWithoutExtension());
  Owned<SpaceBlock> read(ORVASpaceBlockAlloc());
  EXPECT_EQ(ORVASpaceDiskBlockGet("sdb", read.get()), 0) << "partition 1 at 2048 puts it at 512000";
  EXPECT_EQ(OLIBSpaceDiskBlockGetByOffset("sdb", kLow, read.get()), 1);
  EXPECT_STREQ(read->szReference, "/volume2");
  // Besides zero, these are one byte off a valid place and two round offsets. Each gives -1, an
  // error, and not the 0 of a valid place without a block.
  for (const uint64_t offset : {0ULL, 20481ULL, 4096ULL, 1048576ULL}) {
    EXPECT_EQ(OLIBSpaceDiskBlockGetByOffset("sdb", offset, read.get()), -1) << offset;
  }
  EXPECT_EQ(ORVASpaceDiskBlockGet(nullptr, read.get()), -1);
  EXPECT_EQ(ORVASpaceDiskBlockGet("sdb", nullptr), -1);
  EXPECT_EQ(ORVASpaceDiskBlockSet(nullptr, read.get()), -1);
  EXPECT_EQ(ORVASpaceDiskBlockRemove(nullptr), -1);
}

TEST_F(SpaceBlockDisk, ACutOrGarbledBlockOnDiskIsAnError) {
  Add("sdb", kVersion8);
  auto bytes = LayoutFiveWithoutExtension();
  // The count's four bytes begin at 1624, and the first two stay zero, so it reads 0x000010FF =
  // 4351. The answer has to be -1: a magic that is there with a content that makes no sense is not
  // the same as no block.
  bytes[1626] = 0x10;  // a RAID count of 4351
  bytes[1627] = 0xFF;
  PutBytes("sdb", kHigh, bytes);
  Owned<SpaceBlock> read;
  EXPECT_EQ(Read("sdb", &read), -1);
  // The same block cut by the end of a disk: its tag lies past the last byte.
  Add("sdc", {{1, 2048, 100}});
  PutBytes("sdc", kHigh, LayoutFiveWithoutExtension());
  // The tag takes the bytes from 1692 to 1708 of the block, and the disk now ends at 1700, so 8 of
  // its 16 bytes can be read. The cut has to come after PutBytes, which would lengthen the file
  // again.
  std::filesystem::resize_file("/dev/sdc", kHigh + 1700);
  ClearSyslog();
  EXPECT_EQ(Read("sdc", &read), -1);
  EXPECT_EQ(LinesWith("Failed to orva-block string: ret = 8(total should be 16)").size(), 1u);
  EXPECT_EQ(LinesWith("failed to read raidGroupLimit from disk orvablock").size(), 1u);
  EXPECT_EQ(LinesWith("failed to read orvablock from /dev/sdc").size(), 1u);
}

TEST_F(SpaceBlockDisk, AWriteThatFailsToFlushFails) {
  Add("sdb", kVersion8);
  // /dev/null takes every write and refuses to flush.
  ASSERT_EQ(::mount("/dev/null", "/dev/sdb", nullptr, MS_BIND, nullptr), 0);
  ClearSyslog();
  // The answer is kept and checked after the unmount, so the bind mount is gone before any
  // expectation is judged.
  const int answer = Write({"sdb"}, VolumeBlock().get());
  ::umount("/dev/sdb");
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(LinesWith("Fail to write orvablock into [/dev/sdb] on offset [512000]").size(), 1u);
}

TEST_F(SpaceBlockDisk, AShortWriteFails) {
  Add("sdb", kVersion8);
  ClearSyslog();
  int answer = 0;
  {
    // 100 bytes of the block fit below the limit. The inner scope puts the old limit back before
    // the log is searched.
    const WritesEndAt end(kHigh + 100);
    answer = Write({"sdb"}, VolumeBlock().get());
  }
  EXPECT_EQ(answer, -1);
  // 1932 bytes: two RAID UUIDs and one cache.
  EXPECT_EQ(LinesWith("Failed to write string: ret = 100(total should be 1932)").size(), 1u);
  EXPECT_EQ(LinesWith("failed to write space info into disk orvablock").size(), 1u);
  EXPECT_EQ(LinesWith("Fail to write orvablock into [/dev/sdb] on offset [512000]").size(), 1u);
}

TEST_F(SpaceBlockDisk, AFailedFlushUnderAFailedMemberIsOnlyLogged) {
  const char* const disks[] = {"sdb", "sdc", "sdd"};
  for (const char* disk : disks) Add(disk, kVersion8);
  // Two disks belong to an array that holds them as failed, one as faulty and one as in error; the
  // third is a member in its default state. The same flush failure must be forgiven for the first
  // two only.
  gArrays = {{.path = "/dev/md2", .members = {{"/dev/sdb3", RAID_DISK_FAULTY}, {"/dev/sdc3", RAID_DISK_ERROR}}},
             {.path = "/dev/md3", .members = {{"/dev/sdd3"}}}};
  for (const char* disk : disks) {
    ASSERT_EQ(::mount("/dev/null", ("/dev/" + std::string(disk)).c_str(), nullptr, MS_BIND, nullptr), 0);
  }
  ClearSyslog();
  std::vector<int> answers;
  // A call for each disk gives each its own answer; in one joint call the -1 for sdd would hide
  // the two zeros.
  for (const char* disk : disks) answers.push_back(Write({disk}, VolumeBlock().get()));
  for (const char* disk : disks) ::umount(("/dev/" + std::string(disk)).c_str());
  // The repair that replaces a failed member writes the block to every disk, that one's too.
  EXPECT_EQ(answers, (std::vector<int>{0, 0, -1}));
  // The failure is logged on all three disks, so a 0 from the write does not prove that the block
  // reached the disk.
  for (const char* disk : disks) {
    EXPECT_EQ(LinesWith(Format("Fail to write orvablock into [/dev/%s] on offset [512000]", disk)).size(), 1u);
  }
}

TEST_F(SpaceBlockDisk, LeavesTheDisksOfOldExpansionUnitsAlone) {
  for (const char* disk : {"sdb", "sdc", "sdd"}) Add(disk, kVersion8);
  // The two arrays differ only in number and disk. The member of md100 is written, the member of
  // md101 is passed over without an error, and sdd, in no array, is written like any other disk.
  gArrays = {{.path = "/dev/md100", .members = {{"/dev/sdb3"}}}, {.path = "/dev/md101", .members = {{"/dev/sdc3"}}}};
  ASSERT_EQ(Write({"sdb", "sdc", "sdd"}, VolumeBlock().get()), 0);
  Owned<SpaceBlock> read;
  EXPECT_EQ(Read("sdb", &read), 1);
  EXPECT_EQ(Read("sdc", &read), 0);
  EXPECT_TRUE(AllZero(BytesAt("sdc", kHigh, 4096)));
  EXPECT_EQ(Read("sdd", &read), 1);
}

TEST_F(SpaceBlockDisk, RemovalZeroesUpToTheFirstPartitionOnly) {
  struct Case {
    const char* disk;
    std::vector<FakePartition> partitions;
    uint64_t from, to;  // the bytes zeroed
  };
  // In bytes the ranges run from 20480 to 32256, from 512000 to 1048576 and from 512000 to 563200.
  // On the third disk partition 5, at sector 1100, ends the room although partition 1 starts much
  // later.
  const Case cases[] = {
      {"sdb", {{1, 63, 4980480}}, kLow, 63 * 512},
      {"sdc", {{1, 2048, 4980480}}, kHigh, 2048 * 512},
      {"sdd", {{1, 8192, 4980480}, {5, 1100, 40}}, kHigh, 1100 * 512},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    Add(c.disk, c.partitions);
    // The filling goes 4096 bytes beyond the end of the range, so that zeroing too far would show
    // as well as zeroing too little.
    PutBytes(c.disk, c.from, Filled(c.to - c.from + 4096, 0xAA));
    names.push_back(c.disk);
  }
  ASSERT_EQ(ORVASpaceDiskBlockRemove(ListOf(names).get()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    EXPECT_TRUE(AllZero(BytesAt(c.disk, c.from, c.to - c.from)));
    EXPECT_EQ(BytesAt(c.disk, c.to, 4096), Filled(4096, 0xAA)) << "the partition's first bytes stay";
    Owned<SpaceBlock> read;
    EXPECT_EQ(Read(c.disk, &read), 0);
  }

  // Partition 1 over the block's place: nothing can be removed there, and nothing is written.
  Add("sde", {{1, 34, 4980480}});
  // Partition 1 starts at byte 17408 here, so the low place lies inside it. The removal must
  // answer -1 and leave the filling as it is.
  PutBytes("sde", kLow, Filled(4096, 0xAA));
  EXPECT_EQ(ORVASpaceDiskBlockRemove(ListOf({"sde"}).get()), -1);
  EXPECT_EQ(BytesAt("sde", kLow, 4096), Filled(4096, 0xAA));

  // A partition wholly before the block leaves it no room to zero: only the empty block is written.
  Add("sdf", {{1, 8192, 4980480}, {5, 100, 40}});
  // Partition 5 covers bytes 51200 to 71680, all before 512000. The call still answers 0: the
  // empty block removes the magic, and the filling from 516096 on shows that no wider range was
  // zeroed.
  PutBytes("sdf", kHigh, Filled(8192, 0xAA));
  EXPECT_EQ(ORVASpaceDiskBlockRemove(ListOf({"sdf"}).get()), 0);
  EXPECT_TRUE(AllZero(BytesAt("sdf", kHigh, 64)));
  EXPECT_EQ(BytesAt("sdf", kHigh + 4096, 4096), Filled(4096, 0xAA));
}

TEST_F(SpaceBlockDisk, RemovalGoesOnPastADiskItCannotZero) {
  Add("sdb", kVersion8);           // the room runs from 512000 to 1048576
  Add("sdc", {{1, 63, 4980480}});  // from 20480 to 32256
  PutBytes("sdb", kHigh, Filled(8192, 0xAA));
  PutBytes("sdc", kLow, Filled(63 * 512 - kLow, 0xAA));
  ClearSyslog();
  int answer = -1;
  {
    // The limit falls at byte 516096. The empty block on sdb ends below it, but zeroing up to
    // 1048576 runs into it; all of the range on sdc lies below. The first disk therefore fails
    // partway, and the second must still be zeroed.
    const WritesEndAt end(kHigh + 4096);
    answer = ORVASpaceDiskBlockRemove(ListOf({"sdb", "sdc"}).get());
  }
  EXPECT_EQ(answer, 0) << "the empty blocks were written";
  EXPECT_EQ(LinesWith("Failed to clear orvablock disk area for [sdb]").size(), 1u);
  // This text is also the beginning of the message above, so a count of 1 means that no other disk
  // logged the failure.
  EXPECT_EQ(LinesWith("Failed to clear orvablock disk area").size(), 1u);
  EXPECT_TRUE(AllZero(BytesAt("sdb", kHigh, 64)));
  EXPECT_TRUE(AllZero(BytesAt("sdc", kLow, 63 * 512 - kLow)));
}

// A single-disk space on partition 3 of a disk.
SpaceInfo SingleDiskSpace(const char* path, uint32_t type, const char* reference) {
  // Zeroed first, so the array list and the volume group stay null unless a test sets them.
  SpaceInfo space{};
  std::strcpy(space.szPath, path);
  std::strcpy(space.szParent, path);
  std::strcpy(space.szReference, reference);
  space.deviceType = SPACE_DEVICE_SINGLE;
  space.type = type;
  // The number becomes the tag in the block, with two digits: 24 gives ORVA_24, and 6 gives
  // ORVA_06.
  space.raidGroupLimit = 24;
  return space;
}

TEST_F(SpaceBlockDisk, ASpaceWithoutABlockGetsOneBuiltFromItsRecord) {
  Add("sdb", kVersion8);
  const SpaceInfo pool = SingleDiskSpace("/dev/sdb3", SPACE_TYPE_POOL, "@storage_pool");
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  // A record alone does not make a block; until one is set on the disk, the space reads as having
  // none.
  EXPECT_EQ(ORVASpaceBlockGet(&pool, block.get()), 0);
  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_SPACE;
  input.pSpace = &pool;
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
  EXPECT_STREQ(block->szMagic, kMagic);
  EXPECT_EQ(block->newVersion, 6u);
  EXPECT_EQ(block->spaceType, uint32_t{SPACE_TYPE_POOL});
  EXPECT_STREQ(block->szReference, "@storage_pool");
  EXPECT_TRUE(std::string(block->szReuseSpaceId).starts_with("reuse_")) << block->szReuseSpaceId;
  // On this path every field comes from the record, since the disk has no block to start from.
  EXPECT_STREQ(block->szRaidGroupLimit, "ORVA_24");
  EXPECT_EQ(block->blHasLVM, 0u);

  ASSERT_EQ(ORVASpaceBlockSet(&pool, block.get()), 0);
  Owned<SpaceBlock> read(ORVASpaceBlockAlloc());
  ASSERT_EQ(ORVASpaceBlockGet(&pool, read.get()), 1);
  EXPECT_STREQ(read->szReuseSpaceId, block->szReuseSpaceId);

  // Once the disk carries a block, its fields are kept; only the tag follows the record.
  SpaceInfo changed = pool;
  // Limit and reference both change, to show which of them wins over the block on disk: the limit
  // does, the reference does not.
  changed.raidGroupLimit = 6;
  std::strcpy(changed.szReference, "@unused");
  Owned<SpaceBlock> again(ORVASpaceBlockAlloc());
  input.pSpace = &changed;
  ASSERT_EQ(ORVASpaceBlockInit(&input, again.get()), 0);
  EXPECT_STREQ(again->szReference, "@storage_pool");
  EXPECT_STREQ(again->szReuseSpaceId, block->szReuseSpaceId) << "no new reuse id is taken";
  EXPECT_STREQ(again->szRaidGroupLimit, "ORVA_06");

  ASSERT_EQ(ORVASpaceBlockRemove(&pool), 0);
  EXPECT_EQ(ORVASpaceBlockGet(&pool, read.get()), 0);

  // A space of arrays without any array has no disk to carry its block.
  SpaceInfo empty = SingleDiskSpace("/dev/vg1", SPACE_TYPE_POOL, "@storage_pool");
  // This type looks for its disks through the arrays, and the list is null. Reading answers 0, but
  // setting and initialising answer -1, because there is nowhere to put the block.
  empty.deviceType = SPACE_DEVICE_JVX;
  EXPECT_EQ(ORVASpaceBlockGet(&empty, read.get()), 0);
  EXPECT_EQ(ORVASpaceBlockSet(&empty, block.get()), -1);
  input.pSpace = &empty;
  EXPECT_EQ(ORVASpaceBlockInit(&input, again.get()), -1);
}

TEST_F(SpaceBlockDisk, AnUpdateWritesTheNewDisksAndReplacesAnArraysUUID) {
  Add("sdb", kVersion8);
  Add("sdc", kVersion8);
  const SpaceInfo volume = SingleDiskSpace("/dev/sdb3", SPACE_TYPE_VOLUME, "/volume4");
  ASSERT_EQ(Write({"sdb"}, VolumeBlock().get()), 0);
  // The update is given the joining disk by a partition on it, and the block goes to the disk as a
  // whole. The list is held here because the input takes a bare pointer to it.
  const auto joining = ListOf({"/dev/sdc3"});
  SpaceBlockUpdateInput input{};
  input.pSpace = &volume;
  input.szOldRAIDUUID = "uuid-0";
  input.szNewRAIDUUID = "uuid-new";
  input.pslNewDisks = joining.get();
  ASSERT_EQ(ORVASpaceBlockUpdate(&input), 0);
  // Old member and new disk must end up with the same block. The new UUID takes the place of the
  // old one in the list, so the order stays, and the tag turns from the ORVA_12 that was written
  // into ORVA_24.
  for (const char* disk : {"sdb", "sdc"}) {
    Owned<SpaceBlock> read;
    ASSERT_EQ(Read(disk, &read), 1) << disk;
    EXPECT_EQ(ItemsOf(read->pslRAIDUUIDs), (std::vector<std::string>{"uuid-new", "uuid-1"})) << disk;
    EXPECT_STREQ(read->szRaidGroupLimit, "ORVA_24") << "from the record";
    EXPECT_STREQ(read->szDesc, "photos");
  }
  // An old UUID that is not in the list is no error: the update succeeds and the list stays the
  // same.
  input.szOldRAIDUUID = "not-there";
  ASSERT_EQ(ORVASpaceBlockUpdate(&input), 0);
  Owned<SpaceBlock> read;
  ASSERT_EQ(Read("sdb", &read), 1);
  EXPECT_EQ(ItemsOf(read->pslRAIDUUIDs), (std::vector<std::string>{"uuid-new", "uuid-1"}));

  // A new UUID alone changes nothing; a UUID found without one to take its place writes nothing.
  input.szOldRAIDUUID = nullptr;
  input.szNewRAIDUUID = "uuid-lone";
  ASSERT_EQ(ORVASpaceBlockUpdate(&input), 0);
  ASSERT_EQ(Read("sdb", &read), 1);
  EXPECT_EQ(ItemsOf(read->pslRAIDUUIDs), (std::vector<std::string>{"uuid-new", "uuid-1"}));
  // This time the old UUID is found but there is nothing to replace it, and the update fails
  // before it writes.
  input.szOldRAIDUUID = "uuid-1";
  input.szNewRAIDUUID = nullptr;
  input.pslNewDisks = nullptr;
  ClearSyslog();
  EXPECT_EQ(ORVASpaceBlockUpdate(&input), -1);
  EXPECT_EQ(LinesWith("Fail to update RAID UUID of orvablock").size(), 1u);
  ASSERT_EQ(Read("sdb", &read), 1);
  EXPECT_EQ(ItemsOf(read->pslRAIDUUIDs), (std::vector<std::string>{"uuid-new", "uuid-1"}));

  // A new array that cannot be read leaves every block as it was.
  input.szNewRAIDPath = "/dev/md9";
  input.szOldRAIDUUID = input.szNewRAIDUUID = nullptr;
  // No test array is defined here, so RAIDInfoGet answers 0 for this path and the update must give
  // up. The designed count stays 2, where a joined array would have made it 3.
  EXPECT_EQ(ORVASpaceBlockUpdate(&input), -1);
  ASSERT_EQ(Read("sdb", &read), 1);
  EXPECT_EQ(read->designedPVCount, 2u);
}

TEST_F(SpaceBlockDisk, AnUpdateThatCannotWriteTheNewDisksLeavesTheMembersAlone) {
  Add("sdb", kVersion8);
  Add("sdc", kVersion8, nullptr);  // of no storage port: it cannot be written
  const SpaceInfo volume = SingleDiskSpace("/dev/sdb3", SPACE_TYPE_VOLUME, "/volume4");
  ASSERT_EQ(Write({"sdb"}, VolumeBlock().get()), 0);
  const auto joining = ListOf({"/dev/sdc3"});
  SpaceBlockUpdateInput input{};
  input.pSpace = &volume;
  input.szOldRAIDUUID = "uuid-0";
  input.szNewRAIDUUID = "uuid-new";
  input.pslNewDisks = joining.get();
  ClearSyslog();
  // The new disks are written before the members, and a failure there ends the update. That order
  // is why sdb still holds uuid-0 afterwards; the other way round it would already name an array
  // that the new disk knows nothing of.
  EXPECT_EQ(ORVASpaceBlockUpdate(&input), -1);
  EXPECT_EQ(LinesWith("Failed to set disk orva block").size(), 1u);
  Owned<SpaceBlock> read;
  ASSERT_EQ(Read("sdb", &read), 1);
  EXPECT_EQ(ItemsOf(read->pslRAIDUUIDs), (std::vector<std::string>{"uuid-0", "uuid-1"}));
}

// A pool over arrays whose members sit on partition 3 of the given disks, one array per disk.
struct PoolOfArrays {
  // For the disks sdb and sdc this gives /dev/md2 over /dev/sdb3 and /dev/md3 over /dev/sdc3. It
  // fills the space record only; the arrays become known to the RAID functions when a test also
  // puts them in gArrays.
  explicit PoolOfArrays(const std::vector<const char*>& disks) {
    std::vector<ArraySpec> specs;
    specs.reserve(disks.size());
    paths.reserve(disks.size());
    members.reserve(disks.size());
    for (std::size_t i = 0; i < disks.size(); ++i) {
      paths.push_back("/dev/md" + std::to_string(i + 2));
      members.push_back(std::string("/dev/") + disks[i] + "3");
    }
    // A second loop, because each spec points into the strings of paths and members. All strings
    // must be in place first: a vector that grows moves them, and a short string's characters move
    // with it.
    for (std::size_t i = 0; i < disks.size(); ++i) {
      specs.push_back({.path = paths[i].c_str(), .members = {{members[i].c_str()}}});
    }
    arrays = ArraysOf(specs);
    group.reset(LVMVgInfoAlloc());
    CopyText(group->szPath, "/dev/vg1");
    CopyText(group->szUUID, "vg1-uuid");
    group->designedPvCount = static_cast<int32_t>(disks.size());
    std::strcpy(space.szPath, "/dev/vg1");
    std::strcpy(space.szParent, "/dev/vg1");
    std::strcpy(space.szReference, "@storage_pool");
    space.deviceType = SPACE_DEVICE_RAID_GROUPS;
    space.type = SPACE_TYPE_POOL;
    space.raidGroupLimit = 12;
    // The record borrows both pointers from the owners in this struct, so it may be used only as
    // long as the struct lives.
    space.pRaidList = arrays.get();
    space.pVgInfo = group.get();
  }
  std::vector<std::string> paths;
  std::vector<std::string> members;
  Owned<RAIDList> arrays;
  Owned<LVMVgInfo> group;
  SpaceInfo space{};
};

TEST_F(SpaceBlockDisk, ASpaceOfArraysReadsTheBlockOfTheFirstArrayThatHasOne) {
  for (const char* disk : {"sdb", "sdc", "sdd", "sde"}) Add(disk, kVersion8);
  const auto block = VolumeBlock();
  ASSERT_EQ(Write({"sdd"}, block.get()), 0);
  std::strcpy(block->szReference, "/volume5");
  // The disks after the first hit get a different reference, so the text that is read tells which
  // array it came from.
  ASSERT_EQ(Write({"sde", "sdc"}, block.get()), 0);
  const PoolOfArrays pool({"sdb", "sdc", "sdd", "sde"});
  // The block on sdc could be read as such, but its array answers -1. The search must log that and
  // go on, not stop there.
  gUnreadable = {"/dev/md3"};  // on sdc
  ClearSyslog();
  Owned<SpaceBlock> read(ORVASpaceBlockAlloc());
  ASSERT_EQ(ORVASpaceBlockGet(&pool.space, read.get()), 1);
  EXPECT_STREQ(read->szReference, "/volume4") << "md2 has none, md3 cannot be read, md4 has one";
  EXPECT_EQ(LinesWith("failed to get RAID block of [/dev/md3]").size(), 1u);
  const PoolOfArrays bare({"sdb", "sdc"});
  // With no readable block left the answer is 0, not -1, even though one of the two arrays failed.
  EXPECT_EQ(ORVASpaceBlockGet(&bare.space, read.get()), 0);
}

TEST_F(SpaceBlockDisk, APoolWithoutABlockGetsOneFromItsGroupAndArrays) {
  for (const char* disk : {"sdb", "sdc", "sdd"}) Add(disk, kVersion8);
  const PoolOfArrays pool({"sdb", "sdc", "sdd"});
  // The middle array has no UUID. Building a new block goes on without it, so the block lists two
  // arrays while the designed count, taken from the group, stays at 3.
  gUUIDs = {{"/dev/md2", "md2-uuid"}, {"/dev/md4", "md4-uuid"}};
  ClearSyslog();
  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_SPACE;
  input.pSpace = &pool.space;
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
  EXPECT_EQ(block->spaceType, uint32_t{SPACE_TYPE_POOL});
  EXPECT_STREQ(block->szReference, "@storage_pool");
  EXPECT_EQ(block->blHasLVM, 1u);
  EXPECT_STREQ(block->szVGName, "/dev/vg1");
  EXPECT_STREQ(block->szVGUUID, "vg1-uuid");
  EXPECT_EQ(block->designedPVCount, 3u);
  EXPECT_EQ(ItemsOf(block->pslRAIDUUIDs), (std::vector<std::string>{"md2-uuid", "md4-uuid"})) << "md3 has none";
  EXPECT_EQ(LinesWith("Failed to get RAID UUID: ret = 0").size(), 1u);
  EXPECT_STREQ(block->szRaidGroupLimit, "ORVA_12");
}

TEST_F(SpaceBlockDisk, ANewArrayJoinsTheBlockOfItsSpace) {
  Add("sdb", kVersion8);
  Add("sdc", kVersion8, "eunit");
  const PoolOfArrays pool({"sdb"});
  const auto written = VolumeBlock();  // designed for 2, with uuid-0 and uuid-1
  ASSERT_EQ(Write({"sdb"}, written.get()), 0);
  // The new array has to be known here because the input names it only by its path; pool itself
  // does not contain it.
  gArrays = {{.path = "/dev/md2", .members = {{"/dev/sdb3"}}}, {.path = "/dev/md7", .members = {{"/dev/sdc3"}}}};
  gUUIDs = {{"/dev/md7", "md7-uuid"}};

  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_SPACE;
  input.pSpace = &pool.space;
  input.szRAIDPath = "/dev/md7";
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
  EXPECT_STREQ(block->szReference, "/volume4") << "the block as read";
  EXPECT_EQ(block->blCrossEUnit, 1u) << "the new array reaches into the expansion unit";
  // One more than the 2 of the block that was read. The count grows from the block, not from the
  // group, whose own count is 1.
  EXPECT_EQ(block->designedPVCount, 3u);
  EXPECT_EQ(ItemsOf(block->pslRAIDUUIDs), (std::vector<std::string>{"uuid-0", "uuid-1", "md7-uuid"}));
  EXPECT_STREQ(block->szRaidGroupLimit, "ORVA_12");

  // Through an update the new array's disk is written first, then the members.
  const auto joining = ListOf({"/dev/sdc3"});
  SpaceBlockUpdateInput update{};
  update.pSpace = &pool.space;
  update.szNewRAIDPath = "/dev/md7";
  update.pslNewDisks = joining.get();
  ASSERT_EQ(ORVASpaceBlockUpdate(&update), 0);
  // The member and the joining disk must agree, so both are read back and compared with the same
  // values.
  for (const char* disk : {"sdb", "sdc"}) {
    Owned<SpaceBlock> read;
    ASSERT_EQ(Read(disk, &read), 1) << disk;
    EXPECT_EQ(read->designedPVCount, 3u) << disk;
    EXPECT_EQ(read->blCrossEUnit, 1u) << disk;
    EXPECT_EQ(ItemsOf(read->pslRAIDUUIDs), (std::vector<std::string>{"uuid-0", "uuid-1", "md7-uuid"})) << disk;
  }

  // An array without a UUID cannot join.
  gUUIDs.clear();
  ClearSyslog();
  // Here a missing UUID is an error, unlike in a block built from a pool's arrays, where such an
  // array is just left out.
  EXPECT_EQ(ORVASpaceBlockInit(&input, block.get()), -1);
  EXPECT_EQ(LinesWith("Failed to get RAID UUID: ret = 0").size(), 1u);
}

TEST_F(SpaceBlockDisk, TheCrossUnitFlagFollowsTheDisks) {
  Add("sdb", kVersion8);
  Add("sdc", kVersion8, "eunit");
  const auto inside = ListOf({"/dev/sdb"});
  // One disk is named whole and the other by a partition; the port type has to be found for either
  // form. A single disk in the expansion unit is enough to set the flag.
  const auto across = ListOf({"/dev/sdb", "/dev/sdc3"});
  for (const auto& [disks, cross] :
       std::vector<std::pair<const OLIBCSzList*, uint32_t>>{{inside.get(), 0}, {across.get(), 1}}) {
    SpaceBlockInitInput input{};
    input.kind = SPACE_BLOCK_INIT_NEW;
    input.spaceType = SPACE_TYPE_VOLUME;
    // The field takes a pointer that is not const. The two lists stay with their owners above,
    // which outlive the loop.
    input.pslDisks = const_cast<OLIBCSzList*>(disks);
    Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
    ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
    EXPECT_EQ(block->blCrossEUnit, cross);
  }
}

}  // namespace
}  // namespace orva::test
