// Line files: lines added, replaced and removed, found by their text or by one field, the others kept verbatim.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>

#include "base/file.h"
#include "unit/platform/files/files_fixture.h"

namespace {

using orva::test::FilesTest;

// Other text, a tab-separated line and a CR line end must all come back as they were.
constexpr char kTable[] =
    "# volumes\n"
    "/dev/md2 /volume1 normal not-building\n"
    "\n"
    "/dev/vg1/lv\t/volume2  crashed building\r\n"
    "/dev/md3 /volume1 duplicate\n";

// Fields are counted from 1 and split at runs of blanks or tabs: in "/dev/vg1/lv\t/volume2
// crashed building", field 3 is "crashed". Field 0 compares the whole line instead, so "/volume1"
// alone matches nothing there. A replaced line takes the new text and a plain "\n", so the CR line
// loses its CR, while a line that is kept holds on to it.
TEST_F(FilesTest, LineEditsFindByFieldOrWholeTextAndKeepTheOtherLines) {
  struct Case {
    const char* what;
    std::function<int(const char*)> edit;
    // The number of lines changed: 2 when both /volume1 lines match, 1 with OLIBC_LINE_FIRST, 0
    // when no line matches.
    int answer;
    std::string content;
  };
  const Case cases[] = {
      {"replace first by field",
       [](const char* f) { return OLIBCFileReplaceLine(f, 2, "/volume1", "new line", OLIBC_LINE_FIRST); }, 1,
       "# volumes\nnew line\n\n/dev/vg1/lv\t/volume2  crashed building\r\n/dev/md3 /volume1 duplicate\n"},
      {"replace every by field", [](const char* f) { return OLIBCFileReplaceLine(f, 2, "/volume1", "new", 0); }, 2,
       "# volumes\nnew\n\n/dev/vg1/lv\t/volume2  crashed building\r\nnew\n"},
      {"replace by a field after a tab and two blanks",
       [](const char* f) { return OLIBCFileReplaceLine(f, 3, "crashed", "x", 0); }, 1,
       "# volumes\n/dev/md2 /volume1 normal not-building\n\nx\n/dev/md3 /volume1 duplicate\n"},
      {"replace by whole text",
       [](const char* f) { return OLIBCFileReplaceLine(f, 0, "/dev/md3 /volume1 duplicate", "y", 0); }, 1,
       "# volumes\n/dev/md2 /volume1 normal not-building\n\n/dev/vg1/lv\t/volume2  crashed building\r\ny\n"},
      {"whole text is not a field", [](const char* f) { return OLIBCFileReplaceLine(f, 0, "/volume1", "z", 0); }, 0,
       kTable},
      {"remove every by field", [](const char* f) { return OLIBCFileRemoveLine(f, 2, "/volume1", 0); }, 2,
       "# volumes\n\n/dev/vg1/lv\t/volume2  crashed building\r\n"},
      {"remove first by field", [](const char* f) { return OLIBCFileRemoveLine(f, 2, "/volume1", OLIBC_LINE_FIRST); },
       1, "# volumes\n\n/dev/vg1/lv\t/volume2  crashed building\r\n/dev/md3 /volume1 duplicate\n"},
      {"remove a field past the end", [](const char* f) { return OLIBCFileRemoveLine(f, 9, "/volume1", 0); }, 0,
       kTable},
      {"add appends", [](const char* f) { return OLIBCFileAddLine(f, "/dev/md4 /volume3", 0, 0); }, 1,
       std::string(kTable) + "/dev/md4 /volume3\n"},
      {"add at the first line", [](const char* f) { return OLIBCFileAddLine(f, "top", 1, 0); }, 1,
       std::string("top\n") + kTable},
      {"add at the third line", [](const char* f) { return OLIBCFileAddLine(f, "third", 3, 0); }, 1,
       "# volumes\n/dev/md2 /volume1 normal not-building\nthird\n\n/dev/vg1/lv\t/volume2  crashed building\r\n"
       "/dev/md3 /volume1 duplicate\n"},
      {"add past the end appends", [](const char* f) { return OLIBCFileAddLine(f, "last", 99, 0); }, 1,
       std::string(kTable) + "last\n"},
  };
  for (const auto& c : cases) {
    // The expected contents all start from kTable, so the table has to be written afresh for each
    // case; otherwise one edit would show up in the next case's result.
    const auto file = Make("volumetab", kTable);
    EXPECT_EQ(c.edit(file.c_str()), c.answer) << c.what;
    // No match is an answer and not a failure: the call returns 0, sets the error code, and the
    // content check below then expects the untouched table.
    if (c.answer == 0) {
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND) << c.what;
    }
    EXPECT_EQ(Content(file), c.content) << c.what;
  }
}

