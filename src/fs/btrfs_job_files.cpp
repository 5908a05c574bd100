// The volume check, the file names, key reading, file removal and event-log entries shared by the scrub and the
// defragmentation.
#include "fs/btrfs_job_files.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/notify.h>
#include <orva/storage/btrfs_jobs.h>

#include "base/log.h"
#include "base/text.h"

namespace orva::btrfs {
namespace {

// ORVAFSGetBTRFSUuid writes into a buffer of this size.
constexpr std::size_t kUuidRoom = 1024;
// Room for a value of the progress and pid files: a decimal number or a status word.
constexpr std::size_t kValueRoom = 64;
// Room for the display name and the description of a volume.
constexpr std::size_t kNameRoom = 128;
constexpr std::size_t kDescriptionRoom = 256;
constexpr int kEventLog = 1;

}  // namespace

std::string JobFile(const char* base, const std::string& uuid) { return Format("%s.%s", base, uuid.c_str()); }

bool IsBtrfsVolume(const char* volumePath) {
  if (!volumePath) {
    REPORT_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
    return false;
  }
  if (ORVAGetFSType(volumePath, ORVA_GET_FS_TYPE_MOUNT_POINT) != ORVA_FS_BTRFS) {
    REPORT_WITH(OLIBC_ERR_NOT_SUPPORTED, "%s is not a btrfs volume", volumePath);
    return false;
  }
  return true;
}

std::optional<std::string> VolumeUuid(const char* volumePath) {
  std::array<char, kUuidRoom> uuid{};
  if (ORVAFSGetBTRFSUuid(volumePath, uuid.data(), uuid.size()) < 0) return std::nullopt;
  return std::string(uuid.data());
}

std::optional<std::string> JobUuid(const char* volumePath, const char* failure) {
  if (!IsBtrfsVolume(volumePath)) return std::nullopt;
  auto uuid = VolumeUuid(volumePath);
  if (!uuid) LOG(LOG_ERR, "%s %s", failure, volumePath);
  return uuid;
}

std::optional<std::string> KeyOf(const std::string& file, const char* key) {
  std::array<char, kValueRoom> value{};
  if (OLIBCFileGetKeyValue(file.c_str(), key, value.data(), value.size(), 0) != 1) return std::nullopt;
  return std::string(value.data());
}

std::optional<uint64_t> CountOf(const std::string& file, const char* key) {
  const auto value = KeyOf(file, key);
  if (!value) return std::nullopt;
  return ParseUnsigned(*value);
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) LOG(LOG_ERR, "Failed to remove %s: %m", path.c_str());
}

int JobStateOf(const std::string& status) {
  if (status == kStatusRunning) return 1;
  if (status == kStatusAborted || status == kStatusFinished) return 0;
  return -1;
}

std::string DisplayNameOf(const char* volumePath) {
  std::array<char, kNameRoom> name{};
  std::array<char, kDescriptionRoom> description{};
  ORVAFSGetVolUIInfo(volumePath, name.data(), name.size(), description.data(), description.size());
  return name.data();
}

void WriteEvent(int level, unsigned int event, const std::string& name, const char* detail) {
  if (ORVALogSet1(kEventLog, level, event, name.c_str(), detail, nullptr, nullptr) < 0) {
    LOG(LOG_ERR, "Failed to write event 0x%08X of %s", event, name.c_str());
  }
}

}  // namespace orva::btrfs
