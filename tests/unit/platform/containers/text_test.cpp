#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/text.h>

#include "base/owned.h"

namespace {

std::vector<std::string> Entries(const OLIBCSzList* list) {
  std::vector<std::string> entries;
  for (int i = 0; list && i < list->count; ++i) entries.emplace_back(list->items[i]);
  return entries;
}

TEST(StrTok, AppendsTheNonEmptyPieces) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a b  c", " ", {"a", "b", "c"}}, {",,sda,\tsdb;", ",;\t", {"sda", "sdb"}},       {"", " ", {}}, {"   ", " ", {}},
      {"whole", "", {"whole"}},         {"/dev/md0 /mnt", " /", {"dev", "md0", "mnt"}},
  };
  for (const auto& c : cases) {
    OLIBCSzList* list = nullptr;
    ASSERT_EQ(OLIBCSzListPush(&list, "before"), 1);
    orva::Owned<OLIBCSzList> owner(list);
    EXPECT_EQ(OLIBCStrTok(c.text, c.separators, &list), static_cast<int>(c.pieces.size())) << c.text;
    auto expected = c.pieces;
    expected.insert(expected.begin(), "before");
    EXPECT_EQ(Entries(list), expected) << c.text;
  }
  OLIBCSzList* made = nullptr;
  EXPECT_EQ(OLIBCStrTok("x y", " ", &made), 2);
  orva::Owned<OLIBCSzList> owner(made);
  EXPECT_EQ(OLIBCStrTok(nullptr, " ", &made), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(StrTrimSpace, TrimsBlanksTabsAndLineEndsInPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a b \t\r\n", "a b"}, {"\n\n", ""}, {"", ""}, {"x", "x"}, {"\tkey = value\t", "key = value"},
  };
  for (const auto& [text, trimmed] : cases) {
    std::string buffer = text;
    EXPECT_EQ(OLIBCStrTrimSpace(buffer.data()), static_cast<int>(std::string(trimmed).size()));
    EXPECT_STREQ(buffer.c_str(), trimmed);
  }
  EXPECT_EQ(OLIBCStrTrimSpace(nullptr), -1);
}

TEST(StrReplace, ReplacesEveryOccurrence) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  };
  const Case cases[] = {
      {"/dev/md1", "md", "dm-", "/dev/dm-1"},
      {"aaa", "a", "bb", "bbbbbb"},
      {"aaaa", "aa", "a", "aa"},
      {"none", "x", "y", "none"},
      {"a.b.c", ".", "", "abc"},
  };
  for (const auto& c : cases) {
    char buffer[32];
    EXPECT_EQ(OLIBCStrReplace(c.text, c.from, c.to, buffer, sizeof buffer), static_cast<int>(strlen(c.result)));
    EXPECT_STREQ(buffer, c.result);
  }
}

TEST(StrReplace, RefusesWhatDoesNotFitAndBadArguments) {
  char buffer[5] = "keep";
  EXPECT_EQ(OLIBCStrReplace("abc", "b", "bbb", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(OLIBCStrReplace("abc", "b", "b", buffer, sizeof buffer), 3);
  EXPECT_EQ(OLIBCStrReplace("abc", "", "x", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBCStrReplace("abc", "b", nullptr, buffer, sizeof buffer), -1);
}

TEST(Fgets, KeepsTheLineBreakAndRefusesNull) {
  char content[] = "first line\nsecond";
  orva::Stream stream(fmemopen(content, strlen(content), "r"));
  char line[64];
  ASSERT_EQ(OLIBCFgets(line, sizeof line, stream.get()), line);
  EXPECT_STREQ(line, "first line\n");
  EXPECT_EQ(OLIBCFgets(nullptr, sizeof line, stream.get()), nullptr);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBCFgets(line, sizeof line, nullptr), nullptr);
}

TEST(SzListSort, SortsByByte) {
  OLIBCSzList* list = nullptr;
  for (const char* text : {"sdb", "sda10", "Z", "sda2", "\xFF", "sda"}) OLIBCSzListPush(&list, text);
  orva::Owned<OLIBCSzList> owner(list);
  EXPECT_EQ(OLIBCSzListSort(list), 0);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"Z", "sda", "sda10", "sda2", "sdb", "\xFF"}));
  EXPECT_EQ(list->items[list->count], nullptr);
  EXPECT_EQ(OLIBCSzListSort(nullptr), -1);
}

}  // namespace
