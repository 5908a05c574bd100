// Commands run through the runner are in the system log, with their output and errors; the size of a real disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <orva/storage/support.h>

#include "base/file.h"
#include "support/await.h"

namespace {

// The frame's first disk: 3G, SATA.
constexpr const char* kFirstDisk = "DISK0";
constexpr uint64_t kFirstDiskBytes = 3ULL << 30;
// The unit serial number page: a header of four bytes, then the serial, padded with blanks or NULs.
constexpr std::size_t kSerialPageHeader = 4;

using orva::test::LoggedSoon;

TEST(Runner, ACommandIsInTheSystemLog) {
  const std::string token = "runner-" + std::to_string(getpid());
  EXPECT_EQ(ORVAStgCoreSpaceExecl("/bin/echo", token.c_str(), nullptr), 0);
  EXPECT_TRUE(LoggedSoon("SpaceCommand:command=\"/bin/echo " + token + "\" Error=\"" + token + " \""));
}

TEST(Runner, AFailingToolIsLoggedWithItsErrors) {
  const std::string missing = "/dev/md" + std::to_string(100 + getpid() % 100);
  EXPECT_NE(ORVAStgCoreSpaceExecl("/sbin/mdadm", "-S", missing.c_str(), nullptr), 0);
  EXPECT_TRUE(LoggedSoon("SpaceCommand:command=\"/sbin/mdadm -S " + missing + "\" Error=\"mdadm: "));
}

// The kernel name of the disk with the serial, read from the serial page of each disk's device.
std::string DiskWithSerial(const std::string& serial) {
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) {
    const auto page = orva::ReadFile(entry.path() / "device/vpd_pg80");
    if (!page || page->size() < kSerialPageHeader) continue;
    const std::string_view padded = std::string_view(*page).substr(kSerialPageHeader);
    const std::string_view padding(" \0", 2);
    const auto first = padded.find_first_not_of(padding);
    if (first != std::string_view::npos &&
        padded.substr(first, padded.find_last_not_of(padding) - first + 1) == serial) {
      return entry.path().filename();
    }
  }
  return {};
}

TEST(DeviceSize, IsTheSizeOfARealDisk) {
  const std::string disk = DiskWithSerial(kFirstDisk);
  ASSERT_FALSE(disk.empty()) << "no disk with serial " << kFirstDisk;
  uint64_t bytes = 0;
  EXPECT_EQ(ORVASpaceDevSizeGet(("/dev/" + disk).c_str(), &bytes), 0);
  EXPECT_EQ(bytes, kFirstDiskBytes);
}

}  // namespace
