// The full-device pass over regular files that stand for devices, run as the core runs it ("/bin/orvadd"), and what
// the disk service learns of it while it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "support/await.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr const char* kPass = "/bin/orvadd";
constexpr const char* kPassFiles = "/run/orvadd";
// A little over two transfers, and no whole number of pages.
constexpr size_t kDeviceBytes = (size_t{9} << 20) + 1536;

class FullDevicePass : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(ORVA_LIBEXECDIR);
    std::filesystem::copy_file(ORVADD_BUILD, ORVA_LIBEXECDIR "/orvadd",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(kFolder);
  }
  void TearDown() override { std::filesystem::remove_all(kFolder); }

  // A device of random bytes; its content.
  static std::string Device(const std::string& path, size_t bytes) {
    std::mt19937 random(7);
    std::string content(bytes, '\0');
    for (char& byte : content) byte = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << content;
    return content;
  }

  // Whatever the passes left in /run/orvadd.
  static std::vector<std::string> Left() { return EntriesOf(kPassFiles); }

  static constexpr const char* kFolder = "/tmp/pass";
};

TEST_F(FullDevicePass, ReadsADeviceThroughAndLeavesItAsItWas) {
  const std::string device = std::string(kFolder) + "/disk";
  const std::string content = Device(device, kDeviceBytes);
  EXPECT_EQ(OLIBCExec(kPass, "-r", device.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(ReadFile(device), content);
  EXPECT_TRUE(Left().empty());
}

TEST_F(FullDevicePass, ZeroesAllOfADevice) {
  const std::string device = std::string(kFolder) + "/disk";
  Device(device, kDeviceBytes);
  EXPECT_EQ(OLIBCExec(kPass, "-w", device.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(ReadFile(device), std::string(kDeviceBytes, '\0'));
  EXPECT_TRUE(Left().empty());
}

TEST_F(FullDevicePass, FailsWhatItCannotDo) {
  const std::string device = std::string(kFolder) + "/disk";
  const std::string content = Device(device, kDeviceBytes);
  const struct {
    const char* mode;
    std::string device;
  } cases[] = {
      {"-r", std::string(kFolder) + "/none"},  // no such device
      {"-w", kFolder},                         // a directory
      {"-r", "/dev/null"},                     // neither a block device nor a file
      {"-z", device},                          // no such pass
      {"-w", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.device);
    EXPECT_EQ(OLIBCExec(kPass, c.mode, c.device.c_str(), nullptr, nullptr), 1);
  }
  EXPECT_EQ(OLIBCExec(kPass, "-w", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(OLIBCExec(kPass, "-w", device.c_str(), "-r", nullptr), 1);
  EXPECT_EQ(ReadFile(device), content);
  EXPECT_TRUE(Left().empty());
}

TEST_F(FullDevicePass, NoPassIsKnownOverADeviceThatNoneRuns) {
  unsigned long long done = 5, total = 9;
  EXPECT_EQ(DiskDDStatusGet("/dev/md2", &done, &total), 0);
  EXPECT_EQ(done, 0U);
  EXPECT_EQ(total, 0U);
  EXPECT_EQ(DiskDDKill("/dev/md2"), 0);

  // The files of a pass that died without its clean-up: its pid is another process's now, which is left alone.
  const pid_t other = Spawn([] {
    pause();
    return 0;
  });
  std::filesystem::create_directories(kPassFiles);
  std::ofstream(std::string(kPassFiles) + "/md2.pid") << other << "\n";
  std::ofstream(std::string(kPassFiles) + "/md2.progress") << "10 20\n";
  EXPECT_EQ(DiskDDStatusGet("/dev/md2", &done, &total), 0);
  EXPECT_EQ(total, 0U);
  EXPECT_EQ(DiskDDKill("/dev/md2"), 0);
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);  // still alive
  kill(other, SIGKILL);
  Reap(other);
  std::filesystem::remove_all(kPassFiles);

  EXPECT_EQ(DiskDDStatusGet(nullptr, &done, &total), -1);
  EXPECT_EQ(DiskDDStatusGet("/dev/md2", nullptr, &total), -1);
  EXPECT_EQ(DiskDDKill(nullptr), -1);
}

// A pass over a large sparse device runs long enough to be watched, refuses a second pass over it, and is stopped.
TEST_F(FullDevicePass, TellsItsProgressWhileItRunsAndStopsWhenKilled) {
  constexpr uint64_t kLarge = uint64_t{1} << 40;
  const std::string device = std::string(kFolder) + "/large";
  {
    std::ofstream{device};
  }
  std::filesystem::resize_file(device, kLarge);
  const pid_t runner = Spawn([&] { return OLIBCExec(kPass, "-r", device.c_str(), nullptr, nullptr); });

  unsigned long long done = 0, total = 0;
  ASSERT_TRUE(Await([&] { return DiskDDStatusGet(device.c_str(), &done, &total) == 1 && total > 0; }));
  EXPECT_EQ(total, kLarge / 512);
  // Named another way, it is the same device.
  const std::string sameDevice = std::string(kFolder) + "/./large";
  EXPECT_TRUE(Await([&] { return DiskDDStatusGet(sameDevice.c_str(), &done, &total) == 1 && done > 0; }));
  EXPECT_LT(done, total);
  EXPECT_EQ(OLIBCExec(kPass, "-r", device.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(DiskDDStatusGet(device.c_str(), &done, &total), 1);

  EXPECT_EQ(DiskDDKill(device.c_str()), 0);
  EXPECT_EQ(DiskDDStatusGet(device.c_str(), &done, &total), 0);
  EXPECT_EQ(total, 0U);
  EXPECT_TRUE(Left().empty());
  const int status = Reap(runner);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace orva::test
