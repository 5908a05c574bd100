// The running system's facts, with /proc and /sys/class/net replaced in a child of its own where the test needs
// them fixed, and the status dump over a volume mounted in the sandbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/system.h>

#include "base/file.h"
#include "base/owned.h"

namespace {

constexpr int kPassed = 0;
// Far above the case numbers the checks return, and within the 8 bits of an exit status, so a
// failed set-up is not taken for a failed case.
constexpr int kCannotSetUp = 100;

// Runs the check in a child with a mount namespace of its own, in which a tmpfs with the given files stands at the
// folder: its failing case number, kPassed, or kCannotSetUp.
int InChild(const char* folder, std::initializer_list<std::pair<const char*, const char*>> files,
            const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The order matters: first a mount namespace of its own, then all mounts made private, then
    // the tmpfs. With shared mounts the tmpfs would spread to the parent and hide its real /proc
    // or /sys/class/net.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder, "tmpfs", 0, nullptr) != 0) {
      // _exit leaves out the exit handlers and the output buffers copied from the parent, which
      // would otherwise be written twice.
      _exit(kCannotSetUp);
    }
    for (const auto& [name, content] : files) {
      const std::string path = std::string(folder) + "/" + name;
      // A null content stands for a folder instead of a file.
      const bool made = content ? orva::ReplaceFile(path, content) : ::mkdir(path.c_str(), 0755) == 0;
      if (!made) _exit(kCannotSetUp);
    }
    _exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status; it is reported as kCannotSetUp, so a crash
  // cannot pass.
  return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotSetUp;
}

TEST(System, KernelVersionIsAtLeast) {
  struct utsname name{};
  ASSERT_EQ(::uname(&name), 0);
  int major = 0, minor = 0, patch = 0;
  // Two numbers are enough: a release such as "6.8-rc1" has no third one, and patch then stays 0.
  ASSERT_GE(std::sscanf(name.release, "%d.%d.%d", &major, &minor, &patch), 2);
  EXPECT_EQ(ORVAKernelVersionCheck(major, minor, patch), 1);
  EXPECT_EQ(ORVAKernelVersionCheck(major, minor, 0), 1);
  EXPECT_EQ(ORVAKernelVersionCheck(3, 2, 30), 1);
  // The major number decides first. On a 6.8 kernel this asks for 5.58.99, which is older despite
  // its larger minor and patch numbers.
  EXPECT_EQ(ORVAKernelVersionCheck(major - 1, minor + 50, 99), 1);
  EXPECT_EQ(ORVAKernelVersionCheck(major, minor, patch + 1), 0);
  EXPECT_EQ(ORVAKernelVersionCheck(major, minor + 1, 0), 0);
  EXPECT_EQ(ORVAKernelVersionCheck(major + 1, 0, 0), 0);
}

TEST(System, MemoryInKiB) {
  EXPECT_EQ(InChild("/proc", {{"meminfo", "MemTotal:       16318216 kB\nMemFree:          521000 kB\n"}},
                    [] { return OLIBSystemPhysMemSizeGet() == 16318216 ? kPassed : 1; }),
            kPassed);
  // Without a MemTotal line the answer is 0, which serves as the failure value.
  EXPECT_EQ(InChild("/proc", {{"meminfo", "MemFree:          521000 kB\n"}},
                    [] { return OLIBSystemPhysMemSizeGet() == 0 ? kPassed : 1; }),
            kPassed);
  EXPECT_GT(OLIBSystemPhysMemSizeGet(), 0u);
}

