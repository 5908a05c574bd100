#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>

#include "base/file.h"
#include "support/temp_dir.h"

namespace orva::test {
namespace {

constexpr mode_t kPermissionBits = 07777;

mode_t ModeOf(const std::string& path) {
  struct stat status{};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & kPermissionBits : 0;
}

TEST(FileCopy, ReplacesTheDestinationByTheSourceWithItsMode) {
  const TempDir dir("copy");
  const std::string source = dir.PathOf("source"), destination = dir.PathOf("destination");
  ASSERT_TRUE(ReplaceFile(source, "[a]\nb=\"c\"\n", 0640));
  ASSERT_TRUE(ReplaceFile(destination, "a much longer old content that must not survive in part\n", 0600));
  EXPECT_EQ(ORVAFileCopy(source.c_str(), destination.c_str()), 0);
  EXPECT_EQ(ReadFile(destination).value_or(""), "[a]\nb=\"c\"\n");
  EXPECT_EQ(ModeOf(destination), 0640u);
}

TEST(FileCopy, LeavesTheDestinationAloneWhenTheSourceCannotBeRead) {
  const TempDir dir("copy");
  const std::string destination = dir.PathOf("destination");
  ASSERT_TRUE(ReplaceFile(destination, "kept"));
  const struct {
    std::string source;
    int error;
  } cases[] = {{dir.PathOf("missing"), OLIBC_ERR_OPEN}, {dir.Path(), OLIBC_ERR_OPEN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(ORVAFileCopy(c.source.c_str(), destination.c_str()), -1);
    EXPECT_EQ(OLIBCErrGet(), c.error);
    EXPECT_EQ(ReadFile(destination).value_or(""), "kept");
  }
  EXPECT_EQ(ORVAFileCopy(nullptr, destination.c_str()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace orva::test
