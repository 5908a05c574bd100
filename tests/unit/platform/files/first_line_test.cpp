// First lines of files, as kernel files are read, and metadata folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>

#include "base/file.h"
#include "unit/platform/files/files_fixture.h"

namespace {

using orva::test::FilesTest;

constexpr mode_t kPermissionBits = 07777;

TEST_F(FilesTest, TheFirstLineWithoutItsEndCutToTheBuffer) {
  struct Case {
    const char* content;
    std::size_t size;
    int answer;
    const char* line;
  };
  const std::string longLine(10000, 'x');
  const Case cases[] = {
      {"1\n", 64, 1, "1"},
      {"in progress\nsecond\n", 64, 11, "in progress"},
      {"crlf\r\nnext", 64, 4, "crlf"},
      {"no end", 64, 6, "no end"},
      {"", 64, 0, ""},
      {"\nsecond", 64, 0, ""},
      {"abcdef\n", 4, 3, "abc"},
      {"abcdef\n", 1, 0, ""},
  };
  for (const auto& [content, size, answer, line] : cases) {
    SCOPED_TRACE(content);
    const std::string file = Make("kernel", content);
    char buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(OLIBCFileGetLine(file.c_str(), buffer, size), answer);
    EXPECT_STREQ(buffer, line);
  }
  // A line longer than the reader's chunk is read across chunks and cut only at the buffer.
  const std::string file = Make("long", longLine + "\nsecond\n");
  std::string buffer(longLine.size() + 8, '#');
  EXPECT_EQ(OLIBCFileGetLine(file.c_str(), buffer.data(), buffer.size()), static_cast<int>(longLine.size()));
  EXPECT_EQ(buffer.c_str(), longLine);
}

TEST_F(FilesTest, TheFirstLineOfWhatCannotBeRead) {
  char buffer[16] = "keep";
  errno = 0;
  EXPECT_EQ(OLIBCFileGetLine(PathOf("missing").c_str(), buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(errno, ENOENT);
  // A folder opens but cannot be read.
  EXPECT_EQ(OLIBCFileGetLine(directory().c_str(), buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_STREQ(buffer, "keep");
  const std::string file = Make("kernel", "1\n");
  EXPECT_EQ(OLIBCFileGetLine(file.c_str(), buffer, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBCFileGetLine(file.c_str(), nullptr, sizeof buffer), -1);
  EXPECT_EQ(OLIBCFileGetLine(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(FilesTest, AMetadataFolderOpenToAllWhateverTheMask) {
  const std::string folder = PathOf("@eaDir");
  const mode_t before = ::umask(077);
  EXPECT_EQ(ORVAEAMKDir(folder.c_str()), 0);
  ::umask(before);
  struct stat status{};
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & kPermissionBits, 0777u);

  // An existing folder is fine and keeps its mode.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(ORVAEAMKDir(folder.c_str()), 0);
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & kPermissionBits, 0755u);
}

TEST_F(FilesTest, AMetadataFolderRefusedWhereSomethingElseIsOrNothingCanBe) {
  const std::string file = Make("@eaDir", "not a folder");
  ASSERT_EQ(::symlink(directory().c_str(), PathOf("link").c_str()), 0);
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {file, OLIBC_ERR_NOT_DIRECTORY},
      // A link is something else, even to a folder.
      {PathOf("link"), OLIBC_ERR_NOT_DIRECTORY},
      {PathOf("no/such/@eaDir"), OLIBC_ERR_CREATE},
      {file + "/@eaDir", OLIBC_ERR_CREATE},
      {"", OLIBC_ERR_BAD_PARAMETER},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAEAMKDir(path.c_str()), -1);
    EXPECT_EQ(OLIBCErrGet(), error);
  }
  EXPECT_EQ(orva::ReadFile(file), "not a folder");
  EXPECT_EQ(ORVAEAMKDir(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
