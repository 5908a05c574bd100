#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// A SATA disk as sysfs shows it, faked in the sandbox's own block listings; a disk without a medium (0 sectors) is
// there but is no storage disk.
class SataDisk {
 public:
  SataDisk(const std::string& name, const std::string& serial, const std::string& sectors) : name_(name) {
    const std::filesystem::path block =
        std::filesystem::path(kDevices) / "pci0000:00/0000:00:04.0/ata1/host0/target0:0:0/0:0:0:0/block" / name;
    std::filesystem::create_directories(block);
    std::ofstream(block / "size") << sectors << "\n";
    std::ofstream(block / "serial") << serial << "\n";
    for (const char* listing : {"/sys/block/", "/sys/class/block/"}) {
      std::filesystem::create_directory_symlink(block, listing + name);
    }
  }
  ~SataDisk() {
    std::error_code ignored;
    for (const char* listing : {"/sys/block/", "/sys/class/block/"}) std::filesystem::remove(listing + name_, ignored);
    std::filesystem::remove_all(kDevices, ignored);
  }

 private:
  static constexpr const char* kDevices = "/tmp/orva-sata-devices";
  std::string name_;
};

void KeepForeignValues(const char* disk) {
  for (const auto& [key, value] :
       {std::pair{"serial", "OLD-9"}, std::pair{"id", "7"}, std::pair{"container", "eunit"}}) {
    ASSERT_EQ(ORVADiskUpdateStrValueCacheFile(disk, key, value), 0);
  }
}

// Another disk may take a pulled disk's name: what is there now is learnt and kept, never the old disk's values.
TEST(DiskKeptValues, ADiskThatIsThereIsLearntInPlaceOfWhatWasKept) {
  KeepForeignValues("sdp");
  {
    const SataDisk disk("sdp", "NEW-1", "2048");
    const std::pair<const char*, const char*> learnt[] = {{"serial", "NEW-1"}, {"id", "1"}, {"container", ""}};
    for (const auto& [key, value] : learnt) {
      char buffer[16] = "x";
      EXPECT_EQ(ORVADiskCacheGet("/dev/sdp1", key, buffer, sizeof buffer), 0) << key;
      EXPECT_STREQ(buffer, value) << key;
    }
  }
  // Pulled again, it is known by what was learnt of it.
  char serial[16] = "x";
  EXPECT_EQ(ORVADiskCacheGet("sdp", "container", serial, sizeof serial), 0);
  EXPECT_STREQ(serial, "");
  EXPECT_EQ(ORVADiskCacheGet("sdp", "serial", serial, sizeof serial), 0);
  EXPECT_STREQ(serial, "NEW-1");
}

// A disk that is there but tells nothing of its own (here one without a medium, which is no storage disk) is
// answered neither by what another disk of that name left nor later, once it is gone.
TEST(DiskKeptValues, ADiskThatIsThereButCannotBeLearntIsNotAnsweredByWhatWasKept) {
  KeepForeignValues("sdo");
  {
    const SataDisk disk("sdo", "NEW-2", "0");
    for (const char* key : {"serial", "id", "container"}) {
      char buffer[16] = "x";
      OLIBCErrSetEx(0, nullptr, 0);
      EXPECT_EQ(ORVADiskCacheGet("sdo", key, buffer, sizeof buffer), -1) << key;
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED) << key;
      EXPECT_STREQ(buffer, "x") << key;
    }
  }
  char buffer[16] = "x";
  EXPECT_EQ(ORVADiskCacheGet("sdo", "serial", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
}

TEST(DiskKeptValues, AKeptValueThatCannotBeReadIsAnError) {
  std::filesystem::create_directories("/run/orvastorage/disks/sdn/serial");
  char buffer[16] = "x";
  EXPECT_EQ(ORVADiskCacheGet("sdn", "serial", buffer, sizeof buffer), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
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
  // A status that cannot be read may be an unhealthy one: never "none".
  std::filesystem::remove("/run/orvastorage/disks/sds/smart_overview_status");
  std::filesystem::create_directories("/run/orvastorage/disks/sds/smart_overview_status/x");
  status = -7;
  EXPECT_EQ(SmartOverviewStatusCacheGet("sds", &status), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(status, ORVA_SMART_OVERVIEW_NONE);
  EXPECT_EQ(SmartOverviewStatusCacheGet("sds", nullptr), -1);
  EXPECT_EQ(SmartOverviewStatusCacheGet(nullptr, &status), -1);
}

// No full-device pass runs over the device, and no disk sits in an expansion unit.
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
