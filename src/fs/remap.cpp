// Check-at-mount markers. The marker of a device is a key file at the root, named "/.remap" and the pieces of the
// device path ("/.remap.md2", "/.remap.vg1.volume_1"), holding UUID="<ext UUID>". It asks for a check only while that
// UUID is the file system's own, so a file system made again on the device is not checked for the old one's sake.
#include <glob.h>
#include <limits.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr const char* kMarkerPrefix = "/.remap";
// Only a first piece that is exactly this is left out of a marker's name: "/devices/x" keeps it.
constexpr std::string_view kDevicePiece = "dev";
constexpr const char* kStalePrefix = "/.oldremap";
constexpr const char* kMarkerPattern = "/.remap.*";
constexpr const char* kUuidKey = "UUID";
// The room of an ext UUID as the marker keeps it.
constexpr std::size_t kUuidRoom = 40;
// The room of a stale marker's name with its time stamp.
constexpr std::size_t kStaleNameRoom = 64;
constexpr const char* kStampFormat = "%Y%m%d%H%M%S";
constexpr std::size_t kStampRoom = 16;
constexpr int kNoFlags = 0;

// While one of these dialogs is pending, the markers are what it will ask about, so none may go stale.
constexpr const char* kDialogMarkers[] = {"/.vscan_confirmed", "/.trigger_vscan_dialog", "/.trigger_wcache_dialog"};

// The marker's name of a device path, or nothing when the path has no piece.
std::optional<std::string> MarkerNameOf(std::string_view device) {
  std::string name = kMarkerPrefix;
  bool first = true;
  for (const std::string& piece : orva::Split(device, '/')) {
    if (piece.empty()) continue;
    if (std::exchange(first, false) && piece == kDevicePiece) continue;
    name += '.';
    name += piece;
  }
  if (first) return std::nullopt;
  return name;
}

std::optional<std::string> MarkerOf(const char* device) {
  char path[PATH_MAX];
  if (ORVAFsGetRemapFilePath(device, path, sizeof path) < 0) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> Ext4UuidOf(const char* device) {
  char uuid[kUuidRoom] = {};
  if (ORVAFSGetExt4Uuid(device, uuid, sizeof uuid) < 0) return std::nullopt;
  return std::string(uuid);
}

// The local time stamp, or nothing (logged) when the clock cannot be read: the markers then go stale without it.
std::optional<std::string> LocalStamp() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    LOG(LOG_ERR, "Failed to get time");
    return std::nullopt;
  }
  std::tm local{};
  if (!::localtime_r(&now, &local)) {
    LOG(LOG_ERR, "Failed to get localtime");
    return std::nullopt;
  }
  char stamp[kStampRoom];
  std::strftime(stamp, sizeof stamp, kStampFormat, &local);
  return std::string(stamp);
}

// "/.remap.md2" goes stale as "/.oldremap.md2.<stamp>", or without the stamp when there is none or it would not fit.
std::string StaleNameOf(const std::string& marker, const std::optional<std::string>& stamp) {
  std::string stale = kStalePrefix + marker.substr(std::string_view(kMarkerPrefix).size());
  if (stamp && stale.size() + 1 + stamp->size() < kStaleNameRoom) stale += "." + *stamp;
  return stale;
}

}  // namespace

int ORVAFsGetRemapFilePath(const char* szDevice, char* szBuffer, size_t size) try {
  if (!szDevice || !szBuffer) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto name = MarkerNameOf(szDevice);
  if (!name) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  return orva::CopyText(szBuffer, size, *name) ? 0 : -1;
}
CATCH_NO_MEMORY(-1)

int ORVAFsIsVolumeNeedFsck(const char* szDevice) try {
  if (!szDevice) return 0;
  const auto marker = MarkerOf(szDevice);
  if (!marker || !orva::Exists(*marker)) return 0;
  char marked[kUuidRoom] = {};
  if (OLIBCFileGetKeyValue(marker->c_str(), kUuidKey, marked, sizeof marked, kNoFlags) != 1) return 0;
  const auto current = Ext4UuidOf(szDevice);
  return current && *current == marked ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int FSSetAutoFsck(const char* szDevice, char* szBuffer, int size) try {
  if (!szDevice) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (szBuffer && size < 0) return FAIL_WITH(OLIBC_ERR_FAILED, "Bad buffer size %d", size);
  const auto marker = MarkerOf(szDevice);
  if (!marker) return FAIL("Failed to get remap file path of [%s]", szDevice);
  // The caller's copy is checked before the marker is written, so that a failure leaves nothing behind.
  if (szBuffer && marker->size() >= static_cast<std::size_t>(size)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "No room for [%s] in %d bytes", marker->c_str(), size);
  }
  const auto uuid = Ext4UuidOf(szDevice);
  if (!uuid) return FAIL_WITH(OLIBC_ERR_READ, "Failed to get ext4 UUID of [%s]", szDevice);
  // The key file is made when it is missing.
  if (OLIBCFileSetKeyValue(marker->c_str(), kUuidKey, uuid->c_str(), nullptr) != 1) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to set %s of [%s]", kUuidKey, marker->c_str());
  }
  if (szBuffer) orva::CopyText(szBuffer, static_cast<std::size_t>(size), *marker);
  return 0;
}
CATCH_NO_MEMORY(-1)

int FSClearNoUsedAutoCheck(void) try {
  for (const char* dialog : kDialogMarkers) {
    if (orva::Exists(dialog)) return 0;
  }
  glob_t found{};
  const orva::Guard release([&] { ::globfree(&found); });
  if (const int code = ::glob(kMarkerPattern, 0, nullptr, &found)) return code;

  const auto stamp = LocalStamp();
  for (std::size_t i = 0; i < found.gl_pathc; ++i) {
    const std::string marker = found.gl_pathv[i];
    const std::string stale = StaleNameOf(marker, stamp);
    if (std::rename(marker.c_str(), stale.c_str()) != 0) {
      LOG(LOG_ERR, "rename %s to %s fail (%m)", marker.c_str(), stale.c_str());
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
