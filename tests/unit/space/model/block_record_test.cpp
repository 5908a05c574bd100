// The space block record: its SSD-cache list, its tags and tests, and the kinds of filling that need no disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/space_block.h>

#include "base/owned.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// The caller owns the result: either it wraps it in Owned or it hands it to a push, which links
// this very entry into the list. The UUID is copied without a length check, so it must fit the
// field together with its NUL.
BlockCacheEntry* Entry(const char* uuid, uint32_t mode, uint32_t cacheId = 0) {
  BlockCacheEntry* entry = OrvaBlockCacheListAlloc();
  std::strcpy(entry->szCacheUUID, uuid);
  entry->mode = mode;
  entry->cacheId = cacheId;
  return entry;
}

// The UUIDs and modes of a list, in order.
std::vector<std::string> Listed(const BlockCacheEntry* head) {
  // Turning the list into strings lets one comparison cover length, order, duplicates and modes.
  // An entry "a" with mode 5 becomes "a:5", and a null head gives an empty vector.
  std::vector<std::string> listed;
  for (const BlockCacheEntry* entry = head; entry; entry = entry->pNext) {
    listed.push_back(std::string(entry->szCacheUUID) + ":" + std::to_string(entry->mode));
  }
  return listed;
}

TEST(SpaceBlockCacheList, KeepsOneEntryPerUUIDInOrder) {
  BlockCacheEntry* head = nullptr;
  // Push links the entry itself rather than a copy, so no Owned wraps it here.
  ASSERT_EQ(OrvaBlockCacheListPush(&head, Entry("a", 1)), 0);
  ASSERT_EQ(OrvaBlockCacheListPush(&head, Entry("b", 2)), 0);
  // Push does not look for a known UUID: the second "a" becomes a third entry, which the size
  // below counts.
  ASSERT_EQ(OrvaBlockCacheListPush(&head, Entry("a", 4)), 0);
  // Ownership starts after the pushes, because the first one still changes head from null.
  Owned<BlockCacheEntry> list(head);
  EXPECT_EQ(OrvaBlockCacheListSizeGet(head), 3);

  // An insert of a known UUID updates the first such entry in place, link kept; a new one goes to the tail.
  Owned<BlockCacheEntry> update(Entry("a", 5, 9));
  // The size and the cache id differ from those of the listed entry, so the checks below see
  // whether an update carries more than the mode.
  update->ullSize = 77;
  // The head may be passed while list owns it, since an insert into a filled list leaves the head
  // pointer as it is.
  ASSERT_EQ(OrvaBlockCacheListInsert(&head, update.get()), 0);
  // The temporary owner frees its entry at the end of this statement, so "c" can be listed
  // afterwards only because the insert made a copy.
  ASSERT_EQ(OrvaBlockCacheListInsert(&head, Owned<BlockCacheEntry>(Entry("c", 1)).get()), 0);
  // Only the first "a" went from mode 1 to 5; the later duplicate keeps its 4.
  EXPECT_EQ(Listed(head), (std::vector<std::string>{"a:5", "b:2", "a:4", "c:1"}));
  EXPECT_EQ(head->ullSize, 77u);
  EXPECT_EQ(head->cacheId, 9u);
  EXPECT_EQ(OrvaBlockCacheListSearch(head, "a"), head);
  EXPECT_EQ(OrvaBlockCacheListSearch(head, "c"), head->pNext->pNext->pNext);
  EXPECT_EQ(OrvaBlockCacheListSearch(head, "x"), nullptr);

  // The list's owner hands its head to each call that may change it, and takes back what the call leaves.
  const auto change = [&](const auto& call) {
    // The owner must let go before the call, which may free the old head. If it still held that
    // pointer, the reset would free it a second time.
    head = list.release();
    const int answer = call(&head);
    list.reset(head);
    return answer;
  };
  // Removal takes out both entries named "a", the head with mode 5 and the third with mode 4, so
  // the head moves on to "b".
  ASSERT_EQ(change([](BlockCacheEntry** at) { return OrvaBlockCacheListRemoveByUUID(at, "a"); }), 0);
  EXPECT_EQ(Listed(list.get()), (std::vector<std::string>{"b:2", "c:1"}));
  // This removes the tail, where the entry before it has to become the new end.
  ASSERT_EQ(change([](BlockCacheEntry** at) { return OrvaBlockCacheListRemoveByUUID(at, "c"); }), 0);
  EXPECT_EQ(Listed(list.get()), (std::vector<std::string>{"b:2"}));
  ASSERT_EQ(change(OrvaBlockCacheListRemoveAll), 0);
  EXPECT_EQ(list.get(), nullptr);
  EXPECT_EQ(OrvaBlockCacheListSizeGet(nullptr), 0);
}

