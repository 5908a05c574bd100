/*
 * Runs the calls that read and edit sections and key=value lines in state files, and checks their
 * answers, error codes and the exact bytes left on disk. Pairs go in through hashes built by one
 * helper, and single values are read back through another. Most conventions sit in tables of
 * lambdas run by one loop, which clears the global error code before each call so that a stale
 * code cannot pass. The later tests cover refused arguments, short buffers and damaged files, none
 * of which may change anything, and finally many processes writing at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>

#include "base/owned.h"
#include "unit/platform/files/files_fixture.h"

namespace {

using orva::Owned;
using orva::test::FilesTest;
using orva::test::PairsOf;

// The setter is given the address of the pointer, so the pointer may change while pairs are added;
// ownership is therefore taken only after the last one. The order of the pairs matters to callers,
// since sections are written in that order.
Owned<OLIBCSzHash> HashOf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  OLIBCSzHash* hash = OLIBCSzHashAlloc(0);
  for (const auto& [key, value] : pairs) OLIBCSzHashSetValue(&hash, key, value);
  return Owned<OLIBCSzHash>(hash);
}

// An empty value comes back as "" and not as nullopt. Any answer but 1 becomes nullopt, so a
// missing key and a failed call look alike here, as does a value of more than 255 characters,
// which does not fit the buffer with its NUL.
std::optional<std::string> SectionValue(const std::string& file, const char* section, const char* key) {
  char value[256];
  if (OLIBCFileGetSectionValue(file.c_str(), section, key, value, sizeof value) != 1) return std::nullopt;
  return value;
}

// Each line holds one reading rule, among them a key before the first header, a repeated "name"
// and a last line without a line end. Adding a key here also changes the full list of pairs
// expected below.
constexpr char kReadingFixture[] =
    "top=before any section\n"
    "[disk /dev/sda]\n"
    "  name =  \"quoted value\"  \n"
    "inner = \"say \"hi\" there\"\n"
    "empty=\n"
    "emptyq=\"\"\n"
    "path/key with blank = a/b\n"
    "# comment=not a key\n"
    "; other=not a key\n"
    "\ttabbed\t=\tvalue\t\n"
    "single=\"one\n"
    "crlf=yes\r\n"
    "name=a second name\n"
    "[ second ]\n"
    "name=other";

// Blanks around the key and the value go first, then one pair of quotes if both ends have one:
// "say "hi" there" keeps its inner quotes, and a lone opening quote stays part of the value.
TEST_F(FilesTest, ReadingTrimsAndStripsOneOuterPairOfQuotes) {
  const auto file = Make("reading.conf", kReadingFixture);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  // The first of two equal keys wins, so "name" gives "quoted value". Comment lines give no key,
  // with or without their mark. The header "[ second ]" is trimmed when read but the name asked
  // for is not, so " second " finds nothing.
  const Case cases[] = {
      {"disk /dev/sda", "name", "quoted value"},
      {"disk /dev/sda", "inner", "say \"hi\" there"},
      {"disk /dev/sda", "empty", ""},
      {"disk /dev/sda", "emptyq", ""},
      {"disk /dev/sda", "path/key with blank", "a/b"},
      {"disk /dev/sda", "tabbed", "value"},
      {"disk /dev/sda", "single", "\"one"},
      {"disk /dev/sda", "crlf", "yes"},
      {"disk /dev/sda", "# comment", std::nullopt},
      {"disk /dev/sda", "comment", std::nullopt},
      {"disk /dev/sda", "top", std::nullopt},
      {"second", "name", "other"},
      {" second ", "name", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SectionValue(file, c.section, c.key), c.value) << c.section << " " << c.key;

  // Starting from a null pointer, the call allocates the hash and the caller has to free it, which
  // the owner does.
  OLIBCSzHash* hash = nullptr;
  ASSERT_EQ(OLIBCFileGetSection(file.c_str(), "disk /dev/sda", &hash), 1);
  Owned<OLIBCSzHash> owner(hash);
  // Pairs come in file order. The second "name" adds no entry, and "top" is left out because it
  // stands before any header.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"name", "quoted value"},       {"inner", "say \"hi\" there"}, {"empty", ""},       {"emptyq", ""},
      {"path/key with blank", "a/b"}, {"tabbed", "value"},           {"single", "\"one"}, {"crlf", "yes"}};
  EXPECT_EQ(PairsOf(hash), expected);

  OLIBCSzList* names = nullptr;
  // The answer is the number of sections, and the names come in file order without their outer
  // blanks.
  EXPECT_EQ(OLIBCFileEnumSection(file.c_str(), &names), 2);
  Owned<OLIBCSzList> namesOwner(names);
  EXPECT_STREQ(names->items[0], "disk /dev/sda");
  EXPECT_STREQ(names->items[1], "second");
}

// Every "not there" answer, and the found ones beside them. None of them writes, and no "not there" touches the hash.
TEST_F(FilesTest, AnswerConventions) {
  // The section "empty" is there to show that a section without keys still exists: reading it
  // answers 1 and adding it again is refused.
  constexpr char kContent[] = "# state\n[present]\nkey=1\n[empty]\n";
  const auto file = Make("state.conf", kContent);
  const auto missing = PathOf("missing.conf");
  // A directory stands in for a file that exists but cannot be read.
  const auto unreadable = directory();
  const char* f = file.c_str();
  const char* m = missing.c_str();
  char value[64];
  OLIBCSzHash* hash = nullptr;
  OLIBCSzList* list = nullptr;
  const Owned<OLIBCSzList> listOwner(OLIBCSzListAlloc(0));
  struct Row {
    const char* what;
    std::function<int()> call;
    int answer;
    int error;  // -1: any
  };
  // The "not there" answer depends on the call: those on whole sections and on plain keys give 0,
  // while getting or setting one value inside a section gives -1. The codes differ too: the two
  // remove calls report a missing file as they do a missing section or key, and GetSectionValue
  // reports a missing section as a missing key. Callers may rely on these differences, so keep
  // each row as it is.
  const Row rows[] = {
      {"GetSection found", [&] { return OLIBCFileGetSection(f, "present", &hash); }, 1, 0},
      {"GetSection without keys", [&] { return OLIBCFileGetSection(f, "empty", &hash); }, 1, 0},
      {"GetSection no section", [&] { return OLIBCFileGetSection(f, "absent", &hash); }, 0, 0x2200},
      {"GetSection no file", [&] { return OLIBCFileGetSection(m, "present", &hash); }, 0, 0x0900},
      {"SetSection no section", [&] { return OLIBCFileSetSection(f, "absent", hash, nullptr); }, 0, 0x2200},
      {"SetSection no file", [&] { return OLIBCFileSetSection(m, "present", hash, nullptr); }, 0, 0x0900},
      {"AddSection exists", [&] { return OLIBCFileAddSection(f, "present", hash, nullptr); }, 0, 0x2100},
      {"AddSection exists without keys", [&] { return OLIBCFileAddSection(f, "empty", hash, nullptr); }, 0, 0x2100},
      {"AddSectionAtomic exists", [&] { return OLIBCFileAddSectionAtomic(f, "empty", hash, nullptr); }, 0, 0x2100},
      {"RemoveSection no section", [&] { return OLIBCFileRemoveSection(f, "absent"); }, 0, 0x2200},
      {"RemoveSection no file", [&] { return OLIBCFileRemoveSection(m, "present"); }, 0, 0x2200},
      {"EnumSection found", [&] { return OLIBCFileEnumSection(f, &list); }, 2, 0},
      {"EnumSection no file", [&] { return OLIBCFileEnumSection(m, &list); }, 0, 0x0900},
      {"GetSectionValue found", [&] { return OLIBCFileGetSectionValue(f, "present", "key", value, sizeof value); }, 1,
       0},
      {"GetSectionValue no key", [&] { return OLIBCFileGetSectionValue(f, "present", "nokey", value, sizeof value); },
       -1, 0x2000},
      {"GetSectionValue no section", [&] { return OLIBCFileGetSectionValue(f, "absent", "key", value, sizeof value); },
       -1, 0x2000},
      {"GetSectionValue no file", [&] { return OLIBCFileGetSectionValue(m, "present", "key", value, sizeof value); },
       -1, 0x0900},
      {"SetSectionValue no section", [&] { return OLIBCFileSetSectionValue(f, "absent", "key", "2", nullptr); }, -1,
       0x2200},
      {"SetSectionValue no file", [&] { return OLIBCFileSetSectionValue(m, "present", "key", "2", nullptr); }, -1,
       0x0900},
      {"GetKeyValue found", [&] { return OLIBCFileGetKeyValue(f, "key", value, sizeof value, 0); }, 1, 0},
      {"GetKeyValue no key", [&] { return OLIBCFileGetKeyValue(f, "nokey", value, sizeof value, 0); }, 0, 0x2000},
      {"GetKeyValue no file", [&] { return OLIBCFileGetKeyValue(m, "key", value, sizeof value, 0); }, 0, 0x0900},
      {"RemoveKey no key", [&] { return OLIBCFileRemoveKey(f, "nokey"); }, 0, 0x2000},
      {"RemoveKey no file", [&] { return OLIBCFileRemoveKey(m, "key"); }, 0, 0x2000},
      {"CheckKeyValue same", [&] { return OLIBCFileCheckKeyValue(f, "key", "1", 0); }, 1, 0},
      {"CheckKeyValue other", [&] { return OLIBCFileCheckKeyValue(f, "key", "2", 0); }, 0, 0},
      {"CheckKeyValue no key", [&] { return OLIBCFileCheckKeyValue(f, "nokey", "1", 0); }, 0, -1},
      {"CheckKeyValue no file", [&] { return OLIBCFileCheckKeyValue(m, "key", "1", 0); }, 0, -1},
      {"CheckKeyValue unreadable", [&] { return OLIBCFileCheckKeyValue(unreadable.c_str(), "key", "1", 0); }, 0, -1},
      {"GetPair found", [&] { return OLIBCFileGetPair(f, &hash); }, 1, 0},
      {"GetPair no file", [&] { return OLIBCFileGetPair(m, &hash); }, 0, 0x0900},
      {"GetKeys found", [&] { return OLIBCFileGetKeys(f, "=", &hash); }, 1, 0},
      {"GetKeys no file", [&] { return OLIBCFileGetKeys(m, "=", &hash); }, 0, 0x0900},
  };
  for (const auto& row : rows) {
    OLIBCErrSetEx(0, nullptr, 0);
    // Each row gets a new hash, since a call that finds something may write into it. The value "2"
    // differs from the "1" in the file, so a hash that was touched by mistake shows.
    Owned<OLIBCSzHash> owner(HashOf({{"key", "2"}}));
    hash = owner.get();
    // The lambdas hold hash and list by reference, so these assignments reach them. The list is
    // shared by all rows and has to be emptied for the count check.
    list = listOwner.get();
    OLIBCSzListRemoveAll(list);
    EXPECT_EQ(row.call(), row.answer) << row.what;
    if (row.error >= 0) {
      EXPECT_EQ(OLIBCErrGet(), row.error) << row.what;
    }
    // A hash passed in is filled in place. Were the pointer swapped, the owner would still hold
    // the old one.
    EXPECT_EQ(hash, owner.get()) << row.what;
    if (row.answer <= 0) {
      EXPECT_EQ(PairsOf(hash), (std::vector<std::pair<std::string, std::string>>{{"key", "2"}})) << row.what;
      EXPECT_EQ(list->count, 0) << row.what;
    }
    EXPECT_EQ(Content(file), kContent) << row.what;
    // This covers the setters as well: setting a section or a value in a missing file must not
    // create it.
    EXPECT_FALSE(orva::Exists(missing)) << row.what;
  }
}

// The new keys take the place of the old ones: "old" goes, "keep" and "added" are written in hash
// order after the comment and before the blank line that ends the section.
TEST_F(FilesTest, SetSectionReplacesTheKeysAndKeepsEverythingElse) {
  const auto file = Make("spaces.conf",
                         "# spaces\n"
                         "[first]\n"
                         "a=1\n"
                         "[target]\n"
                         "; about the target\n"
                         "old=1\n"
                         "keep=old\n"
                         "\n"
                         "[last]\n"
                         "z=9\n",
                         0600);
  auto hash = HashOf({{"keep", "new"}, {"added", "with \"quotes\""}});
  // The pattern takes the key and then the value, so keep and new give a tab and keep="new".
  // Quotes within a value are written without escapes, which works because reading strips only the
  // outer pair.
  ASSERT_EQ(OLIBCFileSetSection(file.c_str(), "target", hash.get(), "\t%s=\"%s\"\n"), 1);
  EXPECT_EQ(Content(file),
            "# spaces\n"
            "[first]\n"
            "a=1\n"
            "[target]\n"
            "; about the target\n"
            "\tkeep=\"new\"\n"
            "\tadded=\"with \"quotes\"\"\n"
            "\n"
            "[last]\n"
            "z=9\n");
  EXPECT_EQ(SectionValue(file, "target", "added"), "with \"quotes\"");
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // The file began with 0600, and an edit that replaces it must not widen that.
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  // An empty hash clears the keys but is not a removal: the header, the comment and the blank line
  // stay.
  auto empty = HashOf({});
  ASSERT_EQ(OLIBCFileSetSection(file.c_str(), "target", empty.get(), nullptr), 1);
  EXPECT_EQ(Content(file), "# spaces\n[first]\na=1\n[target]\n; about the target\n\n[last]\nz=9\n");
}

// With a null pattern the value is quoted, so x=1 becomes x="one" in its old place and the second
// x is dropped. The new key z goes behind y, the last key, and not behind the blank line.
TEST_F(FilesTest, SetSectionValueSetsOneKeyInPlaceOrAfterTheLastAndKeepsTheOthers) {
  const auto file = Make("s.conf", "[a]\nx=1\ny=2\nx=dup\n\n[b]\n");
  ASSERT_EQ(OLIBCFileSetSectionValue(file.c_str(), "a", "x", "one", nullptr), 1);
  // This pattern has no line end, and the line still gets one. The empty value is stored as "z="
  // and reads back as "", not as a missing key.
  ASSERT_EQ(OLIBCFileSetSectionValue(file.c_str(), "a", "z", "", "%s=%s"), 1);
  // The percent sign in "100%" is data and must come out as it went in; only the pattern itself is
  // read for %s.
  ASSERT_EQ(OLIBCFileSetSectionValue(file.c_str(), "b", "path/with blank", "100%", "%s = \"%s\"\n"), 1);
  EXPECT_EQ(Content(file), "[a]\nx=\"one\"\ny=2\nz=\n\n[b]\npath/with blank = \"100%\"\n");
  EXPECT_EQ(SectionValue(file, "a", "z"), "");
}

// The first call finds no file and creates it, the second appends behind what is there.
TEST_F(FilesTest, AddSectionCreatesTheFileOrAppends) {
  const auto file = PathOf("new.conf");
  auto hash = HashOf({{"uuid", "1234"}, {"name", "data"}});
  ASSERT_EQ(OLIBCFileAddSection(file.c_str(), "vol/1", hash.get(), nullptr), 1);
  // A null hash is allowed here and gives a header with no keys under it.
  ASSERT_EQ(OLIBCFileAddSectionAtomic(file.c_str(), "vol 2", nullptr, nullptr), 1);
  EXPECT_EQ(Content(file), "[vol/1]\nuuid=\"1234\"\nname=\"data\"\n[vol 2]\n");
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);

  // Removal takes the header and its keys up to the next header, so the section behind it moves to
  // the top unchanged.
  ASSERT_EQ(OLIBCFileRemoveSection(file.c_str(), "vol/1"), 1);
  EXPECT_EQ(Content(file), "[vol 2]\n");
}

// The common reason for these refusals is that what is written must read back as the same section,
// key and value. A value "a\nb" would turn into two lines, a key "a=b" would be split at its first
// separator, and a key "#k" would be read as a comment.
TEST_F(FilesTest, WhatCannotBeWrittenOrReadBackIsRefusedAndChangesNothing) {
  constexpr char kContent[] = "[s]\nk=v\n";
  const auto file = Make("s.conf", kContent);
  const char* f = file.c_str();
  auto good = HashOf({{"k", "v"}});
  auto badValue = HashOf({{"k", "two\nlines"}});
  auto badKey = HashOf({{"a=b", "v"}});
  // GetKeys takes the keys to look for from the hash it is given, so a bad key has to arrive
  // inside one.
  auto keyWithABreak = HashOf({{"k\n", ""}});
  OLIBCSzHash* got = nullptr;
  char buffer[16];
  // A pattern must hold exactly two %s, no other conversion, a separator between them and no inner
  // line break. With "%s=%s\n" the value "v " is refused because nothing protects its blank from
  // trimming; inside quotes it would survive.
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"value with a line break", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "a\nb", nullptr); }},
      {"key with a line break", [&] { return OLIBCFileSetSectionValue(f, "s", "k\n", "v", nullptr); }},
      {"key with the separator", [&] { return OLIBCFileSetSectionValue(f, "s", "a=b", "v", nullptr); }},
      {"key with outer blanks", [&] { return OLIBCFileSetSectionValue(f, "s", " k", "v", nullptr); }},
      {"empty key", [&] { return OLIBCFileSetSectionValue(f, "s", "", "v", nullptr); }},
      {"comment key", [&] { return OLIBCFileSetSectionValue(f, "s", "#k", "v", nullptr); }},
      {"unquoted outer blank", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "v ", "%s=%s\n"); }},
      {"pattern with one %s", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "v", "%s=\n"); }},
      {"pattern with three %s", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "v", "%s=%s%s\n"); }},
      {"pattern with %d", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "v", "%s=%s %d\n"); }},
      {"pattern with %n", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "v", "%n%s=%s\n"); }},
      {"pattern with an inner break", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "v", "%s\n=%s\n"); }},
      {"pattern without a separator", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "v", "%s %s\n"); }},
      {"hash value with a break", [&] { return OLIBCFileSetSection(f, "s", badValue.get(), nullptr); }},
      {"hash key with the separator", [&] { return OLIBCFileAddSection(f, "t", badKey.get(), nullptr); }},
      {"section with a break", [&] { return OLIBCFileAddSection(f, "t\nu", good.get(), nullptr); }},
      // A line break in what names a section or a key is refused by readers too, rather than answered "not there".
      {"SetSection, section with a break", [&] { return OLIBCFileSetSection(f, "s\n", good.get(), nullptr); }},
      {"RemoveSection, section with a break", [&] { return OLIBCFileRemoveSection(f, "s\r"); }},
      {"SetSectionValue, section with a break", [&] { return OLIBCFileSetSectionValue(f, "\ns", "k", "v", nullptr); }},
      {"SetKeyValue, value with a break", [&] { return OLIBCFileSetKeyValue(f, "k", "v\r\n", nullptr); }},
      {"RemoveKey, key with a break", [&] { return OLIBCFileRemoveKey(f, "k\n"); }},
      {"GetSection, section with a break", [&] { return OLIBCFileGetSection(f, "s\n", &got); }},
      {"GetSectionValue, section with a break",
       [&] { return OLIBCFileGetSectionValue(f, "s\n", "k", buffer, sizeof buffer); }},
      {"GetSectionValue, key with a break",
       [&] { return OLIBCFileGetSectionValue(f, "s", "k\n", buffer, sizeof buffer); }},
      {"GetKeyValue, key with a break", [&] { return OLIBCFileGetKeyValue(f, "k\r", buffer, sizeof buffer, 0); }},
      {"GetKeys, separator with a break",
       [&] {
         // GetKeys wants the address of a pointer, so it gets a local copy and the owner keeps its
         // own.
         OLIBCSzHash* keys = good.get();
         return OLIBCFileGetKeys(f, "=\n", &keys);
       }},
      {"GetKeys, key with a break",
       [&] {
         OLIBCSzHash* keys = keyWithABreak.get();
         return OLIBCFileGetKeys(f, "=", &keys);
       }},
      {"empty section name", [&] { return OLIBCFileAddSection(f, "", good.get(), nullptr); }},
      {"NULL file", [&] { return OLIBCFileSetSection(nullptr, "s", good.get(), nullptr); }},
      {"NULL section", [&] { return OLIBCFileAddSection(f, nullptr, good.get(), nullptr); }},
      {"NULL value", [&] { return OLIBCFileSetSectionValue(f, "s", "k", nullptr, nullptr); }},
      {"NULL hash", [&] { return OLIBCFileGetSection(f, "s", nullptr); }},
      {"NULL buffer", [&] { return OLIBCFileGetSectionValue(f, "s", "k", nullptr, 8); }},
      {"NULL list", [&] { return OLIBCFileEnumSection(f, nullptr); }},
  };
  // The table mixes readers and writers on purpose: the same content check after each call proves
  // that a refusal comes before any write.
  for (const auto& [what, call] : calls) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(call(), -1) << what;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << what;
    EXPECT_EQ(Content(file), kContent) << what;
    // A refused read must not hand out a hash, which the caller would otherwise have to free.
    EXPECT_EQ(got, nullptr) << what;
  }
  // No temporary sibling may be left behind by calls that were refused.
  EXPECT_FALSE(orva::Exists(file + ".tmp"));
  // The refused GetKeys must not have filled in a value for the key it was given, which still has
  // the empty one from the start.
  EXPECT_STREQ(OLIBCSzHashGetValue(keyWithABreak.get(), "k\n"), "");
}

// The value counts without its quotes but with its ending NUL: "12345" needs 6 bytes, so 5 are
// refused and 6 are enough. The value is never cut to fit, and the old buffer content stays.
TEST_F(FilesTest, ABufferTooSmallIsRefusedAndLeftAlone) {
  const auto file = Make("s.conf", "[s]\nk=\"12345\"\n");
  char buffer[5] = "old";
  EXPECT_EQ(OLIBCFileGetSectionValue(file.c_str(), "s", "k", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_STREQ(buffer, "old");
  EXPECT_EQ(OLIBCFileGetKeyValue(file.c_str(), "k", buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_STREQ(buffer, "old");
  char exact[6];
  EXPECT_EQ(OLIBCFileGetKeyValue(file.c_str(), "k", exact, sizeof exact, 0), 1);
  EXPECT_STREQ(exact, "12345");
}

// A directory at the file's path cannot be read; a NUL byte, an endless line or a runaway size is no state file.
TEST_F(FilesTest, UnreadableAndDamagedFilesFailAndStayAsTheyWere) {
  const auto directoryAtPath = PathOf("dir.conf");
  ASSERT_EQ(mkdir(directoryAtPath.c_str(), 0755), 0);
  // The explicit length is needed because a string built from the literal alone would end at the
  // NUL byte.
  const std::string withNul("[s]\nk=v\0w\n", 11);
  const std::string endlessLine = "[s]\nk=" + std::string(100 * 1024, 'x') + "\n";
  // These are 17 MiB of empty lines, so no line is too long and the total size alone is the reason
  // for the refusal.
  const std::string runaway(17 * 1024 * 1024, '\n');
  // A path that cannot be read and content that cannot be a state file get different codes, and
  // each call below must report the one that belongs to its file.
  const std::pair<std::string, int> files[] = {
      {directoryAtPath, OLIBC_ERR_READ},
      {Make("nul.conf", withNul), OLIBC_ERR_STATE_FILE},
      {Make("endless.conf", endlessLine), OLIBC_ERR_STATE_FILE},
      {Make("runaway.conf", runaway), OLIBC_ERR_STATE_FILE},
  };
  auto hash = HashOf({{"k", "v"}});
  for (const auto& [path, error] : files) {
    // ReadFile gives nothing for the directory, so a fixed text takes its place and the comparison
    // after each call works for all four entries.
    const std::string before = orva::ReadFile(path).value_or("<directory>");
    const char* f = path.c_str();
    char value[16];
    // Both pointers start null, so an allocation made before the failure would show up as a
    // pointer handed out.
    OLIBCSzHash* got = nullptr;
    OLIBCSzList* names = nullptr;
    // The answer is -1 even from calls that give 0 for a missing file or key. A caller must be
    // able to tell "not there" from "cannot tell", or it might write defaults over a damaged file.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"GetSection", [&] { return OLIBCFileGetSection(f, "s", &got); }},
        {"SetSection", [&] { return OLIBCFileSetSection(f, "s", hash.get(), nullptr); }},
        {"AddSection", [&] { return OLIBCFileAddSection(f, "t", hash.get(), nullptr); }},
        {"RemoveSection", [&] { return OLIBCFileRemoveSection(f, "s"); }},
        {"EnumSection", [&] { return OLIBCFileEnumSection(f, &names); }},
        {"GetSectionValue", [&] { return OLIBCFileGetSectionValue(f, "s", "k", value, sizeof value); }},
        {"SetSectionValue", [&] { return OLIBCFileSetSectionValue(f, "s", "k", "w", nullptr); }},
        {"GetKeyValue", [&] { return OLIBCFileGetKeyValue(f, "k", value, sizeof value, 0); }},
        {"SetKeyValue", [&] { return OLIBCFileSetKeyValue(f, "k", "w", nullptr); }},
        {"RemoveKey", [&] { return OLIBCFileRemoveKey(f, "k"); }},
        {"GetPair", [&] { return OLIBCFileGetPair(f, &got); }},
        {"GetKeys",
         [&] {
           OLIBCSzHash* keys = hash.get();
           return OLIBCFileGetKeys(f, "=", &keys);
         }},
    };
    for (const auto& [what, call] : calls) {
      OLIBCErrSetEx(0, nullptr, 0);
      EXPECT_EQ(call(), -1) << what << " on " << path;
      EXPECT_EQ(OLIBCErrGet(), error) << what << " on " << path;
      EXPECT_EQ(orva::ReadFile(path).value_or("<directory>"), before) << what << " on " << path;
      EXPECT_EQ(got, nullptr) << what;
      EXPECT_EQ(names, nullptr) << what;
      // The hash is shared by the setters and GetKeys across all files, so it has to come through
      // each failure unchanged.
      EXPECT_STREQ(OLIBCSzHashGetValue(hash.get(), "k"), "v") << what;
    }
    // The check has no failure answer: a file that cannot be read counts as "not equal", which is
    // why it stands outside the table.
    EXPECT_EQ(OLIBCFileCheckKeyValue(f, "k", "v", 0), 0);
  }
}

// Writers serialise among themselves and replace the file whole, so concurrent edits from many processes all land.
TEST_F(FilesTest, ProcessesThatEditOneSectionFileAtOnceLoseNothing) {
  // Eight writers with 25 rounds make 200 keys in the shared section, 200 further sections and 200
  // plain keys; a single lost update makes a count fall short.
  constexpr int kWriters = 8;
  constexpr int kRounds = 25;
  // The section has to exist before the writers start, since setting a value in a missing section
  // or file answers -1.
  const auto file = Make("shared.conf", "[shared]\n");
  const auto keyFile = PathOf("keys.conf");  // created by the first writer that gets there
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // A failed expectation in the child would be recorded only in the child's copy of the test
    // state, so failures are counted here and passed on through the exit status.
    if (child == 0) {
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        // Writer and round make the name unique: writer 3 in round 17 uses key "k3_17" and section
        // "s3_17". No two writers touch the same key, so whatever is missing at the end was lost
        // and not overwritten.
        const auto name = std::to_string(writer) + "_" + std::to_string(round);
        auto hash = HashOf({{"writer", std::to_string(writer).c_str()}});
        // The new key goes into the middle of the file while other writers append sections behind
        // it, so an edit based on an old copy would drop their work.
        failures += OLIBCFileSetSectionValue(file.c_str(), "shared", ("k" + name).c_str(), name.c_str(), nullptr) != 1;
        failures += OLIBCFileAddSection(file.c_str(), ("s" + name).c_str(), hash.get(), nullptr) != 1;
        failures += OLIBCFileSetKeyValue(keyFile.c_str(), ("k" + name).c_str(), name.c_str(), nullptr) != 1;
      }
      // _exit ends the child at once, so it neither returns into the test runner nor tears down
      // the fixture that the parent still uses.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  // All children must have ended before the files are read, or the counts below could be taken too
  // early.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, so that is tested first; a child
    // killed by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  OLIBCSzHash* shared = nullptr;
  ASSERT_EQ(OLIBCFileGetSection(file.c_str(), "shared", &shared), 1);
  Owned<OLIBCSzHash> sharedOwner(shared);
  OLIBCSzHash* keys = nullptr;
  ASSERT_EQ(OLIBCFileGetPair(keyFile.c_str(), &keys), kWriters * kRounds);
  Owned<OLIBCSzHash> keysOwner(keys);
  OLIBCSzList* sections = nullptr;
  // The one on top is the "shared" section itself, which makes 201.
  EXPECT_EQ(OLIBCFileEnumSection(file.c_str(), &sections), 1 + kWriters * kRounds);
  Owned<OLIBCSzList> sectionsOwner(sections);
  EXPECT_EQ(OLIBCSzHashCount(shared), kWriters * kRounds);
  // The counts alone would miss a value stored under the wrong name, so every key and every
  // section is checked for what its own writer put there.
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int round = 0; round < kRounds; ++round) {
      const auto name = std::to_string(writer) + "_" + std::to_string(round);
      EXPECT_STREQ(OLIBCSzHashGetValue(shared, ("k" + name).c_str()), name.c_str());
      EXPECT_STREQ(OLIBCSzHashGetValue(keys, ("k" + name).c_str()), name.c_str());
      EXPECT_EQ(SectionValue(file, ("s" + name).c_str(), "writer"), std::to_string(writer));
    }
  }
}

}  // namespace