TEST(System, MemoryFigures) {
  const auto figures = [] {
    ORVASysMemInfo info{};
    if (ORVASysMemInfoGet(&info) != 0) return 1;
    // MemAvailable stands between MemFree and Buffers, and SwapCached ends in "Cached". Reading by
    // position or by part of a name would give 1200 or 9 in place of 60 or 500.
    return info.total == 8000 && info.free == 700 && info.buffers == 60 && info.cached == 500 ? kPassed : 2;
  };
  EXPECT_EQ(InChild("/proc",
                    {{"meminfo",
                      "MemTotal:           8000 kB\nMemFree:             700 kB\nMemAvailable:       1200 kB\n"
                      "Buffers:              60 kB\nCached:               500 kB\nSwapCached:            9 kB\n"}},
                    figures),
            kPassed);
  const auto refused = [] {
    ORVASysMemInfo info{};
    return ORVASysMemInfoGet(&info) == -1 && OLIBCErrGet() == OLIBC_ERR_READ ? kPassed : 1;
  };
  // Buffers and Cached are missing here: a partial set of figures is refused as a whole, not
  // filled up with zeros.
  EXPECT_EQ(InChild("/proc", {{"meminfo", "MemTotal:           8000 kB\nMemFree:             700 kB\n"}}, refused),
            kPassed);
  // The tmpfs is empty, so there is no meminfo to open, and the error is the same as for an
  // incomplete one.
  EXPECT_EQ(InChild("/proc", {}, refused), kPassed);
  EXPECT_EQ(ORVASysMemInfoGet(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(System, NetworkInterfacesInNameOrder) {
  const auto check = [] {
    OLIBNetInterface interfaces[4] = {};
    if (OLIBNetGetInterfaceInfo(interfaces, 4) != 3) return 1;
    if (std::string(interfaces[0].szName) != "bond0" || std::string(interfaces[1].szName) != "eth0" ||
        std::string(interfaces[2].szName) != "lo") {
      return 2;
    }
    OLIBNetInterface one[1] = {};
    // With room for one, the first by name must come back. The names therefore have to be sorted
    // before the list is cut to the caller's size.
    if (OLIBNetGetInterfaceInfo(one, 1) != 1 || std::string(one[0].szName) != "bond0") return 3;
    if (OLIBNetGetInterfaceInfo(one, 0) != 0) return 4;
    return OLIBNetGetInterfaceInfo(nullptr, 1) == -1 && OLIBCErrGet() == OLIBC_ERR_BAD_PARAMETER ? kPassed : 5;
  };
  // The folders are made in an order that is not that of their names, so bond0 in front comes from
  // sorting.
  EXPECT_EQ(InChild("/sys/class/net", {{"lo", nullptr}, {"eth0", nullptr}, {"bond0", nullptr}}, check), kPassed);
}

TEST(System, TheStatusDumpNamesTheVolumeMountsAndTheirUsers) {
  std::filesystem::create_directories("/volume7");
  // A tmpfs takes any text as its source, so the mount table shows /dev/md7 although no such
  // device is needed.
  ASSERT_EQ(::mount("/dev/md7", "/volume7", "tmpfs", 0, nullptr), 0);
  {
    ASSERT_TRUE(orva::ReplaceFile("/volume7/held", "x"));
    // The open descriptor makes this process a user of the volume. It closes at the end of the
    // block, before the volume is unmounted.
    const orva::Fd held(::open("/volume7/held", O_RDONLY));
    ASSERT_TRUE(held);
    std::filesystem::remove(ORVA_SYS_STATUS_LOG);

    ASSERT_EQ(ORVASysStatusDump(), 0);
    // The second dump must add to the log: a header has to stand at its very start and another one
    // further on.
    ASSERT_EQ(ORVASysStatusDump(), 0);
    const std::string log = orva::ReadFile(ORVA_SYS_STATUS_LOG).value_or("");
    // A user's line holds the process id, the process name, the descriptor and the open path. The
    // name is that of this test program, so renaming the binary breaks the check.
    const std::string user =
        std::to_string(::getpid()) + " system_test " + std::to_string(held.Get()) + " /volume7/held\n";
    EXPECT_EQ(log.find("==== "), 0u) << log;
    EXPECT_NE(log.find("==== ", 1), std::string::npos) << log;
    EXPECT_NE(log.find(" /volume7 rw"), std::string::npos) << log;
    EXPECT_NE(log.find("/dev/md7"), std::string::npos) << log;
    EXPECT_NE(log.find(user), std::string::npos) << log;
    EXPECT_EQ(log.find(" /proc "), std::string::npos) << log;
  }
  ::umount2("/volume7", MNT_DETACH);

  std::filesystem::remove(ORVA_SYS_STATUS_LOG);
  // A folder at the log's path cannot be opened for writing, so the dump has to fail. It is empty,
  // so the plain remove below is enough.
  std::filesystem::create_directories(ORVA_SYS_STATUS_LOG);
  EXPECT_EQ(ORVASysStatusDump(), -1);
  std::filesystem::remove(ORVA_SYS_STATUS_LOG);
}

}  // namespace