TEST(SpaceBlockCacheList, CopiesAndClonesEveryField) {
  Owned<BlockCacheEntry> source(Entry("first", 4, 3));
  // A value above 32 bits shows a size that is cut on its way through the copy.
  source->ullSize = 1ULL << 40;
  source->skipSeqIO = 1;
  source->maxDegradeFlush = 2;
  source->apmFlushDone = 3;
  // The source gets a successor so that a null link in the clone proves the link was left out, not
  // that there was none.
  source->pNext = Entry("second", 2);

  Owned<BlockCacheEntry> copy(OrvaBlockCacheClone(source.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->pNext, nullptr) << "a clone is unlinked";
  EXPECT_STREQ(copy->szCacheUUID, "first");
  EXPECT_EQ(copy->mode, 4u);
  EXPECT_EQ(copy->ullSize, 1ULL << 40);
  EXPECT_EQ(copy->skipSeqIO, 1u);
  EXPECT_EQ(copy->maxDegradeFlush, 2u);
  EXPECT_EQ(copy->apmFlushDone, 3u);
  EXPECT_EQ(copy->cacheId, 3u);
  EXPECT_EQ(OrvaBlockCacheClone(nullptr), nullptr);

  // A copy keeps the target's link; a UUID without its NUL is cut to 63 characters.
  Owned<BlockCacheEntry> target(Entry("old", 1));
  target->pNext = Entry("kept", 1);
  // This fills the field to its last byte, so the copy has to set the end of the string itself;
  // the comparison below would otherwise read past the field.
  std::memset(source->szCacheUUID, 'u', sizeof(source->szCacheUUID));
  OrvaBlockCacheCopy(source.get(), target.get());
  EXPECT_EQ(std::string(target->szCacheUUID), std::string(63, 'u'));
  ASSERT_TRUE(target->pNext);
  EXPECT_STREQ(target->pNext->szCacheUUID, "kept");
  // Neither call gives an answer to check. The test asks only that a null on either side is
  // survived.
  OrvaBlockCacheCopy(nullptr, target.get());
  OrvaBlockCacheCopy(source.get(), nullptr);

  BlockCacheEntry* cloned = nullptr;
  ASSERT_EQ(OrvaBlockCacheListClone(target.get(), &cloned), 0);
  Owned<BlockCacheEntry> clones(cloned);
  EXPECT_EQ(Listed(cloned), Listed(target.get()));
  // The two lists must not share entries, because each has an owner that will free it.
  EXPECT_NE(cloned, target.get());
  // The output pointer starts out filled to show that an empty source overwrites it. The second
  // pointer, held, keeps the entry owned when that happens.
  BlockCacheEntry* none = Entry("untouched", 1);
  Owned<BlockCacheEntry> held(none);
  ASSERT_EQ(OrvaBlockCacheListClone(nullptr, &none), 0);
  EXPECT_EQ(none, nullptr) << "an empty source gives an empty list";
  EXPECT_EQ(OrvaBlockCacheListClone(target.get(), nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(SpaceBlockCacheList, RefusesMissingArguments) {
  Owned<BlockCacheEntry> entry(Entry("a", 1));
  BlockCacheEntry* head = nullptr;
  // The calls run while this array is being filled, so the loop below only compares answers that
  // are already stored.
  const struct {
    const char* name;
    int answer;
  } cases[] = {
      {"Push", OrvaBlockCacheListPush(nullptr, entry.get())},
      {"PushNothing", OrvaBlockCacheListPush(&head, nullptr)},
      {"Insert", OrvaBlockCacheListInsert(nullptr, entry.get())},
      {"RemoveAll", OrvaBlockCacheListRemoveAll(nullptr)},
      {"RemoveByUUID", OrvaBlockCacheListRemoveByUUID(&head, nullptr)},
      {"BlockAdd", ORVASpaceBlockCacheInfoAdd(nullptr, entry.get())},
      {"BlockRemove", ORVASpaceBlockCacheInfoRemove(nullptr, "a")},
      {"BlockRemoveAll", ORVASpaceBlockCacheInfoRemoveAll(nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, -1) << c.name;
  EXPECT_EQ(OrvaBlockCacheListSearch(nullptr, "a"), nullptr);
  // The error code is read once after the whole batch, so it speaks for the last call that set it,
  // not for each one.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(SpaceBlockRecord, CleaningEmptiesAllButCapabilityAndFeature) {
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  ASSERT_TRUE(block);
  ASSERT_TRUE(block->pslRAIDUUIDs) << "a new block has its UUID list";
  EXPECT_EQ(block->newVersion, 0u);
  std::strcpy(block->szMagic, SPACE_BLOCK_MAGIC);
  // Cleaning leaves version 6, so starting from 3 shows that the value is written and not merely
  // kept.
  block->newVersion = 3;
  block->capability = 6;
  block->feature = 9;
  block->spaceType = 4;
  std::strcpy(block->szReference, "@storage_pool");
  std::strcpy(block->szVGUUID, "vg");
  block->designedPVCount = 3;
  std::strcpy(block->szRaidGroupLimit, "ORVA_12");
  // The push takes the address of the block's own pointer, so the block sees any change the push
  // makes to it.
  OLIBCSzListPush(&block->pslRAIDUUIDs, "u1");
  ASSERT_EQ(ORVASpaceBlockCacheInfoAdd(block.get(), Owned<BlockCacheEntry>(Entry("c", 1)).get()), 0);

  ASSERT_EQ(ORVASpaceBlockClean(block.get()), 0);
  EXPECT_STREQ(block->szMagic, "");
  EXPECT_EQ(block->newVersion, 6u);
  EXPECT_EQ(block->capability, 6u);
  EXPECT_EQ(block->feature, 9u);
  EXPECT_EQ(block->spaceType, 0u);
  EXPECT_STREQ(block->szReference, "");
  EXPECT_STREQ(block->szVGUUID, "");
  EXPECT_EQ(block->designedPVCount, 0u);
  EXPECT_STREQ(block->szRaidGroupLimit, "");
  // The UUID list is emptied but stays allocated, so a cleaned block can take new UUIDs at once.
  // The cache list, in contrast, goes back to null.
  ASSERT_TRUE(block->pslRAIDUUIDs);
  EXPECT_EQ(block->pslRAIDUUIDs->count, 0);
  EXPECT_EQ(block->pCacheList, nullptr);
  EXPECT_EQ(ORVASpaceBlockClean(nullptr), -1);
  ORVASpaceBlockFree(nullptr);
}

TEST(SpaceBlockRecord, CacheEntriesOfABlockAreKeyedByUUID) {
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  // The repeated "a" separates this call from a plain list push: the block keeps one entry and
  // takes over mode 4 in the first place.
  for (const auto& [uuid, mode] : std::vector<std::pair<const char*, uint32_t>>{{"a", 1}, {"b", 2}, {"a", 4}}) {
    ASSERT_EQ(ORVASpaceBlockCacheInfoAdd(block.get(), Owned<BlockCacheEntry>(Entry(uuid, mode)).get()), 0);
  }
  EXPECT_EQ(Listed(block->pCacheList), (std::vector<std::string>{"a:4", "b:2"}));
  ASSERT_EQ(ORVASpaceBlockCacheInfoRemove(block.get(), "a"), 0);
  EXPECT_EQ(Listed(block->pCacheList), (std::vector<std::string>{"b:2"}));
  ASSERT_EQ(ORVASpaceBlockCacheInfoRemoveAll(block.get()), 0);
  EXPECT_EQ(block->pCacheList, nullptr);
}

TEST(SpaceBlockRecord, TagsValidityAndCompatibility) {
  const struct {
    int limit;
    const char* tag;
  } tags[] = {{6, "ORVA_06"},      {12, "ORVA_12"},    {24, "ORVA_24"},
              {-1, "ORVA_UNKNOW"}, {0, "ORVA_UNKNOW"}, {18, "ORVA_UNKNOW"}};
  // Only 6, 12 and 24 have tags of their own. A number between them, such as 18, is not rounded
  // but gets the same tag as 0 and -1.
  for (const auto& t : tags) EXPECT_STREQ(ORVASpaceRaidGroupLimitMagicGet(t.limit), t.tag) << t.limit;

  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  const auto none = ListOf({});
  const auto other = ListOf({"x", "y"});
  const auto mine = ListOf({"x", "u2"});
  // This has to run before the pushes below, while the block's UUID list is still empty.
  EXPECT_EQ(ORVASpaceBlockIsValid(block.get(), none.get()), 1) << "a block without UUIDs fits any space";
  OLIBCSzListPush(&block->pslRAIDUUIDs, "u1");
  OLIBCSzListPush(&block->pslRAIDUUIDs, "u2");
  EXPECT_EQ(ORVASpaceBlockIsValid(block.get(), none.get()), 0);
  EXPECT_EQ(ORVASpaceBlockIsValid(block.get(), other.get()), 0);
  // One shared UUID is enough: the block holds u1 and u2, the space x and u2.
  EXPECT_EQ(ORVASpaceBlockIsValid(block.get(), mine.get()), 1);
  EXPECT_EQ(ORVASpaceBlockIsValid(nullptr, mine.get()), 0);
  EXPECT_EQ(ORVASpaceBlockIsValid(block.get(), nullptr), 0);

  // The compatible values are those whose bits all lie within 6. So 6 = 4 + 2 passes, 7 adds the
  // bit 1 and fails, and 0x80000002 fails for its top bit although 2 alone would pass.
  for (const auto& [capability, compatible] :
       std::vector<std::pair<uint32_t, int>>{{0, 1}, {2, 1}, {4, 1}, {6, 1}, {1, 0}, {8, 0}, {7, 0}, {0x80000002, 0}}) {
    block->capability = capability;
    EXPECT_EQ(ORVASpaceBlockIsCompatible(block.get()), compatible) << capability;
  }
  EXPECT_EQ(ORVASpaceBlockIsCompatible(nullptr), 0);
}

TEST(SpaceBlockInit, NewSpaceTakesTheCallersFieldsAndCopiesItsCaches) {
  Owned<BlockCacheEntry> caches(Entry("cache", 1, 2));
  const auto disks = ListOf({"/dev/sdx"});
  // Zeroing leaves the array paths null and the LVM flag off, and the first half of the test
  // relies on both.
  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_NEW;
  input.spaceType = SPACE_TYPE_SSD_CACHE;
  std::strcpy(input.szReference, "served-space-uuid");
  std::strcpy(input.szReuseSpaceId, "reuse_2");
  std::strcpy(input.szDesc, "d");
  std::strcpy(input.szVolDesc, "v");
  std::strcpy(input.szVGName, "/dev/vg9");
  input.designedPVCount = 4;
  input.pCacheList = caches.get();
  input.pslDisks = disks.get();
  input.raidGroupLimit = 24;

  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0) << "no md paths: no arrays";
  EXPECT_STREQ(block->szMagic, SPACE_BLOCK_MAGIC);
  EXPECT_EQ(block->newVersion, 6u);
  EXPECT_EQ(block->feature, 1u);
  EXPECT_EQ(block->spaceType, 8u);
  EXPECT_STREQ(block->szReference, "served-space-uuid") << "the bare UUID; the map adds its prefix";
  EXPECT_STREQ(block->szReuseSpaceId, "reuse_2");
  EXPECT_STREQ(block->szDesc, "d");
  EXPECT_STREQ(block->szVolDesc, "v");
  EXPECT_STREQ(block->szRaidGroupLimit, "ORVA_24");
  EXPECT_EQ(block->blCrossEUnit, 0u);
  // The input does carry a group name and a count of 4; with the flag at 0 both stay out of the
  // block.
  EXPECT_EQ(block->blHasLVM, 0u) << "without the flag the group is not taken";
  EXPECT_STREQ(block->szVGName, "");
  EXPECT_EQ(block->designedPVCount, 0u);
  EXPECT_EQ(block->pslRAIDUUIDs->count, 0);
  ASSERT_TRUE(block->pCacheList);
  EXPECT_NE(block->pCacheList, caches.get()) << "copied, never taken over";
  EXPECT_EQ(Listed(block->pCacheList), (std::vector<std::string>{"cache:1"}));

  // Only the flag changes and the same block is filled again, so this also shows what a second
  // filling does with the contents of the first.
  input.blHasLVM = 1;
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
  EXPECT_EQ(block->blHasLVM, 1u);
  EXPECT_STREQ(block->szVGName, "/dev/vg9");
  EXPECT_EQ(block->designedPVCount, 4u);
  EXPECT_EQ(Listed(block->pCacheList), (std::vector<std::string>{"cache:1"})) << "replaced, not added to";

  const auto arrays = ListOf({"/dev/md77"});
  input.pslRAIDPaths = arrays.get();
  EXPECT_EQ(ORVASpaceBlockInit(&input, block.get()), -1) << "an array without a UUID";
  // The array paths are taken away again so that the next failure can come only from the missing
  // disk list.
  input.pslRAIDPaths = nullptr;
  input.pslDisks = nullptr;
  EXPECT_EQ(ORVASpaceBlockInit(&input, block.get()), -1);
}

TEST(SpaceBlockInit, RefreshVolumeKindsAndUnknownKinds) {
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  // The block starts with old values in each field that is checked, which separates what a refresh
  // replaces (UUIDs, version, tag) from what it keeps (reference, type).
  std::strcpy(block->szReference, "/volume8");
  std::strcpy(block->szRaidGroupLimit, "ORVA_UNKNOW");
  block->newVersion = 5;
  block->spaceType = 2;
  OLIBCSzListPush(&block->pslRAIDUUIDs, "old");
  const auto uuids = ListOf({"n1", "n2"});
  const auto disks = ListOf({"/dev/sdx"});
  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_REFRESH;
  input.pslRAIDUUIDs = uuids.get();
  input.pslDisks = disks.get();
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
  EXPECT_EQ(ItemsOf(block->pslRAIDUUIDs), (std::vector<std::string>{"n1", "n2"}));
  // The block must hold its own list, since the input's list is freed by its own owner.
  EXPECT_NE(block->pslRAIDUUIDs, uuids.get());
  EXPECT_EQ(block->newVersion, 6u);
  // The input's group limit is 0, which would give ORVA_UNKNOW, so the tag does not come from that
  // field.
  EXPECT_STREQ(block->szRaidGroupLimit, "ORVA_12");
  EXPECT_STREQ(block->szReference, "/volume8");
  EXPECT_EQ(block->spaceType, 2u);
  input.pslDisks = nullptr;
  EXPECT_EQ(ORVASpaceBlockInit(&input, block.get()), -1);

  // A zeroed input drops the disks and UUIDs: the volume kinds are filled without them.
  input = SpaceBlockInitInput{};
  input.kind = SPACE_BLOCK_INIT_FIRST_VOLUME;
  // Set to 1 so that the 0 below shows the field being cleared.
  block->blCrossEUnit = 1;
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
  EXPECT_STREQ(block->szReference, "/volume1");
  EXPECT_EQ(block->spaceType, 1u);
  EXPECT_EQ(block->blCrossEUnit, 0u);
  input.kind = SPACE_BLOCK_INIT_VOLUME;
  // This kind takes its reference from the input, whereas the first-volume kind wrote /volume1
  // although the input's reference was empty.
  std::strcpy(input.szReference, "/volume5");
  ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), 0);
  EXPECT_STREQ(block->szReference, "/volume5");

  for (const int kind : {6, 100, -1}) {
    input.kind = kind;
    EXPECT_EQ(ORVASpaceBlockInit(&input, block.get()), -1) << kind;
  }
  EXPECT_EQ(ORVASpaceBlockInit(nullptr, block.get()), -1);
  EXPECT_EQ(ORVASpaceBlockInit(&input, nullptr), -1);
}

// An image file standing for an array's device.
std::string ArrayImage(const std::string& name, const std::string& head) {
  const std::string path = "/tmp/" + name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // The padding adds 1,048,576 NUL bytes, which gives a file system room and puts zeros behind a
  // short head.
  file << head << std::string(1 << 20, '\0');
  return path;
}

TEST(SpaceBlockInit, AnExistingDeviceNamesItsSpace) {
  const std::string ext4 = ArrayImage("ext4.img", "");
  // The image is a regular file and not a block device, so mke2fs has to be forced with -F.
  ASSERT_EQ(std::system(("mke2fs -q -F -t ext4 " + ext4 + " >/dev/null 2>&1").c_str()), 0);
  const std::string unused = ArrayImage("unused.img", std::string("ORVANITE_UNUSED_SPACE") + '\0');
  // One more character follows the tag, so matching only its beginning would wrongly take this
  // image for an unused space.
  const std::string almost = ArrayImage("almost.img", "ORVANITE_UNUSED_SPACEX");
  const std::string tiny = "/tmp/tiny.img";
  // Five bytes are fewer than the tag has, which makes the read come up short. The temporary
  // stream closes at the end of the statement, so the text is in the file before it is used.
  std::ofstream(tiny) << "short";
  struct Case {
    const char* device;
    const char* array;
    int answer;
    uint32_t type;
    const char* reference;
  };
  // Names follow from the device number. A group of 1000 or more gives number - 999, so vg1007 is
  // /volume8. An array with a file system gives number - 1 up to md100, and from md101 on an X
  // with number - 100, so md101 is /volumeX1. An array with neither file system nor tag becomes a
  // LUN, md5 being LUN-4.
  const Case cases[] = {
      {"/dev/vg1000", "", 0, SPACE_TYPE_VOLUME, "/volume1"},
      {"/dev/vg1007/lv", "", 0, SPACE_TYPE_VOLUME, "/volume8"},
      {"/dev/vg999", "", 0, SPACE_TYPE_POOL, "@storage_pool"},
      {"/dev/vgX", "", -1, 0, ""},
      {"/dev/md101", ext4.c_str(), 0, SPACE_TYPE_VOLUME, "/volumeX1"},
      {"/dev/md3", ext4.c_str(), 0, SPACE_TYPE_VOLUME, "/volume2"},
      {"/dev/md100", ext4.c_str(), 0, SPACE_TYPE_VOLUME, "/volume99"},
      {"/dev/md3", unused.c_str(), 0, SPACE_TYPE_UNUSED, "@unused"},
      {"/dev/md3", almost.c_str(), 0, SPACE_TYPE_LUN, "LUN-2"},
      {"/dev/md5", tiny.c_str(), 0, SPACE_TYPE_LUN, "LUN-4"},
      {"/dev/md5", "/tmp/missing.img", 0, SPACE_TYPE_LUN, "LUN-4"},
      {"/dev/md6", nullptr, 0, SPACE_TYPE_LUN, "LUN-5"},  // no device named: none can be read
      {"/dev/mdX", unused.c_str(), -1, SPACE_TYPE_UNUSED, ""},
      {"/dev/sdb3", "", 0, 0, ""},
  };
  const auto uuids = ListOf({"u1"});
  const auto disks = ListOf({"/dev/sdx"});
  for (const Case& c : cases) {
    // The array may be null, and a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(c.device) + " " + (c.array ? c.array : "(none)"));
    Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
    SpaceBlockInitInput input{};
    input.kind = SPACE_BLOCK_INIT_DEVICE;
    input.szDevPath = c.device;
    input.szRAIDPath = c.array;
    input.pslRAIDUUIDs = uuids.get();
    input.pslDisks = disks.get();
    input.blHasLVM = 1;
    std::strcpy(input.szVGName, "/dev/vg1000");
    input.designedPVCount = 1;
    ASSERT_EQ(ORVASpaceBlockInit(&input, block.get()), c.answer);
    // Type and reference are compared after failures too: /dev/mdX is refused for its number, yet
    // by then the type already says unused.
    EXPECT_EQ(block->spaceType, c.type);
    EXPECT_STREQ(block->szReference, c.reference);
    if (c.answer == 0) {
      EXPECT_EQ(ItemsOf(block->pslRAIDUUIDs), (std::vector<std::string>{"u1"}));
      EXPECT_STREQ(block->szRaidGroupLimit, "ORVA_12");
      EXPECT_EQ(block->blHasLVM, 1u);
      EXPECT_STREQ(block->szVGName, "/dev/vg1000");
    }
  }
  // The device is the one that succeeded as the first case, so only the absent UUID list can cause
  // the failure.
  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_DEVICE;
  input.szDevPath = "/dev/vg1000";
  input.pslDisks = disks.get();
  Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  EXPECT_EQ(ORVASpaceBlockInit(&input, block.get()), -1) << "no UUID list";
}

}  // namespace
}  // namespace orva::test
