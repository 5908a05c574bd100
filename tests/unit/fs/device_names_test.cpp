// Names of devices: the short name of progress files, and the refusals of the kernel-name lookup. The sandbox has no
// block device node, so the name found behind a real one is for the guest.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/volume.h>
#include <orva/storage/fs.h>

#include "unit/util/test_helpers.h"

namespace {
// The device of each volume, in place of the volume table's.
std::map<std::string, std::string> gDevices;
}  // namespace

int ORVAVolPathToDevPath(const char* volumePath, char* buffer, size_t size) {
  const auto found = gDevices.find(volumePath);
  if (found == gDevices.end()) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_FOUND, __FILE__, __LINE__);
    return -1;
  }
  if (found->second.size() >= size) return -1;
  std::strcpy(buffer, found->second.c_str());
  return 0;
}

namespace orva::test {
namespace {

TEST(ShortDeviceName, DevicesLoseDevAndOthersKeepTheirLastPiece) {
  const struct {
    const char* device;
    std::size_t size;
    int answer;
    const char* name;
  } cases[] = {
      {"/dev/md2", 32, 0, "md2"},
      {"/dev/vg1/volume_1", 32, 0, "vg1.volume_1"},
      {"/dev/mapper/cachedev_0", 32, 0, "mapper.cachedev_0"},
      {"/volume1/file", 32, 0, "file"},
      {"md3", 32, 0, "md3"},
      {"/dev/vg1/volume_1", 13, 0, "vg1.volume_1"},
      {"/dev/vg1/volume_1", 12, -1, "untouched"},
      {"/dev/md2", 0, -1, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    char name[32] = "untouched";
    EXPECT_EQ(FSShortDevName(c.device, name, c.size), c.answer);
    EXPECT_STREQ(name, c.name);
  }
  char name[32];
  EXPECT_EQ(FSShortDevName(nullptr, name, sizeof name), -1);
  EXPECT_EQ(FSShortDevName("/dev/md2", nullptr, 32), -1);
}

TEST(DiskName, RefusesWhatIsNoBlockDevice) {
  gDevices = {{"/volume1", "/dev/null"}, {"/volume2", "/dev/no-such-device"}};
  ClearSyslog();
  char name[32] = "untouched";
  EXPECT_EQ(ORVAFSGetDiskNameByDevice("/volume1", name, sizeof name), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(LinesWith("bad parameters, not a block device.").size(), 1u);
  EXPECT_EQ(ORVAFSGetDiskNameByDevice("/volume2", name, sizeof name), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(ORVAFSGetDiskNameByDevice("/volume3", name, sizeof name), -1);
  EXPECT_EQ(ORVAFSGetDiskNameByDevice(nullptr, name, sizeof name), -1);
  EXPECT_EQ(LinesWith("bad parameters[0x0D00").size(), 1u);
  EXPECT_STREQ(name, "untouched");
}

}  // namespace
}  // namespace orva::test
