// Running mdadm from argument lists, the /tmp marker files and timestamped file names of the array operations.
#include "raid/array_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <orva/platform/disk.h>
#include <orva/storage/support.h>

#include "base/log.h"
#include "base/text.h"
#include "util/program.h"

namespace orva::raid {
namespace {

constexpr const char* kTimestampFormat = "%Y%m%d_%H%M%S";
constexpr std::size_t kTimestampSize = sizeof("YYYYmmdd_HHMMSS");

}  // namespace

int RunTool(const char* program, const Args& args, std::size_t room) { return RunCommand(program, args, room); }

bool MarkerCounts(const std::string& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) return false;
  if (TrustedMarker(status.st_mode, status.st_uid, ::getuid())) return true;
  LOG(LOG_WARNING, "Ignore [%s]: not a regular file of root or of this user", path.c_str());
  return false;
}

std::string MdName(const char* mdPath) {
  const char* name = ORVADiskDevPrefixSkip(mdPath);
  return name ? name : "";
}

std::string TimestampedFile(const char* folder, const char* mdPath) {
  if (ORVAStgCoreSpaceExecl("/bin/mkdir", "-p", folder, nullptr) != 0) {
    LOG(LOG_ERR, "Failed to mkdir -p %s", folder);
    return {};
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[kTimestampSize] = {};
  if (!::localtime_r(&now, &local) || std::strftime(stamp, sizeof(stamp), kTimestampFormat, &local) == 0) return {};
  return std::string(folder) + "/" + MdName(mdPath) + "_" + stamp;
}

}  // namespace orva::raid
