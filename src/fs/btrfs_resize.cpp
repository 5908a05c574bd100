// Growing a btrfs file system, and the trial that tells whether it can grow. The tool resizes only through the path
// where the file system is mounted, so the device of a mounted volume is turned into its mount path.
#include <cstring>
#include <string>

#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>

#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "fs/btrfs_command.h"

namespace {

constexpr std::string_view kDevicePrefix = "/dev/";

// The mount path of the mounted volume on a device; any other path as it is given.
std::string ResizePathOf(const char* path) {
  if (!orva::StartsWith(path, kDevicePrefix)) return path;
  const orva::Owned<VolumeInfo> volumes(ORVAMountVolInfoEnum(0, VOLUME_INFO_ENUM_ALL));
  for (const VolumeInfo* volume = volumes.get(); volume; volume = volume->pNext) {
    if (volume->blMounted && std::strcmp(volume->szDevName, path) == 0) return volume->szMountPath;
  }
  return path;
}

int Resize(int op, const char* path) {
  if (!path) return orva::btrfs::BtrfsCmdPathExec(op, nullptr);
  return orva::btrfs::BtrfsCmdPathExec(op, ResizePathOf(path).c_str());
}

}  // namespace

int ORVABtrfsResize(const char* szPath) try { return Resize(orva::btrfs::BTRFS_CMD_RESIZE_MAX, szPath); }
CATCH_NO_MEMORY(-1)

int ORVABtrfsResizeQuery(const char* szPath) try { return Resize(orva::btrfs::BTRFS_CMD_RESIZE_QUERY, szPath); }
CATCH_NO_MEMORY(-1)
