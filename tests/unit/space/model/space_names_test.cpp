/*
 * Checks the names shown for pools, volumes, SSD caches and drives, and the notifications that
 * carry them. Names come in a localisable form, with tokens such as %_DRIVE%, and in an English
 * form. The naming rules are tried first on bare numbers and texts. The public functions then run
 * over state that must be stored beforehand: the cache configuration, the reuse ids in the space
 * meta registry, and the ids kept for disks or the port configuration. The last tests send names
 * through the notification service and read back the line it wrote.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/storage/space.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_names.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/display_name_rules.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace names = space::names;
using names::Form;

// The tests compare its whole content, so it has to be removed before each send whose line is
// checked.
constexpr const char* kNotifications = "/var/log/orva/notifications";

TEST(DisplayNameRules, DrivesInEachPlace) {
  // An internal drive shows its number as given, while a drive in a unit is counted from 0: 4 is
  // shown as 5, and -1 as 0. A unit name that is not usable, such as "garbage" or an empty one,
  // gives way to the general word for an expansion unit. A cache slot is prefixed only when the
  // second number is positive: 1 with 2 gives "2-1", and 3 with 0 gives just "3".
  const struct {
    std::string made;
    const char* expected;
  } cases[] = {
      {names::InternalDriveName(Form::kL10n, 3), "%_DRIVE% 3"},
      {names::InternalDriveName(Form::kEnglish, 3), "Drive 3"},
      {names::UnitDriveName(Form::kL10n, 4, "EU-A"), "%_DRIVE% 5 (EU-A)"},
      {names::UnitDriveName(Form::kEnglish, -1, "garbage"), "Drive 0 (Expansion Unit)"},
      {names::UnitDriveName(Form::kL10n, -1, ""), "%_DRIVE% 0 (%_EXPANSION_UNIT%)"},
      {names::CacheSlotName(Form::kL10n, 1, 2), "%_SSDCACHE% 2-1"},
      {names::CacheSlotName(Form::kL10n, 11, -1), "%_SSDCACHE% 1"},
      {names::CacheSlotName(Form::kEnglish, 3, 0), "SSD Cache 3"},
  };
  for (const auto& row : cases) EXPECT_EQ(row.made, row.expected);

  // The kept id is a text and is shown as it stands, without the shift by one that drives in a
  // unit get.
  EXPECT_EQ(names::KeptDriveName(Form::kEnglish, "3", ""), "Drive 3");
  EXPECT_EQ(names::KeptDriveName(Form::kL10n, "12", "eunit"), "%_DRIVE% 12 (eunit)");
  // Zero, an empty text, a text that is no number and one too large for an int have no name at
  // all, rather than a made-up one.
  for (const char* id : {"0", "", "x3", "99999999999"}) {
    EXPECT_EQ(names::KeptDriveName(Form::kEnglish, id, ""), std::nullopt) << id;
  }
}

// A pair of name functions: the localisable one and the English one.
using NameOf = std::function<int(Form, char*, size_t)>;

// Arg is deduced from the two functions and from the argument alike, so all three must agree
// exactly. That is why the tables cast list pointers and null pointers. The argument is kept by
// value: what a pointer refers to must outlive the table.
template <class Arg>
NameOf Pair(int (*l10n)(Arg, char*, size_t), int (*english)(Arg, char*, size_t), Arg arg) {
  return
      [=](Form form, char* buffer, size_t size) { return (form == Form::kL10n ? l10n : english)(arg, buffer, size); };
}

SpaceInfo Record(const char* path, uint32_t type, const char* reference) {
  // Fields not set here stay zero or empty. The UUID is one of them, so a record used as a cache
  // needs it set afterwards.
  SpaceInfo space{};
  CopyText(space.szPath, path);
  CopyText(space.szParent, path);
  CopyText(space.szReference, reference);
  space.type = type;
  space.deviceType = SPACE_DEVICE_RAID_GROUPS;
  return space;
}

// The SSD cache with that UUID bears the id.
void StoreCache(const char* cacheUUID, const char* cacheId) {
  FlashCacheConfig* raw = nullptr;
  ASSERT_EQ(ORVAFlashCacheConfigGen(&raw), 0);
  // Owned from here on, so the configuration is freed on each way out, including a failed
  // assertion.
  const Owned<FlashCacheConfig> config(raw);
  config->szCacheUUID = strdup(cacheUUID);
  config->szTargetUUID = strdup("target");
  config->szCacheId = strdup(cacheId);
  ASSERT_EQ(ORVAFlashCacheConfigSet(config.get()), 0);
}

class SpaceNames : public testing::Test {
 protected:
  void SetUp() override {
    // This links the UUID of cache1_ to the id that its name shows.
    StoreCache("cache-1", "ssd_1");
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    for (const auto& [path, reuse] : {std::pair{"/dev/vg2", "reuse_2"}, std::pair{"/dev/vg5", "reuse_5"}}) {
      SpaceMeta entry{};
      CopyText(entry.szReuseId, reuse);
      // SetUp runs before each test, and registering refuses a section that is already there. The
      // result is ignored because on the first run there is nothing to remove.
      ORVASpaceMetaUnregister(path);
      ASSERT_EQ(ORVASpaceMetaRegister(path, &entry), 0);
    }
    // Three disks with kept ids: sdq is number 3 with an empty container, sdr is number 7 in a
    // container called "eunit", and sds has the id 0, which gives no name.
    ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdq", "id", "3"), 0);
    ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdq", "container", ""), 0);
    ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdr", "id", "7"), 0);
    ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdr", "container", "eunit"), 0);
    ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sds", "id", "0"), 0);
  }
  // Both pools have the same reference, so their numbers cannot come from the record. They come
  // from the reuse ids registered for their paths: reuse_2 makes this one pool 2.
  const SpaceInfo pool2_ = Record("/dev/vg2", SPACE_TYPE_POOL, "@storage_pool");
  const SpaceInfo pool5_ = Record("/dev/vg5", SPACE_TYPE_POOL, "@storage_pool");
  // The number is taken from the reference: /volume1 gives 1, although the device is /dev/md2.
  const SpaceInfo volume1_ = Record("/dev/md2", SPACE_TYPE_VOLUME, "/volume1");
  // Built by a lambda that is called at once, because the UUID must be filled in before the member
  // becomes const.
  const SpaceInfo cache1_ = [] {
    SpaceInfo cache = Record("/dev/md9", SPACE_TYPE_SSD_CACHE, "target");
    CopyText(cache.szUUID, "cache-1");
    return cache;
  }();
};

TEST_F(SpaceNames, EachNameInBothForms) {
  Owned<OLIBCSzList> disks(OLIBCSzListAlloc(0));
  // The push may replace the list it is given by address, so the owner lets go of it first and
  // takes over the final pointer afterwards.
  OLIBCSzList* raw = disks.release();
  ASSERT_GE(OLIBCSzListPush(&raw, "/dev/sdq"), 0);
  ASSERT_GE(OLIBCSzListPush(&raw, "/dev/sdr"), 0);
  disks.reset(raw);
  const SpaceInfo* pools[] = {&pool2_, &pool5_};
  // The expected texts also set the size of the short buffer below, so they have to be exact to
  // the character.
  const struct {
    const char* what;
    NameOf name;
    const char* l10n;
    const char* english;
  } cases[] = {
      {"pool", Pair(ORVASpaceL10nPoolNameGet, ORVASpaceEnPoolNameGet, &pool2_), "%_POOL% 2", "Storage Pool 2"},
      {"pools",
       [&](Form form, char* buffer, size_t size) {
         // Written out by hand because the list functions take a count as well, which Pair has no
         // room for.
         return (form == Form::kL10n ? ORVASpaceL10nPoolNameListGet : ORVASpaceEnPoolNameListGet)(pools, 2, buffer,
                                                                                                  size);
       },
       "%_POOL% 2, %_POOL% 5", "Storage Pool 2, Storage Pool 5"},
      {"volume", Pair(ORVASpaceL10nVolumeNameGet, ORVASpaceEnVolumeNameGet, &volume1_), "%_VOLUME% 1", "Volume 1"},
      {"volume path", Pair(ORVASpaceL10nVolumeNameGetByPath, ORVASpaceEnVolumeNameGetByPath, "/volume12"),
       "%_VOLUME% 12", "Volume 12"},
      {"cache", Pair(ORVASpaceL10nCacheNameGet, ORVASpaceEnCacheNameGet, &cache1_), "%_SSDCACHE% ssd_1",
       "SSD Cache ssd_1"},
      {"kept drive", Pair(ORVASpaceL10nDriveNameGet, ORVASpaceEnDriveNameGet, "/dev/sdq"), "%_DRIVE% 3", "Drive 3"},
      {"kept drive of a unit", Pair(ORVASpaceL10nDriveNameGet, ORVASpaceEnDriveNameGet, "/dev/sdr"),
       "%_DRIVE% 7 (eunit)", "Drive 7 (eunit)"},
      {"drives",
       Pair(ORVASpaceL10nDriveNameListGet, ORVASpaceEnDriveNameListGet, static_cast<const OLIBCSzList*>(disks.get())),
       "%_DRIVE% 3, %_DRIVE% 7 (eunit)", "Drive 3, Drive 7 (eunit)"},
  };
  for (const auto& row : cases) {
    for (const auto& [form, expected] : {std::pair{Form::kL10n, row.l10n}, std::pair{Form::kEnglish, row.english}}) {
      // Starts empty for each form, so the text of the round before cannot pass for a result.
      char buffer[128] = "";
      EXPECT_EQ(row.name(form, buffer, sizeof(buffer)), 0) << row.what;
      EXPECT_STREQ(buffer, expected) << row.what;
      // A buffer one byte short is left as it was.
      char small[128] = "untouched";
      // The length without the terminator: "Volume 1" has 8 characters and needs 9 bytes, so a
      // size of 8 must fail. The array itself is larger, so the "untouched" text fits in it.
      EXPECT_EQ(row.name(form, small, std::strlen(expected)), -1) << row.what;
      EXPECT_STREQ(small, "untouched") << row.what;
    }
  }
}

TEST_F(SpaceNames, WhatCannotBeNamedFailsAndLeavesTheBuffer) {
  // No reuse id is registered for /dev/vg9, so the pool has no number.
  const SpaceInfo unregistered = Record("/dev/vg9", SPACE_TYPE_POOL, "@storage_pool");
  // A volume by type, but its reference is not a volume path and so holds no number.
  const SpaceInfo notAVolume = Record("/dev/md3", SPACE_TYPE_VOLUME, "lun-1");
  // A volume that could be named well enough. The cache function must still refuse it.
  const SpaceInfo notACache = Record("/dev/md3", SPACE_TYPE_VOLUME, "/volume1");
  Owned<OLIBCSzList> disks(OLIBCSzListAlloc(0));
  OLIBCSzList* raw = disks.release();
  ASSERT_GE(OLIBCSzListPush(&raw, "/dev/sdq"), 0);
  // The first drive has a name and the second has none. The whole list must fail, without leaving
  // "Drive 3" in the buffer.
  ASSERT_GE(OLIBCSzListPush(&raw, "/dev/sds"), 0);
  disks.reset(raw);
  // Each row fails for a reason of its own, and both forms have to fail alike, with -1 and the
  // buffer as it was.
  const struct {
    const char* what;
    NameOf name;
  } cases[] = {
      {"pool without id", Pair(ORVASpaceL10nPoolNameGet, ORVASpaceEnPoolNameGet, &unregistered)},
      {"volume without number", Pair(ORVASpaceL10nVolumeNameGet, ORVASpaceEnVolumeNameGet, &notAVolume)},
      {"volume path /volume0", Pair(ORVASpaceL10nVolumeNameGetByPath, ORVASpaceEnVolumeNameGetByPath, "/volume0")},
      {"cache name of a volume", Pair(ORVASpaceL10nCacheNameGet, ORVASpaceEnCacheNameGet, &notACache)},
      {"drive with id 0", Pair(ORVASpaceL10nDriveNameGet, ORVASpaceEnDriveNameGet, "/dev/sds")},
      {"unknown drive", Pair(ORVASpaceL10nDriveNameGet, ORVASpaceEnDriveNameGet, "/dev/sdz")},
      {"drives with one unnamed",
       Pair(ORVASpaceL10nDriveNameListGet, ORVASpaceEnDriveNameListGet, static_cast<const OLIBCSzList*>(disks.get()))},
      {"no pool", Pair(ORVASpaceL10nPoolNameGet, ORVASpaceEnPoolNameGet, static_cast<const SpaceInfo*>(nullptr))},
      {"no path", Pair(ORVASpaceL10nDriveNameGet, ORVASpaceEnDriveNameGet, static_cast<const char*>(nullptr))},
  };
  for (const auto& row : cases) {
    for (const Form form : {Form::kL10n, Form::kEnglish}) {
      char buffer[64] = "untouched";
      EXPECT_EQ(row.name(form, buffer, sizeof(buffer)), -1) << row.what;
      EXPECT_STREQ(buffer, "untouched") << row.what;
    }
  }
  char buffer[64] = "untouched";
  // A missing array, an array of no pools and a buffer of size 0 are all refused. The three calls
  // share one buffer, which is checked once after the last.
  EXPECT_EQ(ORVASpaceEnPoolNameListGet(nullptr, 1, buffer, sizeof(buffer)), -1);
  const SpaceInfo* pools[] = {&pool2_};
  EXPECT_EQ(ORVASpaceEnPoolNameListGet(pools, 0, buffer, sizeof(buffer)), -1);
  EXPECT_EQ(ORVASpaceL10nInternalDriveNameGetByID(3, buffer, 0), -1);
  EXPECT_STREQ(buffer, "untouched");
}

// Disks that the platform places by their port: inside the unit, in an expansion unit that cannot name them, and
// attached from outside, where no drive name exists.
TEST(DriveNames, OfDisksByTheirPlace) {
  FakeDisks disks;
  for (const char* name : {"sdb", "sdc", "sdd"}) disks.Add(name, 1ULL << 21, {});
  // The directory may not exist yet, and without it the stream below could not create the file.
  std::filesystem::create_directories("/etc/orva");
  std::ofstream("/etc/orva/disk_port.conf", std::ios::trunc) << "sdb=\"internal\"\nsdc=\"eunit\"\nsdd=\"usb\"\n";
  // The unit does not tell the drive's place or its own name, so sdc gets the same text that the
  // naming rules give for the index -1 and an empty unit name.
  const struct {
    const char* disk;
    const char* l10n;
    const char* english;
  } cases[] = {
      {"/dev/sdb", "%_DRIVE% 1", "Drive 1"},
      {"/dev/sdc", "%_DRIVE% 0 (%_EXPANSION_UNIT%)", "Drive 0 (Expansion Unit)"},
  };
  for (const auto& row : cases) {
    char buffer[64] = "";
    EXPECT_EQ(ORVASpaceL10nDriveNameGet(row.disk, buffer, sizeof(buffer)), 0) << row.disk;
    EXPECT_STREQ(buffer, row.l10n);
    EXPECT_EQ(ORVASpaceEnDriveNameGet(row.disk, buffer, sizeof(buffer)), 0) << row.disk;
    EXPECT_STREQ(buffer, row.english);
  }
  // The log may hold lines from earlier calls, and the check below counts exactly one.
  ClearSyslog();
  char buffer[64] = "untouched";
  EXPECT_EQ(ORVASpaceEnDriveNameGet("/dev/sdd", buffer, sizeof(buffer)), -1);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(LinesWith("Bad disks container: /dev/sdd").size(), 1u);
  // The file would otherwise go on placing these disks for tests that run later on the same file
  // system.
  std::filesystem::remove("/etc/orva/disk_port.conf");
}

TEST(SpaceNamesById, LocalisableNamesOfNumbers) {
  char buffer[64] = "";
  // Number 4 is shown as 4. The function for a drive in a unit takes the shown number too: 2 gives
  // 2, while the rule tested at the top counts from 0.
  ASSERT_EQ(ORVASpaceL10nInternalDriveNameGetByID(4, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "%_DRIVE% 4");
  ASSERT_EQ(ORVASpaceL10nEboxDriveNameGetByID(2, "EU-1", buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "%_DRIVE% 2 (EU-1)");
  ASSERT_EQ(ORVASpaceL10nCacheDriveNameGetByID(1, 2, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "%_SSDCACHE% 2-1");
  ASSERT_EQ(ORVASpaceL10nCacheDriveNameGetByID(11, -1, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "%_SSDCACHE% 1");
  // A null unit name is an error here. It does not fall back to the general word, as an empty name
  // does in the rule.
  EXPECT_EQ(ORVASpaceL10nEboxDriveNameGetByID(2, nullptr, buffer, sizeof(buffer)), -1);
}

// A missing file reads as "", so a test can compare with that to show that nothing was sent.
std::string Sent() { return ReadFile(kNotifications).value_or(""); }

class Notification : public testing::Test {
 protected:
  // Removes what an earlier test sent, since the tests that expect no message compare with an
  // empty content.
  void SetUp() override { unlink(kNotifications); }
};

TEST_F(Notification, EachTokenUsedBringsItsKey) {
  // After the given pairs, the line gets one more pair for each token found in the values, which
  // tells where its translation is. A token needs both percent signs, so "%_POOL" brings nothing.
  // The variant with links adds a pair that turns HTML encoding off, placed between the given
  // pairs and the tokens.
  const struct {
    const char* what;
    std::function<int()> send;
    const char* line;
  } cases[] = {
      {"one token",
       [] { return ORVASpaceL10nSendNotification("StgMgrScrubPoolStart", "%POOL_NAME%", "%_POOL% 2", nullptr); },
       "StgMgrScrubPoolStart %POOL_NAME%=\"%_POOL% 2\" %_POOL%=\"kov:volume:volume_storage_pool\"\n"},
      {"two tokens in one value, one in another",
       [] {
         // The arguments are key and value in turn, closed by a null pointer. Here three tokens
         // are spread over two values, and each must bring its key once.
         return ORVASpaceL10nSendNotification("RaidQ4ReplaceFailed", "%POOL_NAME%", "%_POOL% 1", "%REPLACED_DISK_NAME%",
                                              "%_DRIVE% 0 (%_EXPANSION_UNIT%)", nullptr);
       },
       "RaidQ4ReplaceFailed %POOL_NAME%=\"%_POOL% 1\" %REPLACED_DISK_NAME%=\"%_DRIVE% 0 (%_EXPANSION_UNIT%)\" "
       "%_POOL%=\"kov:volume:volume_storage_pool\" %_DRIVE%=\"kov:volume:volume_disk\" "
       "%_EXPANSION_UNIT%=\"kov:volume:volume_expansion\"\n"},
      {"no token",
       [] { return ORVASpaceL10nSendNotification("SSDCacheMissing", "%SPACE_ID%", "ssd_1 and %_POOL", nullptr); },
       "SSDCacheMissing %SPACE_ID%=\"ssd_1 and %_POOL\"\n"},
      {"no pair", [] { return ORVASpaceL10nSendNotification("StgMgrFsDefragDone", nullptr); }, "StgMgrFsDefragDone\n"},
      {"with links",
       [] {
         return ORVASpaceL10nSendNotificationWithHyperLink("usb_mount_fail", "%DEVICE_NAME%", "<a>%_SSDCACHE% 1</a>",
                                                           nullptr);
       },
       "usb_mount_fail %DEVICE_NAME%=\"<a>%_SSDCACHE% 1</a>\" DESKTOP_NOTIFY_HTML_ENCODE=\"false\" "
       "%_SSDCACHE%=\"kov:volume:ssd_cache\"\n"},
  };
  for (const auto& row : cases) {
    // The fixture clears the file only once for the whole table, so each row has to do it again
    // for its own line.
    unlink(kNotifications);
    EXPECT_EQ(row.send(), 0) << row.what;
    EXPECT_EQ(Sent(), row.line) << row.what;
  }
}

TEST_F(Notification, AKeyWithoutValueSendsNothing) {
  // The null after %OTHER% stands where a value is due, so it is a missing value and not the end
  // of the list. The pair before it is complete, yet nothing may be sent.
  EXPECT_EQ(ORVASpaceL10nSendNotification("StgMgrScrubPoolDone", "%POOL_NAME%", "%_POOL% 2", "%OTHER%",
                                          static_cast<const char*>(nullptr), nullptr),
            -1);
  EXPECT_EQ(ORVASpaceL10nSendNotification(nullptr, "%POOL_NAME%", "%_POOL% 2", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(Sent(), "");
}

TEST_F(Notification, AFailedSendIsReported) {
  // Cleared so that the count below includes only the line that this send logs.
  ClearSyslog();
  // The service takes no tag with a blank.
  EXPECT_EQ(ORVASpaceL10nSendNotification("bad tag", "%POOL_NAME%", "%_POOL% 2", nullptr), -1);
  EXPECT_EQ(Sent(), "");
  // Only the start of the error code is matched, so the check depends on the tag and the leading
  // digits but not on the exact code.
  EXPECT_EQ(LinesWith("Failed to send notification [bad tag] [0x0D00").size(), 1u);
}

}  // namespace
}  // namespace orva::test
