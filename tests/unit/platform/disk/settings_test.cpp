// What the sandbox, which shows no disk at all, lets the disk service show: the override file, and the answers about
// disks that are not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>

#include "base/file.h"
#include "disk/sysfs.h"

namespace {

constexpr const char* kSettings = "/etc/orva/disk_port.conf";

class DiskSettings : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("/etc/orva");
    OLIBCErrSetEx(0, nullptr, 0);
  }
  void TearDown() override { std::filesystem::remove(kSettings); }
};

TEST_F(DiskSettings, PortsBySerialOrNameAndOnlyKnownWords) {
  ASSERT_TRUE(orva::ReplaceFile(kSettings,
                                "DISK3=\"esata\"\n"
                                "sdb = internal\n"
                                "WD-1=eunit\n"
                                "sdc=fast\n"
                                "S2=\"\"\n"));
  const std::map<std::string, int> expected = {
      {"DISK3", ORVA_DISK_PORT_ESATA}, {"sdb", ORVA_DISK_PORT_INTERNAL}, {"WD-1", ORVA_DISK_PORT_EUNIT}};
  EXPECT_EQ(orva::platform::disk::PortSettings(), expected);
}

TEST_F(DiskSettings, NoFileIsNoSettingAndLeavesTheSlotClear) {
  EXPECT_TRUE(orva::platform::disk::PortSettings().empty());
  EXPECT_EQ(OLIBCErrGet(), 0);
}

TEST_F(DiskSettings, NoDiskIsFoundWhereThereIsNone) {
  ORVADiskInfo* list = nullptr;
  EXPECT_EQ(DiskInfoEnum(ORVA_DISK_CONTAINER_ALL_DATA, &list), 0);
  EXPECT_EQ(list, nullptr);

  ORVADiskInfo other{};
  list = &other;
  EXPECT_EQ(DiskInfoEnum(ORVA_DISK_CONTAINER_ALL_DATA, &list), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  ORVADiskId id{};
  unsigned long long sectors = 0;
  int container = 0;
  char serial[32];
  const struct {
    const char* what;
    int answer;
  } kMissing[] = {
      {"DiskPathParse", DiskPathParse("/dev/sda3", &id)},
      {"DiskContainerGet", DiskContainerGet("/dev/sda", &container)},
      {"DiskSizeGet", DiskSizeGet("/dev/md0", &sectors)},
      {"DiskSerialGet", DiskSerialGet("sda", serial, sizeof serial)},
      {"DiskInfoGet", DiskInfoGet("nvme0n1", &other)},
  };
  for (const auto& [what, answer] : kMissing) EXPECT_EQ(answer, -1) << what;
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(DiskIsExist("/dev/sda"), 0);
  EXPECT_EQ(ORVADiskPortCheck("md0"), ORVA_DISK_PORT_NONE);
  EXPECT_EQ(ORVADiskIsSSD("sda"), 0);

  OLIBCSzList* names = nullptr;
  EXPECT_EQ(ORVADiskPortEnum(ORVA_DISK_PORT_INTERNAL, &names), 0);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->count, 0);
  OLIBCSzListFree(names);
}

}  // namespace
