#include <gtest/gtest.h>

#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>

#include "base/file.h"

namespace orva::test {
namespace {

TEST(DiskValues, StoresAndReadsAValueOfADisk) {
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("/dev/sdq", "low_perf_in_raid", "past"), 0);
  EXPECT_EQ(ReadFile("/run/orvastorage/disks/sdq/low_perf_in_raid").value_or(""), "past");
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdq", "low_perf_in_raid", ""), 0);
  char value[8] = "x";
  EXPECT_EQ(ORVADiskGetStrValueCacheFile("/dev/sdq", "low_perf_in_raid", value, sizeof value), 0);
  EXPECT_STREQ(value, "");
}

TEST(DiskValues, RefusesWhatCannotBeReadOrNamed) {
  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdq", "long", "123456789"), 0);
  char value[8] = "kept";
  const struct {
    const char* disk;
    const char* key;
    int error;
  } cases[] = {
      {"sdq", "none", OLIBC_ERR_OPEN},          {"sdq", "long", OLIBC_ERR_NO_SPACE_LEFT},
      {"../etc", "x", OLIBC_ERR_BAD_PARAMETER}, {"sdq", "../sdr", OLIBC_ERR_BAD_PARAMETER},
      {"/dev/", "x", OLIBC_ERR_BAD_PARAMETER},  {nullptr, "x", OLIBC_ERR_BAD_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.disk ? c.disk : "(null)") + " " + c.key);
    EXPECT_EQ(ORVADiskGetStrValueCacheFile(c.disk, c.key, value, sizeof value), -1);
    EXPECT_EQ(OLIBCErrGet(), c.error);
    EXPECT_STREQ(value, "kept");
  }
  EXPECT_EQ(ORVADiskUpdateStrValueCacheFile("sdq", "..", "x"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// No stock source keeps a record of slow members: the list is empty.
TEST(DiskPerformanceRecord, IsEmpty) {
  ORVADiskPerformanceRecord stale{};
  ORVADiskPerformanceRecord* list = &stale;
  EXPECT_EQ(ORVADiskPerformanceRecordGet(&list), 0);
  EXPECT_EQ(list, nullptr);
  ORVADiskPerformanceRecordFree(list);
  EXPECT_EQ(ORVADiskPerformanceRecordGet(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace orva::test
