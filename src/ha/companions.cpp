// What belongs beside the bridge on a unit of a high-availability pair: the package's resync-rate helper, the largest
// space the pair may hold, the partitions whose disks the package recorded, and the migration code's log.
#include <stdarg.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>
#include <orva/platform/ha.h>
#include <orva/platform/model.h>
#include <orva/platform/process.h>
#include <orva/storage/ha.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "ha/partition_filter.h"

namespace orva::ha {

namespace {

constexpr const char* kEssentialHelper = "/var/packages/DuoStandby/target/etc/tqaessential.sh";
constexpr const char* kAdjustCMinRate = "adjust-drbd-c-min-rate";

constexpr const char* kSystemSettings = ORVA_UNIT_SETTINGS_FILE;
constexpr const char* kMaxSpaceSizeKey = "max_ha_spacesize_gb";
constexpr size_t kSettingRoom = 1024;
constexpr int kDecimal = 10;
constexpr int kGiBShift = 30;
// Without a setting a pair holds spaces of up to 400 TiB.
constexpr uint64_t kDefaultSpaceSizeLimit = uint64_t{102400} << 32;
constexpr uint64_t kNoSpace = 0;
constexpr int kActive = 1;

// The package's record of the disks of the pair: [DiskSerial] maps a slot "<unit>-<slot>" to its disk's serial.
constexpr const char* kDiskInfo = "/var/lib/ha//disk_info";
constexpr const char* kDiskSerialSection = "DiskSerial";
constexpr int kDiskInfoBuckets = 1024;
constexpr size_t kDiskPathRoom = 128;
constexpr size_t kSerialRoom = 256;

// The facts of partitions and disks, from the platform's disk service.
class PlatformDiskFacts final : public DiskFacts {
 public:
  std::optional<std::string> DiskOf(const std::string& partition) override {
    char disk[kDiskPathRoom];
    if (DiskPartitionNumRemove(partition.c_str(), disk, sizeof disk) < 0) return std::nullopt;
    return disk;
  }

  std::optional<std::string> SlotOf(const std::string& partition) override {
    ORVADiskId id{};
    if (DiskPathParse(partition.c_str(), &id) < 0) {
      LOG(LOG_ERR, "Failed to get disk info.\n");
      return std::nullopt;
    }
    unsigned int unit = 0;
    unsigned int slot = 0;
    if (DiskGetLocation(&id, partition.c_str(), &unit, &slot) < 0) {
      LOG(LOG_ERR, "Failed to get the disk location");
      return std::nullopt;
    }
    return Format("%u-%u", unit, slot);
  }

  std::optional<std::string> SerialOf(const std::string& disk) override {
    char serial[kSerialRoom];
    if (DiskSerialGet(disk.c_str(), serial, sizeof serial) < 0) return std::nullopt;
    return serial;
  }
};

}  // namespace

}  // namespace orva::ha

using namespace orva;
using namespace orva::ha;

int ORVAHADrbdAdjustCMinRate(void) { return OLIBCExec(kEssentialHelper, kAdjustCMinRate, nullptr, nullptr, nullptr); }

uint64_t ORVAHASpaceSizeLimit(void) {
  if (ORVAHAIsActive() != kActive && ORVAHAIsRunning()) return kNoSpace;
  char value[kSettingRoom] = "";
  if (OLIBCFileGetKeyValue(kSystemSettings, kMaxSpaceSizeKey, value, sizeof value, 0) < 1 || !value[0]) {
    return kDefaultSpaceSizeLimit;
  }
  return static_cast<uint64_t>(strtoll(value, nullptr, kDecimal)) << kGiBShift;
}

int ORVAHAFilterPartition(OLIBCSzList* pslPartitions) try {
  if (!pslPartitions) return FAIL("%s", strerror(EINVAL));
  if (!ORVAHAIsRunning()) return 0;
  if (!OLIBCFileExist(kDiskInfo)) return FAIL("disk info file not exist.");

  Owned<OLIBCSzHash> recorded(OLIBCSzHashAlloc(kDiskInfoBuckets));
  if (!recorded) return FAIL("Failed to alloc.");
  OLIBCSzHash* section = recorded.get();
  if (OLIBCFileGetSection(kDiskInfo, kDiskSerialSection, &section) < 1) {
    return FAIL("Failed to get %s.", kDiskSerialSection);
  }
  PlatformDiskFacts facts;
  return FilterPartitions(*pslPartitions, *recorded, facts);
}
CATCH_NO_MEMORY(-1)

void __mgrtlog(int priority, const char* format, ...) {
  openlog(nullptr, LOG_PID | LOG_CONS, LOG_USER);
  va_list values;
  va_start(values, format);
  vsyslog(priority, format, values);
  va_end(values);
}
