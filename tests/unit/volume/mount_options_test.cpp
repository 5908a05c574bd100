// The option string of a volume's mount: its parts by type, settings, cache and HA, and a buffer too small for it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/fs.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_block.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/util/test_helpers.h"
#include "unit/volume/mount_world.h"

namespace orva::test {
namespace {

// Stores the cache entry of a target space in the flash-cache library's configuration.
void StoreCache(const char* targetUUID, uint32_t mode) {
  // An ASSERT in here returns from this helper only; the calling test records the failure but runs
  // on.
  FlashCacheConfig* raw = nullptr;
  ASSERT_EQ(ORVAFlashCacheConfigGen(&raw), 0);
  Owned<FlashCacheConfig> config(raw);
  // The config gets a heap copy of its own and does not depend on the caller's string.
  config->szTargetUUID = strdup(targetUUID);
  config->mode = mode;
  ASSERT_EQ(ORVAFlashCacheConfigSet(config.get()), 0);
}

// One row of the option table: the first fields describe the system the builder sees, and expected
// is the complete string, so a part that is missing, added or out of order fails the row.
struct Case {
  const char* name;
  const char* device;
  int type;
  // Decides on nomblk_io_submit: the RAID5 row under a new kernel has it, while the rows for
  // RAID1, for no array and for RAID6 under an old kernel do not.
  std::optional<uint32_t> raidLevel;                  // the md array of the device
  const char* defaults;                               // the model's orvainfo.conf
  const char* unit;                                   // the unit's orvainfo.conf
  // The outer optional tells whether the row enters anything for the device, the inner one whether
  // that entry can be read. With {} the default policy "relatime" appears; with an unreadable
  // entry no policy appears.
  std::optional<std::optional<VolumeConf>> settings;  // none: the defaults; an empty one: unreadable
  // Only the crashed mode adds "ro"; the row with mode 1 has a cache entry and stays writable.
  uint32_t cacheMode;                                 // 0: no cache entry
  bool newKernel;
  const char* expected;
};

// Adds "orvaacl" for ext4 and btrfs; the ext3 and vfat rows set it too and get nothing for it.
const char* kAcl = "support_orvaacl=\"yes\"\n";
const char* kAclAndDiscard = "support_orvaacl=\"yes\"\nenable_btrfs_discard=\"yes\"\n";
// Counts only in the unit's file: the row that has it in the model's defaults gets no "commit=4".
// For ext3 it also brings "data=ordered,barrier=1".
const char* kHa = "runha=\"yes\"\n";
// The type matters: as an optional<VolumeConf> it fills the outer optional of Case::settings with
// an empty inner one. A bare std::nullopt in the row would leave the outer one empty and mean the
// defaults.
const std::optional<VolumeConf> kUnreadable = std::nullopt;

// The parts come in the order type, acl, discard, access time policy, "ro", HA. "monthly" is
// spelled out as "relatime,relatime_period=30". A type without a part of its own, such as vfat,
// leaves the string starting with a comma, as in ",relatime".
const Case kCases[] = {
    {"ext4 on RAID5 with acl",
     "/dev/md2",
     ORVA_FS_EXT4,
     RAID_LEVEL_RAID5,
     kAcl,
     "",
     {},
     0,
     true,
     "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,nomblk_io_submit,orvaacl,relatime"},
    {"ext4 on RAID6 under an old kernel",
     "/dev/md2",
     ORVA_FS_EXT4,
     RAID_LEVEL_RAID6,
     "",
     "",
     {},
     0,
     false,
     "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,relatime"},
    {"ext4 on RAID1",
     "/dev/md2",
     ORVA_FS_EXT4,
     RAID_LEVEL_RAID1,
     "",
     "",
     {},
     0,
     true,
     "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,relatime"},
    {"ext4 on a logical volume",
     "/dev/vg1/volume_1",
     ORVA_FS_EXT4,
     std::nullopt,
     "",
     "",
     {},
     0,
     true,
     "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,relatime"},
    {"btrfs monthly behind a crashed cache, HA", "/dev/mapper/cachedev_1", ORVA_FS_BTRFS, std::nullopt, kAcl, kHa,
     Settings("monthly"), BLOCK_CACHE_MODE_BACK_CRASH, true,
     "auto_reclaim_space,ssd,orvaacl,relatime,relatime_period=30,ro,commit=4"},
    {"btrfs behind a healthy write-back cache",
     "/dev/mapper/cachedev_1",
     ORVA_FS_BTRFS,
     std::nullopt,
     kAclAndDiscard,
     "",
     {},
     1,
     true,
     "auto_reclaim_space,ssd,orvaacl,discard,relatime"},
    {"ext3 read-only by its settings, HA", "/dev/md2", ORVA_FS_EXT3, std::nullopt, kAcl, kHa, Settings("noatime", 1), 0,
     true, "usrquota,grpquota,noatime,ro,data=ordered,barrier=1,commit=4"},
    {"ext4, HA only in the model's defaults",
     "/dev/md2",
     ORVA_FS_EXT4,
     std::nullopt,
     kHa,
     "",
     {},
     0,
     true,
     "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0,relatime"},
    {"a policy that only starts like monthly, verbatim", "/dev/md2", ORVA_FS_EXT3, std::nullopt, "", "",
     Settings("monthlyx"), 0, true, "usrquota,grpquota,monthlyx"},
    {"vfat", "/dev/md2", ORVA_FS_VFAT, std::nullopt, kAcl, "", {}, 0, true, ",relatime"},
    {"unknown type with HA", "/dev/md2", ORVA_FS_UNKNOWN, std::nullopt, "", kHa, {}, 0, true, ",relatime,commit=4"},
    {"unreadable settings: no policy and not read-only by them", "/dev/md2", ORVA_FS_EXT3, std::nullopt, "", "",
     kUnreadable, 0, true, "usrquota,grpquota"},
    {"unreadable settings behind a crashed cache", "/dev/mapper/cachedev_1", ORVA_FS_VFAT, std::nullopt, "", "",
     kUnreadable, BLOCK_CACHE_MODE_BACK_CRASH, true, ",ro"},
};

TEST_F(MountTest, OptionPartsInTheirOrder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fixture is set up once for the whole table, so types, RAID levels and settings of the
    // row before have to be dropped here.
    World() = MountWorld{};
    // The cache entries are kept in a file outside World(). Without this, an entry stored for
    // "vol-uuid" would still apply to later rows that have cacheMode 0.
    std::filesystem::remove("/usr/orva/etc/flashcache.conf");
    World().newKernel = c.newKernel;
    World().fsTypes[c.device] = c.type;
    if (c.raidLevel) World().raidLevels[c.device] = *c.raidLevel;
    if (c.settings) World().settings[c.device] = *c.settings;
    // Both files are written even when the row's text is empty, which removes the keys of the
    // previous row.
    ASSERT_TRUE(ReplaceFile("/etc.defaults/orvainfo.conf", c.defaults));
    ASSERT_TRUE(ReplaceFile("/etc/orvainfo.conf", c.unit));
    // Another volume behind a crashed cache comes first: only the device's own space counts.
    World().spaces = {
        VolumeSpace("/dev/md9", "/volume9", "", "other-uuid"),
        VolumeSpace("/dev/md2", "/volume1", std::strcmp(c.device, "/dev/md2") ? c.device : "", "vol-uuid")};
    // This entry is present in every row, so a builder that took any crashed cache for the
    // device's own would add "ro" to rows that do not expect it.
    StoreCache("other-uuid", BLOCK_CACHE_MODE_BACK_CRASH);
    if (c.cacheMode) StoreCache("vol-uuid", c.cacheMode);

    char buffer[VOLUME_MOUNT_OPTS_SIZE] = {};
    int type = -2;
    EXPECT_EQ(OLIBVolumeMountOptsDetect(c.device, buffer, sizeof buffer, &type), 0);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(type, c.type);
  }
}

// A space's device is its top device, or its space path when it has none: a space path that equals the device while
// a top device is set is no match.
TEST_F(MountTest, CrashedCacheCountsForTheSpaceOfTheDevice) {
  // vfat has no options of its own, so the rows differ only in ",ro", which is there exactly when
  // the space was matched to the device.
  const struct {
    const char* name;
    SpaceInfo space;
    const char* expected;
  } cases[] = {
      {"no top device, matched by its space path", VolumeSpace("/dev/md2", "/volume1", "", "vol-uuid"), ",relatime,ro"},
      {"matched by its top device", VolumeSpace("/dev/md4", "/volume1", "/dev/md2", "vol-uuid"), ",relatime,ro"},
      {"top device set, only the space path equals",
       VolumeSpace("/dev/md2", "/volume1", "/dev/mapper/cachedev_1", "vol-uuid"), ",relatime"},
  };
  World().fsTypes["/dev/md2"] = ORVA_FS_VFAT;
  // The entry belongs to the UUID that all three spaces share; only the way the device is matched
  // changes between the rows.
  StoreCache("vol-uuid", BLOCK_CACHE_MODE_BACK_CRASH);
  for (const auto& c : cases) {
    World().spaces = {c.space};
    char buffer[VOLUME_MOUNT_OPTS_SIZE] = {};
    // The type output is optional: null is accepted and the options are still written.
    EXPECT_EQ(OLIBVolumeMountOptsDetect("/dev/md2", buffer, sizeof buffer, nullptr), 0) << c.name;
    EXPECT_STREQ(buffer, c.expected) << c.name;
  }
}

TEST_F(MountTest, OptionsThatDoNotFitAreRefusedWhole) {
  World().fsTypes["/dev/md2"] = ORVA_FS_EXT3;
  World().settings["/dev/md2"] = Settings("relatime", 1);
  const std::string expected = "usrquota,grpquota,relatime,ro";
  char buffer[VOLUME_MOUNT_OPTS_SIZE] = {};
  int type = -2;
  // The string has 29 characters and needs 30 bytes with its terminator. A size of 30 is just
  // enough, and 29 is refused below.
  ASSERT_EQ(OLIBVolumeMountOptsDetect("/dev/md2", buffer, expected.size() + 1, &type), 0);
  EXPECT_EQ(buffer, expected);

  // One byte short would have cut ",ro" to ",r": nothing is written and no type is given, so nothing mounts.
  char small[VOLUME_MOUNT_OPTS_SIZE] = {};
  EXPECT_EQ(OLIBVolumeMountOptsDetect("/dev/md2", small, expected.size(), &type), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(small[0], '\0');
  // The variable was already used for the successful call above, so the refusal resets the type
  // instead of leaving the earlier one.
  EXPECT_EQ(type, ORVA_FS_UNKNOWN);

  // A null device, a null buffer and a size of zero are each refused; the error code is looked at
  // after the last of them.
  EXPECT_EQ(OLIBVolumeMountOptsDetect(nullptr, buffer, sizeof buffer, &type), -1);
  EXPECT_EQ(OLIBVolumeMountOptsDetect("/dev/md2", nullptr, sizeof buffer, &type), -1);
  EXPECT_EQ(OLIBVolumeMountOptsDetect("/dev/md2", buffer, 0, &type), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(MountTest, FailedSpaceListingLeavesOnlyTheSettingsReadOnly) {
  World().fsTypes["/dev/md2"] = ORVA_FS_VFAT;
  World().settings["/dev/md2"] = Settings("relatime", 1);
  // Without the list no cache can be tied to the device. The call still succeeds, and the "ro" in
  // the result comes from the second argument of Settings alone.
  World().spacesFail = true;
  char buffer[VOLUME_MOUNT_OPTS_SIZE] = {};
  EXPECT_EQ(OLIBVolumeMountOptsDetect("/dev/md2", buffer, sizeof buffer, nullptr), 0);
  EXPECT_STREQ(buffer, ",relatime,ro");
  EXPECT_EQ(LinesWith("Failed to enum space info").size(), 1u);
}

}  // namespace
}  // namespace orva::test
