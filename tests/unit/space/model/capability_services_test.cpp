// The checks beside the task capabilities, on hand-built records and the sandbox's own model and cache settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <orva/platform/flashcache.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_capability.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/space/model/member_records.h"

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
  EXPECT_EQ(ORVASpaceSupportDataScrubbing(mirror.get()), 0) << "no btrfs is mounted at /volume1";
  EXPECT_EQ(ORVASpaceSupportDataScrubbing(nullptr), 0);
  SpaceScrubbingAnswer answer{};
  EXPECT_EQ(ORVASpaceCanDoDataScrubbing(nullptr, &answer), -1);
  EXPECT_EQ(ORVASpaceCanDoDataScrubbing(mirror.get(), nullptr), -1);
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

TEST(AllocatableSize, NoLimitWithoutHighAvailability) {
  uint64_t bytes = 77;
  EXPECT_EQ(ORVASpaceAllocatableSizeGet(&bytes), 0);
  EXPECT_EQ(bytes, 77U);
  EXPECT_EQ(ORVASpaceAllocatableSizeGet(nullptr), -1);
}

}  // namespace
}  // namespace orva::test
