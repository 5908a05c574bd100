#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>

#include "base/owned.h"

namespace {

using orva::Owned;

std::vector<std::string> Entries(const OLIBCSzList* list) {
  std::vector<std::string> entries;
  for (int i = 0; list && i < list->count; ++i) entries.emplace_back(list->items[i]);
  return entries;
}

std::vector<std::string> KeysOf(const OLIBCSzHash* hash) {
  OLIBCSzList* keys = nullptr;
  EXPECT_EQ(OLIBCSzHashEnumKey(hash, &keys), OLIBCSzHashCount(hash));
  Owned<OLIBCSzList> owner(keys);
  return Entries(keys);
}

TEST(SzList, TheHintNeitherCutsAnEntryNorCapsTheCount) {
  for (const int hint : {0, 1, 8, 4096}) {
    OLIBCSzList* list = OLIBCSzListAlloc(hint);
    ASSERT_NE(list, nullptr);
    const std::string longEntry(10000, 'x');
    constexpr int kEntries = 300;
    for (int i = 0; i < kEntries; ++i)
      ASSERT_EQ(OLIBCSzListPush(&list, (longEntry + std::to_string(i)).c_str()), i + 1);
    Owned<OLIBCSzList> owner(list);
    EXPECT_EQ(list->count, kEntries);
    EXPECT_GE(list->capacity, list->count);
    EXPECT_EQ(list->items[kEntries - 1], longEntry + std::to_string(kEntries - 1));
    EXPECT_EQ(list->items[kEntries], nullptr);
  }
}

TEST(SzList, PushMakesAMissingListAndCopiesTheText) {
  OLIBCSzList* list = nullptr;
  char text[] = "first";
  ASSERT_EQ(OLIBCSzListPush(&list, text), 1);
  Owned<OLIBCSzList> owner(list);
  text[0] = 'F';
  EXPECT_STREQ(OLIBCSzListGet(list, 0), "first");
  EXPECT_EQ(OLIBCSzListPush(&list, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBCSzListPush(nullptr, "x"), -1);
}

TEST(SzList, GetFindRemove) {
  Owned<OLIBCSzList> list(OLIBCSzListAlloc(0));
  OLIBCSzList* raw = list.release();
  for (const char* text : {"a", "b", "c", "b"}) OLIBCSzListPush(&raw, text);
  list.reset(raw);
  EXPECT_EQ(OLIBCSzListFind(raw, "b"), 1);
  EXPECT_EQ(OLIBCSzListFind(raw, "z"), -1);
  EXPECT_EQ(OLIBCSzListGet(raw, 4), nullptr);
  EXPECT_EQ(OLIBCSzListGet(raw, -1), nullptr);
  EXPECT_EQ(OLIBCSzListRemove(raw, 1), 3);
  EXPECT_EQ(Entries(raw), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(raw->items[3], nullptr);
  EXPECT_EQ(OLIBCSzListRemove(raw, 3), -1);
  OLIBCSzListRemoveAll(raw);
  EXPECT_EQ(raw->count, 0);
  EXPECT_EQ(raw->items[0], nullptr);
}

TEST(SzList, Dump2StrJoinsOrLeavesTheBufferAlone) {
  OLIBCSzList* list = nullptr;
  for (const char* text : {"sda", "sdb", "sdc"}) OLIBCSzListPush(&list, text);
  Owned<OLIBCSzList> owner(list);
  char buffer[12] = "untouched";
  EXPECT_EQ(OLIBCSzListDump2Str(list, ",", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "sda,sdb,sdc");
  char small[11] = "untouched";
  EXPECT_EQ(OLIBCSzListDump2Str(list, ",", small, sizeof small), -1);
  EXPECT_STREQ(small, "untouched");
  Owned<OLIBCSzList> empty(OLIBCSzListAlloc(0));
  EXPECT_EQ(OLIBCSzListDump2Str(empty.get(), ",", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(SzHash, KeepsTheOrderOfFirstSettingAcrossReplaceAndRemove) {
  OLIBCSzHash* hash = nullptr;
  for (const char* key : {"zeta", "alpha", "mid"}) ASSERT_EQ(OLIBCSzHashSetValue(&hash, key, key), 0);
  Owned<OLIBCSzHash> owner(hash);
  ASSERT_EQ(OLIBCSzHashSetValue(&hash, "zeta", "replaced"), 0);
  EXPECT_EQ(KeysOf(hash), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_STREQ(OLIBCSzHashGetValue(hash, "zeta"), "replaced");
  EXPECT_EQ(OLIBCSzHashCount(hash), 3);

  EXPECT_EQ(OLIBCSzHashRemove(hash, "alpha"), 1);
  EXPECT_EQ(OLIBCSzHashRemove(hash, "alpha"), 0);
  EXPECT_EQ(OLIBCSzHashGetValue(hash, "alpha"), nullptr);
  OLIBCSzHashSetValue(&hash, "alpha", "back");
  EXPECT_EQ(KeysOf(hash), (std::vector<std::string>{"zeta", "mid", "alpha"}));
  EXPECT_EQ(OLIBCSzHashCount(nullptr), 0);
}

TEST(SzHash, EmptyValuesAndKeysAreEntries) {
  OLIBCSzHash* hash = nullptr;
  OLIBCSzHashSetValue(&hash, "", "");
  Owned<OLIBCSzHash> owner(hash);
  EXPECT_STREQ(OLIBCSzHashGetValue(hash, ""), "");
  EXPECT_EQ(OLIBCSzHashSetValue(&hash, "k", nullptr), -1);
  EXPECT_EQ(OLIBCSzHashCount(hash), 1);
}

TEST(SzHashSet, AddsOnceAndListsSortedByByte) {
  Owned<OLIBCSzHashSet> set(OLIBCSzHashSetAlloc(0));
  for (const char* text : {"sdb", "\xC3\xA9t\xC3\xA9", "Sdz", "sda", "sdb", "sda1"}) OLIBCSzHashSetAdd(set.get(), text);
  EXPECT_EQ(OLIBCSzHashSetAdd(set.get(), "sda"), 0);
  EXPECT_EQ(OLIBCSzHashSetAdd(set.get(), "sdc"), 1);
  EXPECT_EQ(OLIBCSzHashSetContains(set.get(), "sda1"), 1);
  EXPECT_EQ(OLIBCSzHashSetContains(set.get(), "sd"), 0);
  OLIBCSzList* list = nullptr;
  EXPECT_EQ(OLIBCSzHashSetToList(set.get(), &list), 6);
  Owned<OLIBCSzList> owner(list);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"Sdz", "sda", "sda1", "sdb", "sdc", "\xC3\xA9t\xC3\xA9"}));
}

}  // namespace