// A missing file counts as nothing to edit, so replace and remove answer 0, told apart from "no
// such line" by the open error. Bad arguments answer -1 instead.
TEST_F(FilesTest, LineEditsOfAMissingFileAndBadArguments) {
  const auto missing = PathOf("missing");
  EXPECT_EQ(OLIBCFileReplaceLine(missing.c_str(), 2, "/volume1", "x", 0), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(OLIBCFileRemoveLine(missing.c_str(), 2, "/volume1", 0), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  // Neither edit may create the file as a side effect; adding a line is the one that does.
  EXPECT_FALSE(orva::Exists(missing));

  const auto file = Make("volumetab", kTable);
  const char* f = file.c_str();
  // Text with "\n" or "\r" would no longer be one line, so it is refused both as new text and as
  // the text to look for. A negative field is refused too, whereas field 0 has a meaning and a
  // field past the end is only not found.
  const std::function<int()> refused[] = {
      [&] { return OLIBCFileAddLine(f, "two\nlines", 0, 0); },
      [&] { return OLIBCFileAddLine(f, "carriage\rreturn", 0, 0); },
      [&] { return OLIBCFileAddLine(nullptr, "x", 0, 0); },
      [&] { return OLIBCFileAddLine(f, nullptr, 0, 0); },
      [&] { return OLIBCFileReplaceLine(f, 2, "/volume1", "a\nb", 0); },
      [&] { return OLIBCFileReplaceLine(f, 2, "/volume1", nullptr, 0); },
      [&] { return OLIBCFileReplaceLine(f, -1, "/volume1", "x", 0); },
      [&] { return OLIBCFileRemoveLine(f, 2, nullptr, 0); },
      [&] { return OLIBCFileRemoveLine(f, 2, "a\nb", 0); },
  };
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    // Every call here fails with the same code, so without the reset a code left by the call
    // before would pass the check for a call that set none.
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(refused[i](), -1) << i;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << i;
  }
  EXPECT_EQ(Content(file), kTable);
}

// Position 0 appends, and each added line brings its own line end, so the second call starts on a
// new line.
TEST_F(FilesTest, AddLineCreatesAMissingFile) {
  const auto file = PathOf("new");
  ASSERT_EQ(OLIBCFileAddLine(file.c_str(), "first", 0, 0), 1);
  ASSERT_EQ(OLIBCFileAddLine(file.c_str(), "second", 0, 0), 1);
  EXPECT_EQ(Content(file), "first\nsecond\n");
}

// An edit writes a sibling and renames it: when the sibling cannot be written, the file stays whole and as it was.
TEST_F(FilesTest, ALineEditThatCannotBeWrittenLeavesTheFile) {
  const auto file = Make("volumetab", kTable, 0640);
  // A directory with a file in it blocks the sibling's path: it cannot be opened for writing,
  // replaced by a rename, or removed as an empty directory could be.
  ASSERT_TRUE(orva::MakeDirectory(file + ".tmp", 0755));
  ASSERT_TRUE(orva::ReplaceFile(file + ".tmp/keep", "x"));
  EXPECT_EQ(OLIBCFileReplaceLine(file.c_str(), 2, "/volume1", "x", 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  // The table does hold a /volume2 line, so this -1 comes from the write and not from a search
  // that found nothing.
  EXPECT_EQ(OLIBCFileRemoveLine(file.c_str(), 2, "/volume2", 0), -1);
  EXPECT_EQ(OLIBCFileAddLine(file.c_str(), "x", 0, 0), -1);
  EXPECT_EQ(Content(file), kTable);

  // Once the directory is empty it no longer stops the edit, and the same removal that failed
  // above now answers 1.
  ASSERT_EQ(std::remove((file + ".tmp/keep").c_str()), 0);
  ASSERT_EQ(OLIBCFileRemoveLine(file.c_str(), 2, "/volume2", 0), 1);
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // The rename puts a new file in place of the old one, so the mode has to be carried over to it.
  // The mask 07777 drops the file type bits that st_mode also holds.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A whole replacement writes its own sibling, keeps the mode, and replaces even a file that no editor could read.
TEST_F(FilesTest, ReplaceContentWritesTheWholeFileThroughASiblingOfItsOwn) {
  const auto file = Make("registry", kTable, 0640);
  ASSERT_TRUE(orva::MakeDirectory(file + ".tmp", 0755));
  ASSERT_TRUE(orva::ReplaceFile(file + ".tmp/keep", "x"));  // the editors' sibling, left by someone
  // The ".tmp" path is blocked as in the test above, yet this succeeds, because the whole
  // replacement goes through ".whole.tmp".
  ASSERT_EQ(OLIBCFileReplaceContent(file.c_str(), "[a]\n\tk=\"v\"\n"), 0);
  EXPECT_EQ(Content(file), "[a]\n\tk=\"v\"\n");
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(Content(file + ".tmp/keep"), "x");

  // The length is passed because a plain literal would end at the NUL byte. Old content is not
  // parsed here, so the damage does not matter, and an empty new content is valid.
  const auto damaged = Make("damaged", std::string("a\0b\n", 4));
  ASSERT_EQ(OLIBCFileReplaceContent(damaged.c_str(), ""), 0);
  EXPECT_EQ(Content(damaged), "");

  const auto created = PathOf("created");
  ASSERT_EQ(OLIBCFileReplaceContent(created.c_str(), "line\n"), 0);
  EXPECT_EQ(Content(created), "line\n");
  ASSERT_EQ(stat(created.c_str(), &status), 0);
  // With no earlier file there is no mode to keep, and the new file gets 0644.
  EXPECT_EQ(status.st_mode & 07777, 0644u);

  // Blocking the replacement's own sibling makes it fail, and the earlier content must survive
  // that.
  ASSERT_TRUE(orva::MakeDirectory(file + ".whole.tmp", 0755));
  ASSERT_TRUE(orva::ReplaceFile(file + ".whole.tmp/keep", "x"));
  EXPECT_EQ(OLIBCFileReplaceContent(file.c_str(), "other"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  EXPECT_EQ(Content(file), "[a]\n\tk=\"v\"\n");
  // A missing parent directory is reported as a create error, unlike the blocked sibling, which is
  // a write error.
  EXPECT_EQ(OLIBCFileReplaceContent(PathOf("nowhere/file").c_str(), "x"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_CREATE);
  EXPECT_EQ(OLIBCFileReplaceContent(nullptr, "x"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBCFileReplaceContent(file.c_str(), nullptr), -1);
}

// `mount -o remount` reads the line back: /etc/fstab gets only options that a stock mount takes, and no other file
// is touched by that rule.
TEST_F(FilesTest, FstabLinesGetOnlyTheOptionsOfAStockMount) {
  constexpr char kFstab[] = "/etc/fstab";
  // The option rule hangs on this exact path, so the test must use it. Removing the file first
  // lets the expected content start from nothing; the result is ignored because the file may not
  // exist.
  std::remove(kFstab);
  struct Case {
    const char* given;
    const char* written;
  };
  // Options are matched by whole name: "relatime_period=30" goes while "relatime" stays. When none
  // is left, as with "orvaacl" alone, "defaults" fills the place so that the fields behind it do
  // not shift. Tabs, comment lines and lines without a fourth field come through unchanged.
  const Case cases[] = {
      {"/dev/md2 /volume1 btrfs auto_reclaim_space,ssd,orvaacl,relatime,relatime_period=30,ro 0 0",
       "/dev/md2 /volume1 btrfs ssd,relatime,ro 0 0"},
      {"/dev/vg1/volume_2\t/volume2\text4\torvaacl\t0 0", "/dev/vg1/volume_2\t/volume2\text4\tdefaults\t0 0"},
      {"/dev/md3 /volume3 ext4 usrjquota=aquota.user,jqfmt=vfsv0,relatime",
       "/dev/md3 /volume3 ext4 usrjquota=aquota.user,jqfmt=vfsv0,relatime"},
      {"# orvaacl,relatime_period=30", "# orvaacl,relatime_period=30"},
      {"/dev/md4 /volume4 ext4", "/dev/md4 /volume4 ext4"},
  };
  std::string expected;
  for (const auto& [given, written] : cases) {
    ASSERT_EQ(OLIBCFileAddLine(kFstab, given, 0, 0), 1);
    expected += std::string(written) + "\n";
  }
  EXPECT_EQ(Content(kFstab), expected);

  // Replacement text passes through the same rule as added text: "remount,orvaacl" is written as
  // "remount".
  ASSERT_EQ(OLIBCFileReplaceLine(kFstab, 2, "/volume1", "/dev/md2 /volume1 btrfs remount,orvaacl 0 0", 0), 1);
  EXPECT_NE(Content(kFstab).find("/dev/md2 /volume1 btrfs remount 0 0\n"), std::string::npos);

  // The same base name in another directory keeps "orvaacl", so the full path decides and not the
  // name "fstab".
  const auto other = PathOf("fstab");
  ASSERT_EQ(OLIBCFileAddLine(other.c_str(), "/dev/md2 /volume1 btrfs orvaacl 0 0", 0, 0), 1);
  EXPECT_EQ(Content(other), "/dev/md2 /volume1 btrfs orvaacl 0 0\n");
}

}  // namespace
