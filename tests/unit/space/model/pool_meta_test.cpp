/*
 * Checks the metadata area of a pool, a 72-byte header followed by slots of one key and one value,
 * on two levels. The PoolMeta tests put a plain file at the device path, run the library calls on
 * it and compare the records or the raw bytes; the PoolMetaArea tests run the inner functions on a
 * device in memory that fails on demand. Image lays out the bytes for both. The file paths are
 * fixed and shared, so tests running at the same time on one file system would disturb each other.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/lock.h>
#include <orva/storage/pool_meta.h>

#include "base/file.h"
#include "base/owned.h"
#include "space/model/pool_meta_area.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace pm = space::pool_meta;

constexpr const char* kVg = "/dev/vg1";
// Must stay kVg plus the volume's name: the library is given kVg and finds the area itself, while
// the helpers here read this path.
constexpr const char* kArea = "/dev/vg1/orva_vg_reserved_area";
// Sixteen slots make an area of 72 + 2048 * 16 = 32840 bytes.
constexpr std::size_t kSlots = 16;

// An area laid out by hand from the documented offsets, not by the library's encoder.
class Image {
 public:
  // The count is what the header claims and slots is the room there really is; the two are
  // separate so that a test can make them disagree. Everything not set later stays NUL.
  explicit Image(uint32_t count = 0, std::size_t slots = kSlots) : bytes_(72 + 2048 * slots, '\0') {
    Text(0, "ORVANITE_POOL_META_SUPER_BLOCK");
    Be32(64, 1);
    Be32(68, count);
  }
  // Writes no NUL after the text. The text has to end within the image, since replace would
  // otherwise lengthen it.
  Image& Text(std::size_t at, std::string_view text) {
    bytes_.replace(at, text.size(), text);
    return *this;
  }
  Image& Be32(std::size_t at, uint32_t value) {
    // The highest byte goes first: the value 2 is stored as 0, 0, 0, 2.
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return *this;
  }
  // The key field takes 1024 bytes and the value field the next 1024. The count in the header does
  // not change, so the caller passes the number of live slots to the constructor.
  Image& Slot(std::size_t slot, std::string_view key, std::string_view value) {
    return Text(KeyAt(slot), key).Text(KeyAt(slot) + 1024, value);
  }
  // "@deleted" and its NUL over the key; the value stays.
  Image& Deleted(std::size_t slot, std::string_view staleValue = "stale") {
    // Adding the NUL as a char makes it a ninth byte of the string; inside the literal it would
    // end the conversion from a C string and be lost.
    return Slot(slot, std::string("@deleted") + '\0', staleValue);
  }
  // Comes last in a chain, because a later write beyond the new end would throw or lengthen the
  // image again.
  Image& Cut(std::size_t size) {
    bytes_.resize(size);
    return *this;
  }
  // Slot 1 has its key at 72 + 2048 = 2120 and its value at 3144.
  static std::size_t KeyAt(std::size_t slot) { return 72 + 2048 * slot; }
  // The reference lives as long as the image, so a test that keeps the bytes of a temporary copies
  // them into a string.
  const std::string& Bytes() const { return bytes_; }
  // ASSERT_TRUE needs a function that returns void, so this call ends a chain.
  void WriteTo(const std::string& path = kArea) const { ASSERT_TRUE(ReplaceFile(path, bytes_)); }

 private:
  std::string bytes_;
};

std::string OnDisk() { return ReadFile(kArea).value_or(""); }
std::string FieldOnDisk(std::size_t at) {
  const std::string bytes = OnDisk();
  // Reads up to the first NUL, which gives a padded field without its padding. The offset is
  // checked first, so that the pointer stays within the string.
  return at < bytes.size() ? std::string(bytes.c_str() + at) : "<beyond the end>";
}
uint32_t CountOnDisk() {
  const std::string bytes = OnDisk();
  uint32_t count = 0;
  // Without the cast a byte of 0x80 or more could be sign-extended and spoil the higher bits. A
  // file shorter than 72 bytes makes at() throw.
  for (int i = 0; i < 4; ++i) count = (count << 8) | static_cast<uint8_t>(bytes.at(68 + i));
  return count;
}

std::map<std::string, std::string> MapOf(const OLIBCSzHash* hash) {
  Owned<OLIBCSzList> keys(OLIBCSzListAlloc(0));
  // The call takes the address of the list pointer and may replace it, so the owner lets go before
  // the call and takes back whatever pointer is there afterwards.
  OLIBCSzList* raw = keys.release();
  EXPECT_GE(OLIBCSzHashEnumKey(hash, &raw), 0);
  keys.reset(raw);
  std::map<std::string, std::string> pairs;
  for (int i = 0; i < keys->count; ++i) pairs[keys->items[i]] = OLIBCSzHashGetValue(hash, keys->items[i]);
  return pairs;
}

std::map<std::string, std::string> Records() {
  OLIBCSzHash* raw = OLIBCSzHashAlloc(0);
  EXPECT_EQ(ORVASpacePoolMetaEnum(kVg, &raw), 0);
  const Owned<OLIBCSzHash> hash(raw);
  return MapOf(hash.get());
}

std::string GetByKey(const char* key) {
  // The call answers 0 for a missing key too, so the text already in the buffer tells the two
  // cases apart: it is still there when nothing was found.
  char buffer[300] = "untouched";
  SpacePoolMetaQuery query{const_cast<char*>(key), nullptr};
  EXPECT_EQ(ORVASpacePoolMetaGet(kVg, &query, buffer, sizeof(buffer)), 0);
  return buffer;
}

std::string GetByValue(const char* value) {
  char buffer[300] = "untouched";
  // With the key null the query searches by value, and the buffer receives the key.
  SpacePoolMetaQuery query{nullptr, const_cast<char*>(value)};
  EXPECT_EQ(ORVASpacePoolMetaGet(kVg, &query, buffer, sizeof(buffer)), 0);
  return buffer;
}

class PoolMeta : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeDirectory(kVg, 0755));
    // The result is ignored, as there may be no area yet. Each test starts without one and either
    // writes it or checks what happens when it is missing.
    unlink(kArea);
    // Tests count the matching log lines, so lines from an earlier test must be gone.
    ClearSyslog();
  }
};

// The count of 2 means live slots, not slots to look at: the scan takes slot 0, passes slot 1
// without counting it, takes slot 2 and stops.
TEST_F(PoolMeta, ReadsHandLaidSlotsUpToTheCountSkippingDeletedOnes) {
  // Slot 1 is deleted; slot 3 lies past the second live slot and is never read.
  Image(2)
      .Slot(0, "iscsi_0", "lun-a")
      .Deleted(1, "lun-b")
      .Slot(2, "volume_1", "lun-b")
      .Slot(3, "iscsi_9", "x")
      .WriteTo();
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"iscsi_0", "lun-a"}, {"volume_1", "lun-b"}}));
  EXPECT_EQ(GetByKey("volume_1"), "lun-b");
  EXPECT_EQ(GetByKey("iscsi_9"), "untouched");
  EXPECT_EQ(GetByKey("@deleted"), "untouched");
  EXPECT_EQ(GetByValue("lun-b"), "volume_1") << "the deleted slot holding the value is skipped";
  EXPECT_EQ(GetByValue("x"), "untouched");
}

// The first key has an X where the mark has its NUL, and the second lacks the last letter.
// Comparing eight bytes, or just a prefix, would lose one of these records.
TEST_F(PoolMeta, OnlyTheNineBytesOfTheMarkDeleteASlot) {
  Image(2).Slot(0, "@deletedX", "a").Slot(1, "@delete", "b").WriteTo();
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"@deletedX", "a"}, {"@delete", "b"}}));
}

// Both fields are filled to the last byte with no NUL. The reader has to stop after 1023
// characters, or the key would run on into the value.
TEST_F(PoolMeta, ByteOf1023OfAFieldReadsAsItsEnd) {
  Image(1).Slot(0, std::string(1024, 'k'), std::string(1024, 'v')).WriteTo();
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{std::string(1023, 'k'), std::string(1023, 'v')}}));
}

TEST_F(PoolMeta, NewAreaIsAHeaderWithCountZero) {
  // A filling other than NUL shows which bytes get written. Init accepts it, so it does not check
  // the magic as Open does.
  ASSERT_TRUE(ReplaceFile(kArea, std::string(4096, '\xEE')));
  SpacePoolMeta meta{};
  ASSERT_EQ(ORVASpacePoolMetaInit(kVg, O_RDWR, &meta), 0);
  EXPECT_STREQ(meta.szPath, kArea);
  EXPECT_EQ(ORVASpacePoolMetaHeaderSet(&meta), 0);
  EXPECT_EQ(lseek(meta.fd, 0, SEEK_CUR), 72) << "the position is right after the header";
  ORVASpacePoolMetaClose(&meta);
  EXPECT_EQ(meta.fd, -1);
  const std::string bytes = OnDisk();
  Image expected;
  EXPECT_EQ(bytes.substr(0, 72), expected.Bytes().substr(0, 72));
  EXPECT_EQ(bytes[72], '\xEE') << "only the header is written";
  // The slots still hold the filling, and the count of zero keeps the scan from reading them.
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{}));
  EXPECT_EQ(GetByKey("iscsi_0"), "untouched");
}

// Keys a, b and c take slots 0, 1 and 2. Deleting b marks slot 1 and lowers the count to 2, and d
// then lands in slot 1 rather than in slot 3.
TEST_F(PoolMeta, AddReusesTheFirstDeletedSlotElseTheOneAfterTheLiveOnes) {
  Image().WriteTo();
  for (const char* key : {"a", "b", "c"}) ASSERT_EQ(ORVASpacePoolMetaAdd(kVg, key, key), 0);
  ASSERT_EQ(ORVASpacePoolMetaDelete(kVg, "b"), 0);
  EXPECT_EQ(CountOnDisk(), 2u);
  EXPECT_EQ(FieldOnDisk(Image::KeyAt(1)), "@deleted");
  ASSERT_EQ(ORVASpacePoolMetaAdd(kVg, "d", "dv"), 0);
  EXPECT_EQ(FieldOnDisk(Image::KeyAt(1)), "d");
  EXPECT_EQ(FieldOnDisk(Image::KeyAt(1) + 1024), "dv");
  EXPECT_EQ(CountOnDisk(), 3u);

  // With the last live slot deleted, the next record goes right after the remaining live ones.
  ASSERT_EQ(ORVASpacePoolMetaDelete(kVg, "c"), 0);
  ASSERT_EQ(ORVASpacePoolMetaAdd(kVg, "e", "ev"), 0);
  EXPECT_EQ(FieldOnDisk(Image::KeyAt(2)), "e");
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"a", "a"}, {"d", "dv"}, {"e", "ev"}}));
}

TEST_F(PoolMeta, FieldsAreWrittenWholeWithNulPadding) {
  // The count is 0, so slot 0 is free although it holds text, and Add writes there. A write of
  // just the short new text would leave the end of the old one behind it.
  Image().Slot(0, "old-key-that-is-long", "old-value-that-is-long").WriteTo();
  ASSERT_EQ(ORVASpacePoolMetaAdd(kVg, "k", "v"), 0);
  const std::string bytes = OnDisk();
  EXPECT_EQ(bytes.substr(Image::KeyAt(0), 1024), "k" + std::string(1023, '\0'));
  EXPECT_EQ(bytes.substr(Image::KeyAt(0) + 1024, 1024), "v" + std::string(1023, '\0'));
  ASSERT_EQ(ORVASpacePoolMetaSet(kVg, "k", "w"), 0);
  EXPECT_EQ(OnDisk().substr(Image::KeyAt(0) + 1024, 1024), "w" + std::string(1023, '\0'));
}

TEST_F(PoolMeta, ExistingKeysAreRefusedAndMissingOnesChangeNothing) {
  Image(2).Slot(0, "a", "1").Deleted(1).Slot(2, "b", "2").WriteTo();
  const std::string before = OnDisk();
  // Key b lies behind the deleted slot 1, so Add has to finish the scan for a duplicate before it
  // reuses that slot.
  EXPECT_EQ(ORVASpacePoolMetaAdd(kVg, "b", "other"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_KEY_EXISTS);
  // A missing key is no error for Set and Delete: both answer 0.
  EXPECT_EQ(ORVASpacePoolMetaSet(kVg, "zz", "3"), 0);
  EXPECT_EQ(ORVASpacePoolMetaDelete(kVg, "zz"), 0);
  // 1024 characters leave no room for the NUL in a field, so the key is refused, as is the value
  // below.
  EXPECT_EQ(ORVASpacePoolMetaAdd(kVg, std::string(1024, 'k').c_str(), "v"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASpacePoolMetaSet(kVg, "a", std::string(1024, 'v').c_str()), -1);
  // One comparison covers all five calls above: none of them wrote a byte.
  EXPECT_EQ(OnDisk(), before);
  // The longest text that fits is kept whole.
  ASSERT_EQ(ORVASpacePoolMetaSet(kVg, "a", std::string(1023, 'v').c_str()), 0);
  EXPECT_EQ(Records()["a"], std::string(1023, 'v'));
}

TEST_F(PoolMeta, AValueLongerThanTheBufferIsAnErrorNotACutText) {
  Image(1).Slot(0, "iscsi_0", "/a/long/lun/path").WriteTo();
  // The value has 16 characters and the buffer holds 8 bytes with the NUL.
  char buffer[8] = "keep";
  SpacePoolMetaQuery query{const_cast<char*>("iscsi_0"), nullptr};
  EXPECT_EQ(ORVASpacePoolMetaGet(kVg, &query, buffer, sizeof(buffer)), -1);
  EXPECT_STREQ(buffer, "keep");
}

// Cut, garbled and hostile areas: every operation fails and none writes. The key asked for is in no slot, so that
// every scan has to go to the count.
TEST_F(PoolMeta, BrokenAreasFailEveryOperationWithoutWriting) {
  std::string garbled(72 + 2048 * 2, '\0');
  // A fixed formula gives the same bytes on each run, beginning 7, 138, 18. The size is that of a
  // whole area with two slots, so it is the content that must be refused.
  for (std::size_t i = 0; i < garbled.size(); ++i) garbled[i] = static_cast<char>((i * 131 + 7) % 251);
  // The cuts at 40, 66 and 70 fall inside the magic, the version at 64 and the count at 68. The
  // magic has 30 characters, so "_2" at 30 replaces its NUL and a mere prefix check would accept
  // it. The last case keeps the whole key and 476 bytes of the value.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in the magic", Image().Cut(40).Bytes()},
      {"cut in the version", Image().Cut(66).Bytes()},
      {"cut in the count", Image().Cut(70).Bytes()},
      {"another magic", Image().Text(0, "ORVANITE_POOL_META_SUPER_BLOCX").Bytes()},
      {"magic with a longer tail", Image().Text(30, "_2").Bytes()},
      {"version 2", Image().Be32(64, 2).Bytes()},
      {"version 0", Image().Be32(64, 0).Bytes()},
      {"garbled", garbled},
      {"count beyond the slots", Image(3, 2).Slot(0, "a", "1").Slot(1, "b", "2").Bytes()},
      {"count of 2^32 - 1", Image(0xFFFFFFFF, 1).Bytes()},
      {"a slot cut in its value", Image(1, 1).Slot(0, "a", "1").Cut(72 + 1500).Bytes()},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.name);
    ASSERT_TRUE(ReplaceFile(kArea, broken.bytes));
    char buffer[64] = "untouched";
    SpacePoolMetaQuery byKey{const_cast<char*>("zz"), nullptr};
    SpacePoolMetaQuery byValue{nullptr, const_cast<char*>("9")};
    OLIBCSzHash* hash = OLIBCSzHashAlloc(0);
    EXPECT_EQ(ORVASpacePoolMetaEnum(kVg, &hash), -1);
    OLIBCSzHashFree(hash);
    EXPECT_EQ(ORVASpacePoolMetaGet(kVg, &byKey, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(ORVASpacePoolMetaGet(kVg, &byValue, buffer, sizeof(buffer)), -1);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(ORVASpacePoolMetaAdd(kVg, "zz", "1"), -1);
    EXPECT_EQ(ORVASpacePoolMetaSet(kVg, "zz", "2"), -1);
    EXPECT_EQ(ORVASpacePoolMetaDelete(kVg, "zz"), -1);
    // EXPECT_TRUE on a comparison keeps a failure from printing kilobytes of binary data.
    EXPECT_TRUE(OnDisk() == broken.bytes) << "the area was written";
  }
}

// Open reads the header, checks it and fills the table of operations for its version. On failure
// it leaves the descriptor at -1, so the caller has nothing to close.
TEST_F(PoolMeta, OpeningChecksMagicAndVersionAndClosesOnFailure) {
  Image().Be32(64, 2).WriteTo();
  SpacePoolMeta meta{};
  SpacePoolMetaV1Ops ops{};
  EXPECT_EQ(ORVASpacePoolMetaOpen(kVg, O_RDONLY, &meta, &ops), -1);
  EXPECT_EQ(meta.fd, -1);
  EXPECT_EQ(LinesWith("failed to init pool meta operators, version: 2").size(), 1u);
  Image(1).Slot(0, "a", "1").WriteTo();
  ASSERT_EQ(ORVASpacePoolMetaOpen(kVg, O_RDONLY, &meta, &ops), 0);
  EXPECT_EQ(lseek(meta.fd, 0, SEEK_CUR), 72) << "the entries start right after the header";
  EXPECT_EQ(meta.header.uiCount, 1u);
  char value[8] = "";
  // These operations answer 1 for a record found, 0 for none and -1 for an error, unlike the calls
  // by group path, which answer 0 in the first two cases.
  EXPECT_EQ(ops.Get(&meta, "a", value, sizeof(value)), 1);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(ops.KeyFindByValue(&meta, "2", value, sizeof(value)), 0);
  ORVASpacePoolMetaClose(&meta);
  EXPECT_EQ(ops.Get(&meta, "a", value, sizeof(value)), -1) << "a closed handle";
}

TEST_F(PoolMeta, NullArgumentsAreRefused) {
  Image().WriteTo();
  char buffer[8];
  SpacePoolMetaQuery query{const_cast<char*>("a"), nullptr};
  EXPECT_EQ(ORVASpacePoolMetaAdd(nullptr, "a", "b"), -1);
  EXPECT_EQ(ORVASpacePoolMetaAdd(kVg, "a", nullptr), -1);
  EXPECT_EQ(ORVASpacePoolMetaGet(kVg, nullptr, buffer, sizeof(buffer)), -1);
  EXPECT_EQ(ORVASpacePoolMetaGet(kVg, &query, buffer, 0), -1);
  EXPECT_EQ(ORVASpacePoolMetaSet(kVg, nullptr, "b"), -1);
  EXPECT_EQ(ORVASpacePoolMetaDelete(kVg, nullptr), -1);
  EXPECT_EQ(ORVASpacePoolMetaEnum(kVg, nullptr), -1);
  // Looks at the error of the last call only, the Enum above.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OnDisk(), Image().Bytes());
}

// Writers in several processes at once: each adds its own keys and deletes some, so that deleted slots are reused
// while others scan. Nothing may be lost or doubled.
TEST_F(PoolMeta, ConcurrentWritersLoseNoRecord) {
  constexpr int kWriters = 6;
  constexpr int kKeys = 24;
  // There is room for 288 slots, twice the 144 keys added in all, so no Add can fail for lack of
  // space.
  ASSERT_TRUE(ReplaceFile(kArea, Image(0, kWriters * kKeys * 2).Bytes()));
  std::vector<pid_t> children;
  children.reserve(kWriters);
  for (int writer = 0; writer < kWriters; ++writer) {
    // The exit code names the call that failed: 1 for Add, 2 for Delete, 3 for Set. Of the 24 keys
    // of a writer 8 are deleted, 8 get a new value and 8 stay as added.
    children.push_back(Spawn([writer] {
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "w" + std::to_string(writer) + "_" + std::to_string(i);
        if (ORVASpacePoolMetaAdd(kVg, key.c_str(), key.c_str()) != 0) return 1;
        if (i % 3 == 0 && ORVASpacePoolMetaDelete(kVg, key.c_str()) != 0) return 2;
        if (i % 3 == 1 && ORVASpacePoolMetaSet(kVg, key.c_str(), (key + "'").c_str()) != 0) return 3;
      }
      return 0;
    }));
  }
  for (const pid_t child : children) {
    const int status = Reap(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::map<std::string, std::string> expected;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "w" + std::to_string(writer) + "_" + std::to_string(i);
      if (i % 3 != 0) expected[key] = i % 3 == 1 ? key + "'" : key;
    }
  }
  EXPECT_EQ(Records(), expected);
  // The map above would hide a key stored twice, but the header's count would not: it must be 6 *
  // 16 = 96.
  EXPECT_EQ(CountOnDisk(), expected.size());
}

TEST_F(PoolMeta, MissingNodeOfAnExistingVolumeIsRestoredByVgscan) {
  // The list of volumes names the area, so the volume exists and just its node is missing.
  const auto lvs = ScriptTool("/sbin/lvs", R"(printf '  lv\n  orva_vg_reserved_area\n')");
  // vgscan brings the node back, as it does for an active volume.
  Image().WriteTo("/tmp/area.image");
  const auto lvm = ScriptTool("/sbin/lvm", std::string(R"(echo "$*" >>/tmp/lvm.args; cp /tmp/area.image )") + kArea);
  // The script appends to this file, so an old one would add lines; the single line expected below
  // also shows that vgscan ran once.
  unlink("/tmp/lvm.args");
  EXPECT_EQ(Records().size(), 0u);
  EXPECT_EQ(ReadFile("/tmp/lvm.args").value_or(""), "vgscan --mknodes\n");
  EXPECT_EQ(LinesWith("lv exist, use 'vgscan --mknodes' to restore").size(), 1u);
}

TEST_F(PoolMeta, MissingVolumeIsMadeAnewEmpty) {
  ASSERT_TRUE(ReplaceFile("/etc/orvainfo.conf", "support_raid=\"yes\"\n"));
  // This list lacks the area's name, so the volume has to be created.
  const auto lvs = ScriptTool("/sbin/lvs", R"(printf '  lv\n')");
  // The script answers by the fields asked for. The group has 859832320 bytes free, or 205 extents
  // of 4 MiB, and the 12 MiB volume needs three.
  const auto vgs = ScriptTool("/sbin/vgs", R"(case "$*" in
  *vg_extent_size*) printf '  vg1|u1|1069547520B|859832320B|4194304B\n' ;;
  *pv_name*) printf '  /dev/md2\n' ;;
esac)");
  const auto lvcreate =
      ScriptTool("/sbin/lvcreate", std::string("echo \"$*\" >/tmp/lvcreate.args; truncate -s 12M ") + kArea);
  ASSERT_EQ(ORVASpacePoolMetaAdd(kVg, "iscsi_0", "lun"), 0);
  EXPECT_EQ(ReadFile("/tmp/lvcreate.args").value_or(""), "-y /dev/vg1 -n orva_vg_reserved_area --size 12M\n");
  Image expected(1);
  expected.Slot(0, "iscsi_0", "lun");
  // The file is 12 MiB long, so only the part that the image covers is compared.
  EXPECT_EQ(OnDisk().substr(0, expected.Bytes().size()), expected.Bytes());
  EXPECT_EQ(LinesWith("Fail to found pool meta, recreate it! -> [/dev/vg1/orva_vg_reserved_area]").size(), 1u);
}

// The writers' lock as another writer holds it: an exclusive flock on the area's device.
Fd LockedArea() {
  Fd held(open(kArea, O_RDWR | O_CLOEXEC));
  EXPECT_EQ(flock(held.Get(), LOCK_EX), 0);
  return held;
}

TEST_F(PoolMeta, AWriterWaitsWhileAnotherHoldsTheArea) {
  Image().WriteTo();
  Fd held = LockedArea();
  // The child's copy of the descriptor would hold the lock for it.
  const pid_t child = Spawn([fd = held.Get()] {
    close(fd);
    return ORVASpacePoolMetaAdd(kVg, "k", "v") == 0 ? 0 : 1;
  });
  // Gives the child half a second to reach the lock. An Add that did not wait would be finished by
  // then.
  usleep(500 * 1000);
  int status = 0;
  // With WNOHANG an answer of 0 means that the child is still running.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the Add did not wait";
  EXPECT_EQ(CountOnDisk(), 0u);
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{})) << "readers do not wait";
  // The child closed its own copy, so this close frees the lock and lets the Add go on.
  ASSERT_TRUE(held.Close());
  status = Reap(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(CountOnDisk(), 1u);
}

TEST_F(PoolMeta, AWriterGivesUpAfterTheStorageLockWait) {
  Image().WriteTo();
  // The Add opens the area anew, and flock treats that as another holder even within one process.
  const Fd held = LockedArea();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ORVASpacePoolMetaAdd(kVg, "k", "v"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_TIMEOUT);
  constexpr double kWait = SPACE_LOCK_WAIT_DEFAULT;
  // Half a second of slack below allows for coarse timing, five seconds above for a slow machine.
  EXPECT_GE(SecondsSince(start), kWait - 0.5);
  EXPECT_LT(SecondsSince(start), kWait + 5);
  EXPECT_EQ(OnDisk(), Image().Bytes());
  EXPECT_EQ(LinesWith("Timed out waiting for the lock of pool meta: /dev/vg1/orva_vg_reserved_area").size(), 1u);
}

// A missing node: with LVM unable to tell whether the volume exists nothing is made or restored; a vgscan that fails
// is logged and the area is still opened.
TEST_F(PoolMeta, AMissingNodeIsLeftAloneWhenLvmCannotTellAndAFailedVgscanIsOnlyLogged) {
  Image().WriteTo("/tmp/area.image");
  // Logs to the same file as the lvm script, so a volume created by mistake would show up among
  // the runs.
  const auto lvcreate = ScriptTool("/sbin/lvcreate", R"(echo "lvcreate $*" >>/tmp/lvm.args)");
  // vgscan brings the node back, yet answers a failure.
  const std::string failingVgscan =
      std::string(R"(echo "$*" >>/tmp/lvm.args; cp /tmp/area.image )") + kArea + "; exit 5";
  const struct {
    const char* what;
    const char* lvs;
    const char* lvm;
    int answer;
    const char* runs;
    const char* logged;
  } cases[] = {
      {"lvs fails", "exit 5", R"(echo "$*" >>/tmp/lvm.args)", -1, "",
       "Failed to open path: /dev/vg1/orva_vg_reserved_area"},
      {"vgscan fails", R"(printf '  orva_vg_reserved_area\n')", failingVgscan.c_str(), 0, "vgscan --mknodes\n",
       "Unable to 'vgscan --mknodes' [0x"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // Each row needs the node missing at its start, and the second script puts it back.
    unlink(kArea);
    unlink("/tmp/lvm.args");
    ClearSyslog();
    const auto lvs = ScriptTool("/sbin/lvs", row.lvs);
    const auto lvm = ScriptTool("/sbin/lvm", row.lvm);
    OLIBCSzHash* hash = OLIBCSzHashAlloc(0);
    EXPECT_EQ(ORVASpacePoolMetaEnum(kVg, &hash), row.answer);
    OLIBCSzHashFree(hash);
    EXPECT_EQ(ReadFile("/tmp/lvm.args").value_or(""), row.runs);
    EXPECT_EQ(LinesWith(row.logged).size(), 1u);
  }
}

// An image in memory whose n-th write fails half-way, and whose flush may fail once.
class FailingDevice final : public pm::Device {
 public:
  explicit FailingDevice(std::string bytes) : bytes_(std::move(bytes)) {}
  bool Read(uint64_t offset, uint8_t* bytes, std::size_t size) override {
    if (offset + size > bytes_.size()) return false;
    std::memcpy(bytes, bytes_.data() + offset, size);
    return true;
  }
  bool Write(uint64_t offset, const uint8_t* bytes, std::size_t size) override {
    if (offset + size > bytes_.size()) return false;
    // Counts from 1, and a write beyond the end is not counted. The failing write still stores
    // half its bytes, 512 of a 1024-byte field, so the undo has real damage to repair.
    const bool fails = ++writes_ == failingWrite;
    std::memcpy(bytes_.data() + offset, bytes, fails ? size / 2 : size);
    return !fails;
  }
  // Returns the answer for the flag as it was and clears it, so the next flush succeeds.
  bool Flush() override { return !std::exchange(failFlush, false); }
  const char* Name() const override { return "memory"; }
  const std::string& Bytes() const { return bytes_; }

  // Zero makes no write fail, since the first one is already number 1.
  int failingWrite = 0;
  bool failFlush = false;

 private:
  std::string bytes_;
  int writes_ = 0;
};

SpacePoolMetaHeader HeaderOf(const std::string& bytes) {
  return pm::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::vector<std::string> KeysOf(pm::Device& device, const SpacePoolMetaHeader& header) {
  std::vector<std::string> keys;
  // The keys come in slot order, not sorted as in Records.
  EXPECT_EQ(pm::Enum(device, header, [&](const std::string& key, const std::string&) { keys.push_back(key); }), 0);
  return keys;
}

// A failed write into a reused slot must not leave it live under the old count, which would hide the last record.
TEST(PoolMetaArea, FailedWritesLeaveEveryChangeUndone) {
  const std::string image = Image(2).Slot(0, "a", "1").Deleted(1, "old").Slot(2, "c", "3").Bytes();
  // An Add makes five writes and then a flush. The value goes before the key, so the slot keeps
  // its deleted mark until the value is in place.
  const struct {
    const char* step;
    int failingWrite;
    bool failFlush;
  } steps[] = {{"value", 1, false},   {"key", 2, false},   {"magic", 3, false},
               {"version", 4, false}, {"count", 5, false}, {"flush", 0, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    FailingDevice device(image);
    device.failingWrite = step.failingWrite;
    device.failFlush = step.failFlush;
    SpacePoolMetaHeader header = HeaderOf(image);
    EXPECT_EQ(pm::Add(device, header, "d", "4"), -1);
    // The header in memory must go back as well, or the next call with it would scan for three
    // live slots.
    EXPECT_EQ(header.uiCount, 2u);
    // Comparing the whole image also covers the stale value "old" in the deleted slot.
    EXPECT_EQ(device.Bytes(), image);
    EXPECT_EQ(KeysOf(device, header), (std::vector<std::string>{"a", "c"}));
  }
}

TEST(PoolMetaArea, FailedDeleteAndSetPutTheSlotBack) {
  const std::string image = Image(2).Slot(0, "a", "1").Slot(1, "b", "2").Bytes();
  // Delete has to fail for each of the numbers 1 to 4, so it makes at least four writes; with
  // fewer, the last round would answer 0.
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(failing);
    FailingDevice device(image);
    device.failingWrite = failing;
    SpacePoolMetaHeader header = HeaderOf(image);
    EXPECT_EQ(pm::Delete(device, header, "a"), -1);
    EXPECT_EQ(device.Bytes(), image);
    EXPECT_EQ(header.uiCount, 2u);
  }
  FailingDevice device(image);
  device.failFlush = true;
  // Set takes a temporary header, as it does not change the count.
  EXPECT_EQ(pm::Set(device, HeaderOf(image), "b", "22"), -1);
  EXPECT_EQ(device.Bytes(), image);
}

TEST(PoolMetaArea, AFullAreaRefusesTheRecordAndKeepsTheCount) {
  // Both slots are live, so a third would begin at 72 + 2 * 2048 = 4168, just where the image
  // ends. The device refuses that write, which gives the write error below.
  const std::string image = Image(2, 2).Slot(0, "a", "1").Slot(1, "b", "2").Bytes();
  FailingDevice device(image);
  SpacePoolMetaHeader header = HeaderOf(image);
  EXPECT_EQ(pm::Add(device, header, "c", "3"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  EXPECT_EQ(device.Bytes(), image);
}

}  // namespace
}  // namespace orva::test
