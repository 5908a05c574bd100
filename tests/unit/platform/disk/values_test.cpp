#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// The sandbox has no disks: every value below is one kept while a disk was there, read after it has gone.
TEST(DiskKeptValues, AGoneDiskIsKnownByWhatWasKept) {
  for (const auto& [key, value] : {std::pair{"serial", "WD-1234"}, std::pair{"id", "3"}, std::pair{"container", ""}}) {
    ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdq", key, value), 0);
  }
  const struct {
    const char* disk;
    const char* key;
    const char* value;
  } found[] = {
      {"sdq", "serial", "WD-1234"}, {"/dev/sdq", "id", "3"}, {"/dev/sdq3", "id", "3"}, {"sdq5", "container", ""}};
  for (const auto& c : found) {
    char buffer[16] = "x";
    EXPECT_EQ(ORVADiskCacheGet(c.disk, c.key, buffer, sizeof buffer), 0) << c.disk << " " << c.key;
    EXPECT_STREQ(buffer, c.value);
  }

  ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sdq", "low_perf_in_raid", "past"), 0);
  char small[4] = "x";
  const struct {
    const char* disk;
    const char* key;
    int error;
  } refused[] = {
      {"sdr", "serial", OLIBC_ERR_OPEN},                     // nothing kept
      {"sdq", "serial", OLIBC_ERR_NO_SPACE_LEFT},            // too long for the buffer
      {"sdq", "low_perf_in_raid", OLIBC_ERR_BAD_PARAMETER},  // not a value of this kind
      {"sdq", nullptr, OLIBC_ERR_BAD_PARAMETER},
      {nullptr, "id", OLIBC_ERR_BAD_PARAMETER},
      {"../etc", "id", OLIBC_ERR_BAD_PARAMETER},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.disk ? c.disk : "(null)") + " " + (c.key ? c.key : "(null)"));
    EXPECT_EQ(ORVADiskCacheGet(c.disk, c.key, small, sizeof small), -1);
    EXPECT_EQ(OLIBCErrGet(), c.error);
  }
}

TEST(DiskKeptValues, SmartOverviewStatusIsNoneUntilOneIsKept) {
  int status = -7;
  EXPECT_EQ(SmartOverviewStatusCacheGet("/dev/sds", &status), 0);
  EXPECT_EQ(status, ORVA_SMART_OVERVIEW_NONE);
  const struct {
    const char* kept;
    int answer;
    int status;
  } cases[] = {
      {"1", 1, ORVA_SMART_OVERVIEW_NORMAL},  {"3\n", 1, ORVA_SMART_OVERVIEW_ABNORMAL},
      {"4", 1, ORVA_SMART_OVERVIEW_FAILING}, {"0", -1, ORVA_SMART_OVERVIEW_NONE},
      {"5", -1, ORVA_SMART_OVERVIEW_NONE},   {"bad", -1, ORVA_SMART_OVERVIEW_NONE},
      {"", -1, ORVA_SMART_OVERVIEW_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    ASSERT_EQ(ORVADiskUpdateStrValueCacheFile("sds", "smart_overview_status", c.kept), 0);
    status = -7;
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(SmartOverviewStatusCacheGet("sds2", &status), c.answer);
    EXPECT_EQ(status, c.status);
    if (c.answer < 0) {
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STATE_FILE);
    }
  }
  EXPECT_EQ(SmartOverviewStatusCacheGet("sds", nullptr), -1);
  EXPECT_EQ(SmartOverviewStatusCacheGet(nullptr, &status), -1);
}

// No full-device pass can run here, and no disk sits in an expansion unit.
TEST(DiskAbsentServices, AnswerNoneOrNotSupported) {
  unsigned long long done = 5, total = 9;
  EXPECT_EQ(DiskDDStatusGet("/dev/md2", &done, &total), 0);
  EXPECT_EQ(done, 0U);
  EXPECT_EQ(total, 0U);
  EXPECT_EQ(DiskDDStatusGet("/dev/md2", nullptr, &total), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  char name[32] = "kept";
  EXPECT_EQ(ORVAEBoxUnitUniqueGetByDevPath("/dev/sda", name, sizeof name), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
  EXPECT_STREQ(name, "kept");

  char path[64] = "kept";
  EXPECT_EQ(ORVADiskFirstDataDevicePathGet(path, sizeof path), -1);  // the sandbox has no disk
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_STREQ(path, "kept");
  EXPECT_EQ(ORVADiskFirstDataDevicePathGet(nullptr, 0), -1);
}

}  // namespace
}  // namespace orva::test
