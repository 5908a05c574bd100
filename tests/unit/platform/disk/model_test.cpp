// The model of a disk from its sysfs device, in the sandbox's /sys/class/block.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>

#include "base/file.h"

namespace {

namespace fs = std::filesystem;

class DiskModel : public testing::Test {
 protected:
  void SetUp() override {
    // A SATA disk with the blanks its model is padded with, and an NVMe namespace whose device is its controller.
    Make("sdv", "WDC WD40EFRX-68N32N0   \n");
    Make("nvme0n1", "Samsung SSD 970 EVO Plus 1TB\n");
    fs::create_directories("/tmp/blocks/sdw/device");
    fs::create_directory_symlink("/tmp/blocks/sdw", "/sys/class/block/sdw");
    OLIBCErrSetEx(0, nullptr, 0);
  }
  void TearDown() override {
    for (const char* name : {"sdv", "nvme0n1", "sdw"}) fs::remove(std::string("/sys/class/block/") + name);
    fs::remove_all("/tmp/blocks");
  }
  static void Make(const std::string& name, const char* model) {
    fs::create_directories("/tmp/blocks/" + name + "/device");
    ASSERT_TRUE(orva::ReplaceFile("/tmp/blocks/" + name + "/device/model", model));
    fs::create_directory_symlink("/tmp/blocks/" + name, "/sys/class/block/" + name);
  }
};

TEST_F(DiskModel, AsTheDiskReportsItTrimmed) {
  struct Case {
    const char* disk;
    const char* model;
  };
  const Case cases[] = {{"sdv", "WDC WD40EFRX-68N32N0"},
                        {"/dev/sdv", "WDC WD40EFRX-68N32N0"},
                        {"nvme0n1", "Samsung SSD 970 EVO Plus 1TB"}};
  for (const auto& [disk, model] : cases) {
    char buffer[128] = {};
    EXPECT_EQ(ORVALnxDiskGetModel(disk, buffer, sizeof buffer), 0) << disk;
    EXPECT_STREQ(buffer, model);
  }
}

TEST_F(DiskModel, FailuresSayWhy) {
  char buffer[128];
  struct Case {
    const char* disk;
    size_t size;
    int error;
  };
  const Case cases[] = {{"sdz", sizeof buffer, OLIBC_ERR_NOT_FOUND},
                        {"sdw", sizeof buffer, OLIBC_ERR_NOT_FOUND},  // no model file
                        {"sdv", 8, OLIBC_ERR_NO_SPACE_LEFT},
                        {"", sizeof buffer, OLIBC_ERR_BAD_PARAMETER},
                        {nullptr, sizeof buffer, OLIBC_ERR_BAD_PARAMETER}};
  for (const auto& [disk, size, error] : cases) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVALnxDiskGetModel(disk, buffer, size), -1) << (disk ? disk : "NULL");
    EXPECT_EQ(OLIBCErrGet(), error) << (disk ? disk : "NULL");
  }
}

}  // namespace
