#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>

#include "base/owned.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// A USB disk as sysfs shows it: the block folder deep below the USB device that holds the ids.
class UsbDisk {
 public:
  UsbDisk(const std::string& name, const std::string& vendor, const std::string& product) : name_(name) {
    const fs::path device = fs::path(kDevices) / "usb1/1-1";
    const fs::path block = device / "1-1:1.0/host6/target6:0:0/6:0:0:0/block" / name;
    fs::create_directories(block / (name + "1"));
    std::ofstream(device / "idVendor") << vendor << "\n";
    std::ofstream(device / "idProduct") << product << "\n";
    std::ofstream(block / (name + "1") / "partition") << "1\n";
    fs::create_directory_symlink(block, "/sys/class/block/" + name);
    fs::create_directory_symlink(block / (name + "1"), "/sys/class/block/" + name + "1");
  }
  ~UsbDisk() {
    std::error_code ignored;
    fs::remove("/sys/class/block/" + name_, ignored);
    fs::remove("/sys/class/block/" + name_ + "1", ignored);
    fs::remove_all(kDevices, ignored);
  }

 private:
  static constexpr const char* kDevices = "/tmp/orva-usb-devices";
  std::string name_;
};

TEST(UsbIds, AreReadFromTheUsbDeviceAboveTheDisk) {
  const UsbDisk disk("sdu", "05ac", "1300");
  for (const char* path : {"sdu", "/dev/sdu", "sdu1"}) {
    ORVAUSBDevInfo info{};
    ASSERT_EQ(ORVAUSBDevGetInfo(path, &info), 0) << path;
    EXPECT_EQ(info.vendorId, 0x05ACu);
    EXPECT_EQ(info.productId, 0x1300u);
  }
}

TEST(UsbIds, AreNoneForOtherDisks) {
  fs::create_directories("/tmp/orva-sata/block/sdv");
  fs::create_directory_symlink("/tmp/orva-sata/block/sdv", "/sys/class/block/sdv");
  ORVAUSBDevInfo info{};
  EXPECT_EQ(ORVAUSBDevGetInfo("sdv", &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ORVAUSBDevGetInfo("sdw", &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(ORVAUSBDevGetInfo(nullptr, &info), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  fs::remove("/sys/class/block/sdv");
  fs::remove_all("/tmp/orva-sata");
}

TEST(BlockExist, AsksTheKernelsList) {
  const UsbDisk disk("sdu", "05ac", "1201");
  EXPECT_EQ(ORVADiskBlockExist("/dev/sdu"), 1);
  EXPECT_EQ(ORVADiskBlockExist("sdu1"), 1);
  EXPECT_EQ(ORVADiskBlockExist("/dev/sdu2"), 0);
  EXPECT_EQ(ORVADiskBlockExist(nullptr), 0);
}

TEST(InstallationDisks, AreNoneWithoutInternalDisks) {
  OLIBCSzList* raw = nullptr;
  EXPECT_EQ(ORVADiskSystemInstallationDeviceEnum(&raw), 0);
  OLIBCSzListFree(raw);
  EXPECT_EQ(ORVADiskSystemInstallationDeviceEnum(nullptr), -1);
}

TEST(FirstSector, IsReadWhole) {
  const std::string path = "/tmp/orva-sector";
  {
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < 600; ++i) file.put(static_cast<char>(i));
  }
  unsigned char sector[ORVA_SECTOR_BYTES] = {};
  ASSERT_EQ(ORVAReadOneSectorFromDev(path.c_str(), sector, sizeof(sector)), 0);
  EXPECT_EQ(sector[1], 1);
  EXPECT_EQ(sector[511], 511 % 256);
  fs::resize_file(path, 100);
  EXPECT_EQ(ORVAReadOneSectorFromDev(path.c_str(), sector, sizeof(sector)), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(ORVAReadOneSectorFromDev("/tmp/orva-none", sector, sizeof(sector)), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(ORVAReadOneSectorFromDev(path.c_str(), sector, 100), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  fs::remove(path);
}

}  // namespace
}  // namespace orva::test
