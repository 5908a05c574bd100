// Destroying a device's file system in the sandbox, on a regular file as the device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <orva/storage/fs.h>

#include "base/file.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

TEST(FileSystemWipe, ZeroesTheFirstMebibyte) {
  ClearSyslog();
  constexpr std::size_t kMiB = 1 << 20;
  const std::string device = "/tmp/fs-device";
  ASSERT_TRUE(ReplaceFile(device, std::string(2 * kMiB, '\xAB')));
  EXPECT_EQ(ORVAFSDelete(device.c_str()), 0);
  // dd cuts a regular file behind what it wrote; a device keeps its size.
  EXPECT_EQ(ReadFile(device), std::string(kMiB, '\0'));
  EXPECT_EQ(ORVAFSDelete("/tmp/no-such-device"), 0);
  EXPECT_EQ(LinesWith("[Info] /tmp/no-such-device is not exist, skip delete fs.").size(), 1u);
  EXPECT_EQ(ORVAFSDelete(nullptr), -1);
  fs::remove(device);
}

TEST(FileSystemWipe, AFailedDdIsReported) {
  ClearSyslog();
  const std::string device = "/tmp/fs-device";
  ASSERT_TRUE(ReplaceFile(device, "old"));
  {
    const auto dd = ScriptTool("/bin/dd", "exit 3");
    EXPECT_EQ(ORVAFSDelete(device.c_str()), -1);
  }
  EXPECT_EQ(LinesWith("Failed to '/bin/dd if=/dev/zero /tmp/fs-device bs=1M count=1', err=3").size(), 1u);
  EXPECT_EQ(ReadFile(device), "old");
  fs::remove(device);
}

}  // namespace
}  // namespace orva::test
