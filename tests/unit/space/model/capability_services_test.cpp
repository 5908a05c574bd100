// The checks beside the task capabilities, on hand-built records and the sandbox's own model and cache settings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/flashcache.h>
#include <orva/platform/fs.h>
#include <orva/platform/ha.h>
#include <orva/storage/lvm.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_capability.h>
#include <orva/storage/space_request.h>
#include <orva/storage/space_size.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/space/model/member_records.h"
#include "unit/util/test_helpers.h"

namespace {
// What the system would answer: the file systems mounted at some mount points, the high-availability facts, and the
// symbol that cannot be loaded.
std::map<std::string, int> gMounted;
bool gHaRunning = false;
uint64_t gSizeLimit = 0;
std::optional<uint64_t> gVolumeBytes = 0;  // nothing: the sizes cannot be summed
std::string gUnloadable;
}  // namespace

int ORVAGetFSType(const char* path, int) {
  const auto found = gMounted.find(path);
  return found == gMounted.end() ? -1 : found->second;
}
int ORVAHAIsRunning(void) { return gHaRunning ? 1 : 0; }
uint64_t ORVASpaceSizeLimitGet(void) { return gSizeLimit; }
int ORVASpaceTotalVolLunSizeGet(uint64_t* pullBytes) {
  if (!gVolumeBytes) return -1;
  *pullBytes = *gVolumeBytes;
  return 0;
}
// The library loader, which fails for the chosen symbol.
void* ORVAStgCoreDlOpen(void** ppHandle, const char* szLibrary, const char* szSymbol) {
  if (szSymbol && gUnloadable == szSymbol) return nullptr;
  static const auto load = reinterpret_cast<decltype(&ORVAStgCoreDlOpen)>(dlsym(RTLD_NEXT, "ORVAStgCoreDlOpen"));
  return load(ppHandle, szLibrary, szSymbol);
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModel = "/etc/orvainfo.conf";
constexpr const char* kCacheConfig = "/usr/orva/etc/flashcache.conf";

const ArraySpec kRaid5{};
const ArraySpec kMirror{.level = RAID_LEVEL_RAID1, .members = {{"/dev/sda5"}, {"/dev/sdb5"}}};

TEST(Scrubbing, WhetherAndWhenASpaceIsScrubbed) {
  struct Case {
    const char* what;
    ArraySpec array;
    int32_t health;
    uint32_t activity;
    int32_t action;
    uint8_t supported;
    uint8_t canRun;
    const char* reason;
  };
  const Case cases[] = {
      {"an idle RAID5", kRaid5, 0, SPACE_ACTIVITY_IDLE, -1, 1, 1, "untouched"},
      {"a RAID5 that syncs", kRaid5, 0, SPACE_ACTIVITY_BACKGROUND, SPACE_TASK_PARITY_SYNC, 1, 0, "busy"},
      {"a RAID5 being scrubbed", kRaid5, 0, SPACE_ACTIVITY_BACKGROUND, SPACE_TASK_DATA_SCRUBBING, 1, 1, "untouched"},
      {"a degraded RAID5", kRaid5, SPACE_HEALTH_DEGRADED, SPACE_ACTIVITY_IDLE, -1, 0, 0, "abnormal"},
      {"a crashed RAID5", kRaid5, SPACE_HEALTH_CRASHED, SPACE_ACTIVITY_IDLE, -1, 0, 0, "abnormal"},
      {"a mirror", kMirror, 0, SPACE_ACTIVITY_IDLE, -1, 0, 0, "not_support"},
  };
  for (const Case& c : cases) {
    auto space = MakeSpace("/dev/md2", SPACE_TYPE_UNUSED, SPACE_DEVICE_RAID_GROUP, {c.array});
    space->status.health = c.health;
    space->status.activity = c.activity;
    space->status.action = c.action;
    SpaceScrubbingAnswer answer{};
    CopyText(answer.szReason, "untouched");
    ASSERT_EQ(ORVASpaceCanDoDataScrubbing(space.get(), &answer), 0) << c.what;
    EXPECT_STREQ(answer.szPath, "/dev/md2") << c.what;
    EXPECT_EQ(answer.supported, c.supported) << c.what;
    EXPECT_EQ(answer.canRun, c.canRun) << c.what;
    EXPECT_STREQ(answer.szReason, c.reason) << c.what;
  }
  auto mirror = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, {kMirror});
  CopyText(mirror->szReference, "/volume1");
  EXPECT_EQ(ORVASpaceSupportDataScrubbing(mirror.get()), 0) << "nothing is mounted at /volume1";
  EXPECT_EQ(ORVASpaceSupportDataScrubbing(nullptr), 0);
  SpaceScrubbingAnswer answer{};
  EXPECT_EQ(ORVASpaceCanDoDataScrubbing(nullptr, &answer), -1);
  EXPECT_EQ(ORVASpaceCanDoDataScrubbing(mirror.get(), nullptr), -1);
}

