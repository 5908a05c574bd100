// The full-device pass over regular files that stand for devices, run as the core runs it ("/bin/orvadd"), and what
// the disk service learns of it while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "base/owned.h"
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

// A FIFO is neither a device nor a file: refused before it is opened, where opening it would wait for a writer.
TEST_F(FullDevicePass, RefusesAFifoWithoutOpeningIt) {
  const std::string fifo = std::string(kFolder) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(kPassFiles);
  for (const char* mode : {"-r", "-w"}) {
    SCOPED_TRACE(mode);
    const pid_t runner = Spawn([&] { return OLIBCExec(kPass, mode, fifo.c_str(), nullptr, nullptr); });
    int status = 0;
    const bool ended = Await([&] { return waitpid(runner, &status, WNOHANG) == runner; });
    if (!ended) {
      // Lets the pass's open go on, so that it ends.
      const Fd release(open(fifo.c_str(), O_RDWR | O_CLOEXEC));
      status = Reap(runner);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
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

// A pid file locked by a holder that cannot be named (an open-file lock here; a program of another pid namespace shows
// the same): its pid, 0 or -1, would signal a whole group of processes, and no pass is stopped or waited for.
TEST_F(FullDevicePass, StopsNothingWhenTheHolderOfAPassIsUnknown) {
  std::filesystem::create_directories(kPassFiles);
  const std::string pidPath = std::string(kPassFiles) + "/md2.pid";
  std::ofstream(pidPath) << "1\n";
  const Fd pidFile(open(pidPath.c_str(), O_RDWR | O_CLOEXEC));
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(pidFile.Get(), F_OFD_SETLK, &lock), 0);
  // The stopper runs alone in a pid namespace and a session of its own, so that a wrong signal reaches no other
  // process; a wait for that lock would never end, and the alarm ends it (handled: the first process of a namespace
  // ignores the signals it does not handle).
  const pid_t stopper = Spawn([] {
    if (unshare(CLONE_NEWPID) != 0) return 4;
    const pid_t alone = Spawn([] {
      setsid();
      signal(SIGALRM, [](int) { _exit(6); });
      alarm(10);
      if (DiskDDKill("/dev/md2") != -1) return 2;
      return OLIBCErrGet() == OLIBC_ERR_NOT_ALLOWED ? 0 : 3;
    });
    const int status = Reap(alone);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 5;
  });
  EXPECT_EQ(Reap(stopper), 0);
  std::filesystem::remove_all(kPassFiles);
}

// A running pass whose progress file holds no progress line: told as a bad state file, not as a pass at 0 of 0.
TEST_F(FullDevicePass, ABadProgressFileIsAFailure) {
  std::filesystem::create_directories(kPassFiles);
  const std::string pidPath = std::string(kPassFiles) + "/md2.pid";
  std::ofstream(pidPath) << getpid() << "\n";
  const pid_t holder = Spawn([&] {
    const Fd fd(open(pidPath.c_str(), O_RDWR | O_CLOEXEC));
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd.Get(), F_SETLK, &lock) != 0) return 1;
    pause();
    return 0;
  });
  unsigned long long done = 0, total = 0;
  ASSERT_TRUE(Await([&] { return DiskDDStatusGet("/dev/md2", &done, &total) == 1; }));
  for (const char* text : {"12\n", "30 20\n", "a b\n", ""}) {
    SCOPED_TRACE(text);
    std::ofstream(std::string(kPassFiles) + "/md2.progress") << text;
    EXPECT_EQ(DiskDDStatusGet("/dev/md2", &done, &total), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STATE_FILE);
  }
  kill(holder, SIGKILL);
  Reap(holder);
  std::filesystem::remove_all(kPassFiles);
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
  // Only root may open them: a lock held on the pid file by anyone else would refuse every later pass.
  for (const auto& entry : Left()) {
    SCOPED_TRACE(entry);
    struct stat status{};
    ASSERT_EQ(stat((std::string(kPassFiles) + "/" + entry).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
  }
  EXPECT_EQ(Left().size(), 2U);
  EXPECT_EQ(OLIBCExec(kPass, "-r", device.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(DiskDDStatusGet(device.c_str(), &done, &total), 1);

  EXPECT_EQ(DiskDDKill(device.c_str()), 0);
  EXPECT_EQ(DiskDDStatusGet(device.c_str(), &done, &total), 0);
  EXPECT_EQ(total, 0U);
  EXPECT_TRUE(Left().empty());
  const int status = Reap(runner);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// A write pass stopped part way fails: the device is not zeroed, and the core must not take it to be.
TEST_F(FullDevicePass, AWritePassStoppedPartWayFails) {
  const std::string device = std::string(kFolder) + "/large";
  {
    std::ofstream{device};
  }
  std::filesystem::resize_file(device, uint64_t{1} << 40);
  const pid_t runner = Spawn([&] { return OLIBCExec(kPass, "-w", device.c_str(), nullptr, nullptr); });
  unsigned long long done = 0, total = 0;
  // Stopped as soon as it has started, so that little of the file is written.
  ASSERT_TRUE(Await([&] { return DiskDDStatusGet(device.c_str(), &done, &total) == 1 && total > 0; }));
  EXPECT_EQ(DiskDDKill(device.c_str()), 0);
  EXPECT_EQ(DiskDDStatusGet(device.c_str(), &done, &total), 0);
  EXPECT_TRUE(Left().empty());
  const int status = Reap(runner);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace orva::test
