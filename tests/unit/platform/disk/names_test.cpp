// The partition-name helpers of disk.h, which work on names alone.
#include <gtest/gtest.h>

#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>

namespace {

struct Name {
  const char* path;
  const char* disk;  // DiskPartitionNumRemove's answer
  int number;
};
constexpr Name kNames[] = {
    {"sda", "sda", 0},
    {"sda3", "sda", 3},
    {"/dev/sdb12", "/dev/sdb", 12},
    {"sdaa7", "sdaa", 7},
    {"/dev/vda3", "/dev/vda", 3},
    {"xvdb1", "xvdb", 1},
    {"nvme0n1", "nvme0n1", 0},
    {"nvme0n1p3", "nvme0n1", 3},
    {"/dev/nvme10n2p15", "/dev/nvme10n2", 15},
    {"loop0", "loop0", 0},
    {"loop0p3", "loop0", 3},
    {"mmcblk0p1", "mmcblk0", 1},
    {"mmcblk0", "mmcblk0", 0},
    {"md2", "md2", 0},
    {"/dev/md0", "/dev/md0", 0},
    {"md126p2", "md126", 2},
    {"dm-3", "dm-3", 0},
};

TEST(DiskNames, PartitionNumberAndWholeDiskOfBothNameForms) {
  for (const auto& [path, disk, number] : kNames) {
    char buffer[32] = "";
    char name[32] = "";
    EXPECT_EQ(ORVADiskPartitionNumGet(path, name, sizeof name), number) << path;
    const std::string whole = disk;
    EXPECT_EQ(name, whole.substr(whole.find_last_of('/') + 1)) << path;
    ASSERT_EQ(DiskPartitionNumRemove(path, buffer, sizeof buffer), 0) << path;
    EXPECT_STREQ(buffer, disk) << path;
  }
}

TEST(DiskNames, PartitionNamesPutAPBeforeTheNumberAfterADigit) {
  struct Case {
    const char* disk;
    int partition;
    const char* name;
  };
  constexpr Case kCases[] = {
      {"sda", 3, "sda3"},          {"/dev/sdb", 1, "sdb1"}, {"nvme0n1", 3, "nvme0n1p3"},   {"loop0", 3, "loop0p3"},
      {"mmcblk0", 1, "mmcblk0p1"}, {"md3", 2, "md3p2"},     {"/dev/nvme1n1", 0, "nvme1n1"}};
  for (const auto& [disk, partition, name] : kCases) {
    char buffer[32] = "";
    ASSERT_EQ(ORVADiskDevicePartitionNameGet(disk, partition, buffer, sizeof buffer), 0) << disk;
    EXPECT_STREQ(buffer, name);
    ASSERT_EQ(ORVADiskDevicePartitionPathGet(disk, partition, buffer, sizeof buffer), 0) << disk;
    EXPECT_EQ(std::string(buffer), std::string("/dev/") + name);
    // What a helper makes, the other takes apart.
    EXPECT_EQ(ORVADiskPartitionNumGet(buffer, nullptr, 0), partition) << buffer;
  }
}

TEST(DiskNames, RefusesWhatIsNoNameAndWhatDoesNotFit) {
  char buffer[8] = "keep";
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(DiskPartitionNumRemove("/dev/nvme0n1p3", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(ORVADiskDevicePartitionPathGet("sda", 3, buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);

  for (const char* bad : {"", "/dev/", "sda0", "sda99999999999"}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVADiskPartitionNumGet(bad, nullptr, 0), -1) << bad;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << bad;
  }
  EXPECT_EQ(DiskPartitionNumRemove(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(ORVADiskDevicePartitionNameGet("sda", -1, buffer, sizeof buffer), -1);
  EXPECT_EQ(ORVADiskDevicePartitionNameGet("", 1, buffer, sizeof buffer), -1);
}

TEST(DiskNames, DevPrefixSkip) {
  EXPECT_STREQ(ORVADiskDevPrefixSkip("/dev/sda3"), "sda3");
  EXPECT_STREQ(ORVADiskDevPrefixSkip("/dev/mapper/vg1-lv"), "mapper/vg1-lv");
  EXPECT_STREQ(ORVADiskDevPrefixSkip("sda"), "sda");
  EXPECT_STREQ(ORVADiskDevPrefixSkip("/devices/sda"), "/devices/sda");
  EXPECT_EQ(ORVADiskDevPrefixSkip(nullptr), nullptr);
}

}  // namespace