// Without a parity array, btrfs decides: at a volume space's own path, or at a volume of its group.
TEST(Scrubbing, ABtrfsVolumeIsScrubbedOverAnyArray) {
  gMounted = {{"/volume1", ORVA_FS_BTRFS}, {"/volume2", ORVA_FS_EXT4}, {"/volume3", ORVA_FS_BTRFS}};
  LVMLv lun{}, ext4{}, btrfs{};
  CopyText(lun.szReference, "/volume1");  // a LUN's reference that happens to hold btrfs counts for nothing
  lun.type = SPACE_TYPE_LUN;
  CopyText(ext4.szReference, "/volume2");
  ext4.type = SPACE_TYPE_VOLUME;
  CopyText(btrfs.szReference, "/volume3");
  btrfs.type = SPACE_TYPE_VOLUME;
  LVMVgInfo group{};
  struct Case {
    const char* what;
    uint32_t type;
    const char* reference;
    std::vector<LVMLv*> volumes;  // of its volume group; none: no group
    int answer;
  };
  const Case cases[] = {
      {"a volume space holding btrfs", SPACE_TYPE_VOLUME, "/volume1", {}, 1},
      {"a volume space holding ext4", SPACE_TYPE_VOLUME, "/volume2", {}, 0},
      {"a pool's own path is no volume", SPACE_TYPE_POOL, "/volume1", {}, 0},
      {"a pool with a btrfs volume", SPACE_TYPE_POOL, "", {&lun, &ext4, &btrfs}, 1},
      {"a pool whose volumes hold ext4, beside a LUN", SPACE_TYPE_POOL, "", {&lun, &ext4}, 0},
  };
  for (const Case& c : cases) {
    auto space = MakeSpace("/dev/vg1", c.type, SPACE_DEVICE_JVX, {kMirror});
    CopyText(space->szReference, c.reference);
    LVMLv* next = nullptr;
    for (auto it = c.volumes.rbegin(); it != c.volumes.rend(); ++it) (*it)->pNext = std::exchange(next, *it);
    group.pLvList = next;
    space->pVgInfo = c.volumes.empty() ? nullptr : &group;
    EXPECT_EQ(ORVASpaceSupportDataScrubbing(space.get()), c.answer) << c.what;
    space->pVgInfo = nullptr;
  }
  gMounted.clear();
}

class WriteCache : public ::testing::Test {
 protected:
  void TearDown() override {
    fs::remove(kModel);
    fs::remove(kCacheConfig);
  }
  // Stores the cache configuration of a target, as the flash-cache library keeps it.
  static void Store(const char* reference, uint32_t mode, uint32_t cacheMissing) {
    FlashCacheConfig* raw = nullptr;
    ASSERT_EQ(ORVAFlashCacheConfigGen(&raw), 0);
    const Owned<FlashCacheConfig> config(raw);
    const std::string uuid = std::string("target-of-") + reference;
    config->szTargetUUID = strdup(uuid.c_str());
    config->szTargetReference = strdup(reference);
    config->szCacheUUID = strdup("cache-uuid");
    config->mode = mode;
    config->cacheMissing = cacheMissing;
    ASSERT_EQ(ORVAFlashCacheConfigSet(config.get()), 0);
  }
};

