// The status dump, for whoever looks into a failed unmount later. Each dump appends a block to ORVA_SYS_STATUS_LOG:
//
//   ==== <YYYY-mm-dd HH:MM:SS> ====
//   <each /proc/self/mountinfo line whose mount point is a volume's or lies inside one>
//   <pid> <command> <what: "cwd", "root" or the descriptor number> <path>   for every use below such a mount point
#include <fcntl.h>
#include <libmount.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "files/links.h"
#include "volume/paths.h"

namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";
constexpr const char* kProc = "/proc";
constexpr mode_t kLogMode = 0644;
// The mount point is the fifth field of a mountinfo line, with blanks and the like written as octal escapes.
constexpr size_t kMountPointField = 4;
constexpr const char* kTimeFormat = "%Y-%m-%d %H:%M:%S";

// "\040" and the like back to their characters, as libmount reads the table.
std::string Unescaped(const std::string& text) {
  const std::unique_ptr<char, decltype(&::free)> plain(mnt_unmangle(text.c_str()), &::free);
  if (!plain) throw std::bad_alloc();
  return plain.get();
}

bool IsVolumePath(const std::string& mountPoint) {
  VolumePathInfo info{};
  return VolumePathParse(mountPoint.c_str(), &info) > 0;
}

std::string Link(const std::string& path) { return orva::platform::LinkTarget(path).value_or(""); }

std::string CommandOf(const std::string& pid) {
  const auto comm = orva::ReadFile(std::string(kProc) + "/" + pid + "/comm");
  return comm ? std::string(orva::TrimLine(*comm)) : "?";
}

// The uses of the volume mount points by every process: its working folder, its root and its open files.
void AddUsers(const std::vector<std::string>& mountPoints, std::string& text) {
  for (const auto& pid : orva::EntriesOf(kProc)) {
    if (!orva::ParseUnsigned(pid)) continue;
    const std::string folder = std::string(kProc) + "/" + pid;
    std::vector<std::pair<std::string, std::string>> uses = {{"cwd", Link(folder + "/cwd")},
                                                             {"root", Link(folder + "/root")}};
    for (const auto& fd : orva::EntriesOf(folder + "/fd"))
      uses.emplace_back(fd, Link(orva::PathIn(folder + "/fd", fd)));
    for (const auto& [what, path] : uses) {
      for (const auto& mountPoint : mountPoints) {
        if (path.empty() || !orva::platform::volume::IsInside(path, mountPoint)) continue;
        text += orva::Format("%s %s %s %s\n", pid.c_str(), CommandOf(pid).c_str(), what.c_str(), path.c_str());
        break;
      }
    }
  }
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  struct tm local{};
  char stamp[32] = "?";
  if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, kTimeFormat, &local);
  return stamp;
}

}  // namespace

int ORVASysStatusDump(void) try {
  std::string text = "==== " + Now() + " ====\n";
  std::vector<std::string> mountPoints;
  for (const auto& line : orva::Split(orva::ReadFile(kMountInfo).value_or(""), '\n')) {
    const auto fields = orva::Fields(line);
    if (fields.size() <= kMountPointField) continue;
    const std::string mountPoint = Unescaped(fields[kMountPointField]);
    if (!IsVolumePath(mountPoint)) continue;
    mountPoints.push_back(mountPoint);
    text += line + "\n";
  }
  AddUsers(mountPoints, text);

  orva::Fd log(orva::RetryOnInterrupt(
      [] { return ::open(ORVA_SYS_STATUS_LOG, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogMode); }));
  if (!log) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open [%s]: %m", ORVA_SYS_STATUS_LOG);
  for (size_t done = 0; done < text.size();) {
    const ssize_t written =
        orva::RetryOnInterrupt([&] { return ::write(log.Get(), text.data() + done, text.size() - done); });
    if (written <= 0) return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write [%s]: %m", ORVA_SYS_STATUS_LOG);
    done += static_cast<size_t>(written);
  }
  if (!log.Close()) return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to close [%s]: %m", ORVA_SYS_STATUS_LOG);
  return 0;
}
CATCH_NO_MEMORY(-1)
