// The free-space tree of a btrfs file system as the kernel shows it in the file system's sysfs folder
// "/sys/fs/btrfs/<uuid>/": the feature value, the progress of a build, and the request that stops one.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/ha.h>
#include <orva/storage/btrfs_free_space.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

// Each of these patterns takes the file system's UUID as its one %s. The folder itself exists
// while btrfs has the file system mounted, which lets the feature getter tell a tree that is off
// from a UUID that names nothing mounted.
constexpr const char* kFolder = "/sys/fs/btrfs/%s";
constexpr const char* kFeatureFile = "/sys/fs/btrfs/%s/features/free_space_tree";
// "0" first: no build runs; anything else: a build runs. Only the appliance's kernel has the files of the build.
constexpr const char* kCreatingFile = "/sys/fs/btrfs/%s/free_space_tree/free_space_tree_creating";
constexpr const char* kProcessedFile = "/sys/fs/btrfs/%s/free_space_tree/processed_block_group_cnt";
constexpr const char* kTotalFile = "/sys/fs/btrfs/%s/block_group_cnt";
constexpr const char* kAbortFile = "/sys/fs/btrfs/%s/free_space_tree/abort_free_space_tree";

constexpr int kFeatureOn = 1;
constexpr int kFeatureOff = 0;
constexpr char kNotCreating = '0';
constexpr char kCreating = '1';
// A first line of at most 1023 characters and its terminating zero.
constexpr std::size_t kLineRoom = 1024;
constexpr std::size_t kUuidRoom = 1024;

// Any answer other than 1 counts as not running. The three UUID functions ask this themselves, so
// the device functions that call them need no check of their own.
bool HaRuns() { return ORVAHAIsRunning() == 1; }

// An empty UUID names no file system: its folder would be the one above all of them.
bool NoUuid(const char* uuid) { return !uuid || !*uuid; }

// The first line of a kernel file; nothing, logged and in the error slot, when it cannot be read.
std::optional<std::string> FirstLine(const std::string& file) {
  std::array<char, kLineRoom> line{};
  if (OLIBCFileGetLine(file.c_str(), line.data(), line.size()) >= 0) return std::string(line.data());
  // Saved at once, because the calls below may change errno before the message is built.
  const int error = errno;
  // The error slot left by the failed read picks the report: a file that would not open keeps
  // OLIBC_ERR_OPEN, and every other failure becomes OLIBC_ERR_READ.
  if (OLIBCErrGet() == OLIBC_ERR_OPEN) {
    REPORT_WITH(OLIBC_ERR_OPEN, "Failed to open file[%s], errno:[%s]", file.c_str(), std::strerror(error));
  } else {
    REPORT_WITH(OLIBC_ERR_READ, "Failed to get value from file[%s], errno:[%s] " ERRSLOT_FMT, file.c_str(),
                std::strerror(error), ERRSLOT);
  }
  return std::nullopt;
}

// Looks at the first character only, so whatever follows it on the line does not matter. An empty
// line matches neither state.
bool BeginsWith(const std::string& text, char first) { return !text.empty() && text.front() == first; }

// A kernel file that holds one decimal number of the type's range.
template <class Number>
std::optional<Number> NumberIn(const std::string& file) {
  const auto line = FirstLine(file);
  if (!line) return std::nullopt;
  // The kernel ends its values with a newline, which must go before the parse.
  const std::string_view text = orva::Trim(*line);
  std::optional<Number> number;
  if constexpr (std::is_signed_v<Number>) {
    const auto parsed = orva::ParseInt(text);
    if (parsed && *parsed >= std::numeric_limits<Number>::min() && *parsed <= std::numeric_limits<Number>::max()) {
      number = static_cast<Number>(*parsed);
    }
  } else {
    // The value is parsed wide and checked before the cast. For uint32_t, 4294967295 passes, while
    // 4294967296 gives no number instead of wrapping to 0.
    const auto parsed = orva::ParseUnsigned(text);
    if (parsed && *parsed <= std::numeric_limits<Number>::max()) number = static_cast<Number>(*parsed);
  }
  if (!number) {
    LOG(LOG_ERR, "Failed to convert conent[%s] into decimal value, errno:[%s]", line->c_str(), std::strerror(EINVAL));
  }
  return number;
}

using Uuid = std::array<char, kUuidRoom>;

// The device must not be null; the callers check that first. An empty UUID is not caught here but
// by NoUuid in the function that receives it.
std::optional<Uuid> UuidOf(const char* device) {
  Uuid uuid{};
  if (ORVAFSGetBTRFSUuidFromDisk(device, uuid.data(), uuid.size()) < 0) {
    LOG(LOG_ERR, "Failed to get Btrfs UUID from path[%s] " ERRSLOT_FMT, device, ERRSLOT);
    return std::nullopt;
  }
  return uuid;
}

}  // namespace

int BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet(const char* szUUID, int* pValue) try {
  // *pValue is written only when the answer is 0, so after a failure the caller still has its old
  // value.
  if (NoUuid(szUUID) || !pValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (HaRuns()) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Not supported while high availability runs");

  const std::string feature = orva::Format(kFeatureFile, szUUID);
  if (!orva::Exists(feature)) {
    // A stock kernel lists the feature only once the file system has the tree, so a mounted one without it is off.
    if (orva::Exists(orva::Format(kFolder, szUUID))) {
      *pValue = kFeatureOff;
      return 0;
    }
    // With neither the feature file nor the folder there, the UUID belongs to no mounted btrfs,
    // which is an error and not "off".
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Sysfs File[%s] does not exist", feature.c_str());
  }
  // The number is handed on as read, not reduced to 0 or 1, so callers compare it with the value
  // they mean.
  const auto value = NumberIn<int>(feature);
  if (!value) return -1;
  *pValue = *value;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsFreeSpaceTreeFeatureStatusGet(const char* szDevice, int* pValue) try {
  if (!szDevice || !pValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto uuid = UuidOf(szDevice);
  if (!uuid) return -1;
  if (BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet(uuid->data(), pValue) < 0) {
    return FAIL("Failed to get btrfs free space tree feature value under [%s] " ERRSLOT_FMT, szDevice, ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int BtrfsFreeSpaceTreeProgressByUUIDGet(const char* szUUID, uint32_t* pProcessed, uint32_t* pTotal,
                                        uint32_t* pStatus) try {
  // Once the arguments pass, *pStatus is defined on every return. The two counts are written only
  // when a build runs and both could be read, so callers must look at the status before using
  // them.
  if (NoUuid(szUUID) || !pProcessed || !pTotal || !pStatus) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *pStatus = BTRFS_FREE_SPACE_TREE_UNKNOWN;
  if (HaRuns()) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Not supported while high availability runs");

  int feature = kFeatureOff;
  if (BtrfsFreeSpaceTreeFeatureStatusFromUUIDGet(szUUID, &feature) < 0) {
    return FAIL("Failed to get feature value about free space tree of UUID[%s] " ERRSLOT_FMT, szUUID, ERRSLOT);
  }
  // A finished tree ends the query before any build file is touched. Any other value goes on to
  // the build files.
  if (feature == kFeatureOn) {
    *pStatus = BTRFS_FREE_SPACE_TREE_ENABLED;
    return 0;
  }
  const std::string creating = orva::Format(kCreatingFile, szUUID);
  // A kernel without the build files is a normal case: the answer is 0 with the status ABSENT.
  if (!orva::Exists(creating)) {
    *pStatus = BTRFS_FREE_SPACE_TREE_ABSENT;
    return 0;
  }
  const auto state = FirstLine(creating);
  if (!state) return -1;
  // The tree is not on and no build runs, which fits none of the known states. The call fails and
  // the status stays UNKNOWN.
  if (BeginsWith(*state, kNotCreating)) {
    return FAIL("UNKNOWN status about Btrfs free space tree, szValue[%s]", state->c_str());
  }

  *pStatus = BTRFS_FREE_SPACE_TREE_BUILDING;
  // Both counts are read before either is stored. If processed reads as 120 but the total cannot
  // be read, the answer is -1, *pProcessed is unchanged and the status already says BUILDING.
  const auto processed = NumberIn<uint32_t>(orva::Format(kProcessedFile, szUUID));
  if (!processed) return -1;
  const auto total = NumberIn<uint32_t>(orva::Format(kTotalFile, szUUID));
  if (!total) return -1;
  *pProcessed = *processed;
  *pTotal = *total;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsFreeSpaceTreeProgressGet(const char* szDevice, uint32_t* pProcessed, uint32_t* pTotal,
                                      uint32_t* pStatus) try {
  if (!szDevice || !pProcessed || !pTotal || !pStatus) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *pStatus = BTRFS_FREE_SPACE_TREE_UNKNOWN;
  // Finding the UUID can fail before the UUID function sets a status of its own, so UNKNOWN has to
  // be in place by now.
  const auto uuid = UuidOf(szDevice);
  if (!uuid) return -1;
  if (BtrfsFreeSpaceTreeProgressByUUIDGet(uuid->data(), pProcessed, pTotal, pStatus) < 0) {
    return FAIL("Failed to get progress about Btrfs free space tree under[%s] " ERRSLOT_FMT, szDevice, ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int BtrfsFreeSpaceTreeFromUUIDAbortSet(const char* szUUID, int value) try {
  if (NoUuid(szUUID)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (HaRuns()) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Not supported while high availability runs");

  const std::string creating = orva::Format(kCreatingFile, szUUID);
  // Unlike the progress query, a request to stop a build is refused where the kernel has no build
  // files.
  if (!orva::Exists(creating)) {
    return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Sysfs File[%s] does not exist", creating.c_str());
  }
  const auto state = FirstLine(creating);
  if (!state) return -1;
  // With no build to stop the request succeeds and writes nothing, so an answer of 0 does not
  // prove that a build was stopped.
  if (!BeginsWith(*state, kCreating)) return 0;

  const std::string abort = orva::Format(kAbortFile, szUUID);
  if (!orva::Exists(abort)) return FAIL_WITH(OLIBC_ERR_OPEN, "Sysfs File[%s] does not exist", abort.c_str());
  orva::Fd file(::open(abort.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file) {
    return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open file[%s], errno:[%s]", abort.c_str(), std::strerror(errno));
  }
  // A kernel attribute takes the whole value in one write, and may refuse it only when closed.
  const std::string text = std::to_string(value);
  // The length must match exactly: for the value 1 the text is the single byte "1", without a
  // newline or terminating zero. Close is called by hand because its result counts, and only after
  // a full write, so errno belongs to the step that failed.
  if (OLIBCWrite(file.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) || !file.Close()) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write value[%d] to file[%s], errno:[%s]", value, abort.c_str(),
                     std::strerror(errno));
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsFreeSpaceTreeAbortSet(const char* szDevice, int value) try {
  // The value is not checked here or below; it reaches the kernel as decimal text.
  if (!szDevice) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto uuid = UuidOf(szDevice);
  if (!uuid) return -1;
  if (BtrfsFreeSpaceTreeFromUUIDAbortSet(uuid->data(), value) < 0) {
    return FAIL("Failed to set abort value about free space tree under [%s] " ERRSLOT_FMT, szDevice, ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