TEST_F(WriteCache, ADirtyCacheWithoutItsSsdsKeepsTheWriteCacheOff) {
  auto volume = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, {kRaid5});
  CopyText(volume->szReference, "/volume1");
  Store("/volume1", BLOCK_CACHE_MODE_BACK, 1);
  EXPECT_EQ(ORVASpaceCanEnable(volume.get()), 1) << "a model without write caches asks nothing";

  ASSERT_TRUE(ReplaceFile(kModel, "support_write_cache=\"yes\"\n"));
  EXPECT_EQ(ORVASpaceCanEnable(volume.get()), 0);
  struct Case {
    const char* what;
    const char* reference;
    uint32_t mode;
    uint32_t cacheMissing;
    int answer;
  };
  const Case cases[] = {
      {"write-back without its cache space", "/volume1", BLOCK_CACHE_MODE_BACK, 1, 0},
      {"write-back bypass without its cache space", "/volume1", BLOCK_CACHE_MODE_BACK_BYPASS, 1, 0},
      {"write-back with its cache space", "/volume1", BLOCK_CACHE_MODE_BACK, 0, 1},
      {"a read-only cache without its cache space", "/volume1", BLOCK_CACHE_MODE_AROUND, 1, 1},
      {"the cache of another volume", "/volume2", BLOCK_CACHE_MODE_BACK, 1, 1},
  };
  for (const Case& c : cases) {
    fs::remove(kCacheConfig);
    Store(c.reference, c.mode, c.cacheMissing);
    EXPECT_EQ(ORVASpaceCanEnable(volume.get()), c.answer) << c.what;
  }
  fs::remove(kCacheConfig);
  EXPECT_EQ(ORVASpaceCanEnable(volume.get()), 1) << "no configuration at all";
  ASSERT_TRUE(ReplaceFile(kCacheConfig, "not a configuration\n"));
  EXPECT_EQ(ORVASpaceCanEnable(volume.get()), 0) << "a configuration that cannot be read";
  EXPECT_EQ(ORVASpaceCanEnable(nullptr), -1);
}

// A model with write caches whose cache library cannot be used enables nothing: a dirty cache may be there unseen.
TEST_F(WriteCache, ACacheLibraryThatCannotBeLoadedKeepsTheWriteCacheOff) {
  auto volume = MakeSpace("/dev/vg1/lv", SPACE_TYPE_VOLUME, SPACE_DEVICE_JVX, {kRaid5});
  CopyText(volume->szReference, "/volume1");
  ASSERT_TRUE(ReplaceFile(kModel, "support_write_cache=\"yes\"\n"));
  ASSERT_EQ(ORVASpaceCanEnable(volume.get()), 1) << "no configuration at all";
  for (const char* symbol : {"ORVAFlashCacheConfigGet", "ORVAFlashCacheConfigFree"}) {
    gUnloadable = symbol;
    ClearSyslog();
    EXPECT_EQ(ORVASpaceCanEnable(volume.get()), 0) << symbol;
    EXPECT_EQ(LinesWith(std::string("Failed to dlopen [") + symbol + "] of [liborvaflashcache.so]").size(), 1u)
        << symbol;
  }
  gUnloadable.clear();
}

TEST(AllocatableSize, NoLimitWithoutHighAvailability) {
  uint64_t bytes = 77;
  EXPECT_EQ(ORVASpaceAllocatableSizeGet(&bytes), 0);
  EXPECT_EQ(bytes, 77U);
  EXPECT_EQ(ORVASpaceAllocatableSizeGet(nullptr), -1);
}

TEST(AllocatableSize, TheRoomLeftUnderTheLimitOfHighAvailability) {
  struct Case {
    const char* what;
    bool ha;
    uint64_t limit;
    std::optional<uint64_t> volumes;
    int answer;
    uint64_t bytes;  // 77: untouched
  };
  const Case cases[] = {
      {"room under the limit", true, 100, 30, 1, 70},
      {"volumes beyond the limit leave none", true, 100, 120, 1, 0},
      {"volumes just at the limit", true, 100, 100, 1, 0},
      {"no limit", true, 0, 30, 0, 77},
      {"a limit without high availability", false, 100, 30, 0, 77},
      {"volumes that cannot be summed", true, 100, std::nullopt, -1, 77},
  };
  for (const Case& c : cases) {
    gHaRunning = c.ha;
    gSizeLimit = c.limit;
    gVolumeBytes = c.volumes;
    ClearSyslog();
    uint64_t bytes = 77;
    EXPECT_EQ(ORVASpaceAllocatableSizeGet(&bytes), c.answer) << c.what;
    EXPECT_EQ(bytes, c.bytes) << c.what;
    EXPECT_EQ(LinesWith("Failed to get total pool size").size(), c.answer < 0 ? 1u : 0u) << c.what;
  }
  gHaRunning = false;
  gSizeLimit = 0;
  gVolumeBytes = 0;
}

}  // namespace
}  // namespace orva::test
