#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>

#include "base/file.h"
#include "base/owned.h"
#include "support/scripted_tool.h"
#include "unit/platform/files/files_fixture.h"

namespace {

using orva::Owned;
using orva::test::FilesTest;
using orva::test::PairsOf;

std::optional<std::string> KeyValue(const std::string& file, const char* key) {
  char value[256];
  if (OLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) != 1) return std::nullopt;
  return value;
}

TEST_F(FilesTest, SetKeyValueCreatesReplacesInPlaceAndAppends) {
  const auto file = PathOf("model.conf");
  ASSERT_EQ(OLIBCFileSetKeyValue(file.c_str(), "MODEL", "TS-x", nullptr), 1);
  EXPECT_EQ(Content(file), "MODEL=\"TS-x\"\n");
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);

  const auto edited = Make("edited.conf", "# keep me\nA=1\nB=2\nA=3\n", 0640);
  ASSERT_EQ(OLIBCFileSetKeyValue(edited.c_str(), "A", "one", "%s=%s\n"), 1);
  ASSERT_EQ(OLIBCFileSetKeyValue(edited.c_str(), "C", "", nullptr), 1);
  EXPECT_EQ(Content(edited), "# keep me\nA=one\nB=2\nC=\"\"\n");
  EXPECT_EQ(KeyValue(edited, "C"), "");
  ASSERT_EQ(stat(edited.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  ASSERT_EQ(OLIBCFileRemoveKey(edited.c_str(), "B"), 1);
  EXPECT_EQ(Content(edited), "# keep me\nA=one\nC=\"\"\n");
}

TEST_F(FilesTest, RemoveKeyRemovesEveryPairOfTheKey) {
  const auto file = Make("k.conf", "K=1\nL=2\nK=3\n");
  ASSERT_EQ(OLIBCFileRemoveKey(file.c_str(), "K"), 1);
  EXPECT_EQ(Content(file), "L=2\n");
  EXPECT_EQ(OLIBCFileRemoveKey(file.c_str(), "K"), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_KEY);
}

// Key-file functions see every pair of the file, also those under headers; a key's first pair is its value.
TEST_F(FilesTest, KeyFunctionsSeeEveryPairAndTheFirstWins) {
  const auto file = Make("k.conf", "top = \"a b\"\n[section]\ninner=2\ntop=later\n");
  EXPECT_EQ(KeyValue(file, "top"), "a b");
  EXPECT_EQ(KeyValue(file, "inner"), "2");
  EXPECT_EQ(OLIBCFileCheckKeyValue(file.c_str(), "top", "a b", 0), 1);
  EXPECT_EQ(OLIBCFileCheckKeyValue(file.c_str(), "top", "later", 0), 0);

  OLIBCSzHash* pairs = nullptr;
  OLIBCSzHashSetValue(&pairs, "before", "kept");
  OLIBCSzHashSetValue(&pairs, "inner", "replaced");
  Owned<OLIBCSzHash> owner(pairs);
  EXPECT_EQ(OLIBCFileGetPair(file.c_str(), &pairs), 2);
  EXPECT_EQ(PairsOf(pairs),
            (std::vector<std::pair<std::string, std::string>>{{"before", "kept"}, {"inner", "2"}, {"top", "a b"}}));
}

TEST_F(FilesTest, GetKeysReadsOnlyTheHashsKeysWithTheirSeparator) {
  const auto file = Make("meminfo", "MemTotal:       16318048 kB\nMemFree:  123 kB\nSwapTotal: 0 kB\n");
  OLIBCSzHash* keys = nullptr;
  OLIBCSzHashSetValue(&keys, "MemTotal", "");
  OLIBCSzHashSetValue(&keys, "Absent", "default");
  OLIBCSzHashSetValue(&keys, "SwapTotal", "");
  Owned<OLIBCSzHash> owner(keys);
  EXPECT_EQ(OLIBCFileGetKeys(file.c_str(), ":", &keys), 2);
  EXPECT_EQ(PairsOf(keys), (std::vector<std::pair<std::string, std::string>>{
                               {"MemTotal", "16318048 kB"}, {"Absent", "default"}, {"SwapTotal", "0 kB"}}));
  EXPECT_EQ(OLIBCFileGetKeys(file.c_str(), "", &keys), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(FilesTest, TouchExistReadWrite) {
  const auto file = PathOf("touched");
  EXPECT_EQ(OLIBCFileExist(file.c_str()), 0);
  EXPECT_EQ(OLIBCFileTouch(file.c_str()), 0);
  EXPECT_EQ(OLIBCFileExist(file.c_str()), 1);
  EXPECT_EQ(Content(file), "");
  const auto kept = Make("kept", "content");
  EXPECT_EQ(OLIBCFileTouch(kept.c_str()), 0);
  EXPECT_EQ(Content(kept), "content");
  EXPECT_EQ(OLIBCFileTouch(PathOf("no/such/dir").c_str()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_CREATE);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  orva::Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  const std::string data(3000, 'd');
  EXPECT_EQ(OLIBCWrite(writeEnd.Get(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
  writeEnd.Close();
  std::string got(4000, '\0');
  EXPECT_EQ(OLIBCRead(readEnd.Get(), got.data(), got.size()), static_cast<ssize_t>(data.size()));
  EXPECT_EQ(got.substr(0, data.size()), data);
  EXPECT_EQ(OLIBCRead(-1, got.data(), 1), -1);
}

// A program path of the appliance is looked up where this system keeps that program: the stock btrfs and mkfs.exfat
// are installed where the tests run. Removed from there (in the sandbox's overlay, and put back when the scripted
// tool goes), the program is missing even while something is at the appliance's own path.
TEST(FileExist, LooksUpAnAppliancesProgramWhereThisSystemKeepsIt) {
  const std::pair<const char*, const char*> rows[] = {{"/sbin/btrfs", "/bin/btrfs"},
                                                      {"/usr/local/bin/mkfs.exfat", "/sbin/mkfs.exfat"}};
  for (const auto& [appliance, stock] : rows) {
    SCOPED_TRACE(appliance);
    ASSERT_TRUE(orva::Exists(stock)) << "the stock program should be installed";
    ASSERT_FALSE(orva::Exists(appliance, false)) << "the appliance's path should be free here";
    EXPECT_EQ(OLIBCFileExist(appliance), 1);
    {
      const auto removed = orva::test::ScriptTool(stock, "exit 0");
      ASSERT_EQ(unlink(stock), 0);
      const auto placed = orva::test::ScriptTool(appliance, "exit 0");
      EXPECT_EQ(OLIBCFileExist(appliance), 0);
    }
    EXPECT_EQ(OLIBCFileExist(appliance), 1);
  }
}

}  // namespace
