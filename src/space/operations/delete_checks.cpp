/*
 * Probes volumes by opening them exclusively and matches physical volumes to disks by name.
 * VolumeInUse takes the open as a callback, so its decision depends on the returned errno alone,
 * while LabelsOnDisks reduces both sides to bare whole-disk names before comparing. The functions
 * share no state.
 */
#include "space/operations/delete_checks.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include <orva/platform/disk.h>

#include "base/owned.h"
#include "base/syscall.h"
#include "raid/raid_common.h"

namespace orva::space::deletion {

int ExclusiveOpenError(const std::string& path) {
  const Fd fd(RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC); }));
  // errno is read while fd is still alive, before its destructor can run a call that overwrites
  // it.
  return fd.Get() < 0 ? errno : 0;
}

std::optional<std::string> VolumeInUse(const std::vector<std::string>& volumes,
                                       const std::function<int(const std::string&)>& openError) {
  const auto held =
      std::ranges::find_if(volumes, [&](const std::string& volume) { return openError(volume) == EBUSY; });
  if (held == volumes.end()) return std::nullopt;
  return *held;
}

std::vector<std::string> LabelsOnDisks(const std::vector<std::string>& physicalVolumes,
                                       const std::vector<std::string>& disks) {
  std::vector<std::string> wholeDisks;
  for (const std::string& disk : disks) {
    if (const auto whole = raid::WholeDiskOf(disk.c_str()))
      wholeDisks.emplace_back(ORVADiskDevPrefixSkip(whole->c_str()));
  }
  std::vector<std::string> onDisks;
  for (const std::string& pv : physicalVolumes) {
    const auto whole = raid::WholeDiskOf(pv.c_str());
    // With disk "/dev/sdb", the volume "/dev/sdb5" matches because both reduce to "sdb"; a name
    // without a whole disk is dropped.
    if (whole && std::ranges::find(wholeDisks, ORVADiskDevPrefixSkip(whole->c_str())) != wholeDisks.end())
      onDisks.push_back(pv);
  }
  return onDisks;
}

}  // namespace orva::space::deletion
