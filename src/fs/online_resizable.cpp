// Whether a file system can be resized while mounted, as the space listing shows it.
#include <cstdint>

#include <orva/platform/fs.h>
#include <orva/platform/system.h>
#include <orva/storage/fs.h>

namespace {

constexpr int kResizable = 0;
constexpr int kNotResizable = 1;
constexpr int kQueryYes = 0;

// From this kernel on, ext file systems grow online without reserved group descriptors.
constexpr int kOnlineResizeMajor = 3;
constexpr int kOnlineResizeMinor = 2;
constexpr int kOnlineResizePatch = 30;

bool IsExt(int type) { return type == ORVA_FS_EXT3 || type == ORVA_FS_EXT4; }

}  // namespace

int FSOnlineResizable(const char* szDevice) {
  if (ORVAKernelVersionCheck(kOnlineResizeMajor, kOnlineResizeMinor, kOnlineResizePatch) != 0) {
    const int type = ORVAFSTypeGetFromDisk(szDevice);
    if (type == ORVA_FS_BTRFS) return kResizable;
    if (IsExt(type) && FSResizeQuery(szDevice, FS_RESIZE_QUERY_META) == kQueryYes) return kResizable;
    return FSResizeQuery(szDevice, FS_RESIZE_QUERY_ONLINE) == kQueryYes ? kResizable : kNotResizable;
  }
  // An older kernel grows an ext file system online only into its reserved group descriptors.
  uint64_t growth = 0;
  if (FSResizeQuery(szDevice, FS_RESIZE_QUERY_ONLINE) == kQueryYes &&
      ORVAFSReserveSpaceForOnlineResizeGet(szDevice, &growth) == 0)
    return growth > 0 ? kResizable : kNotResizable;
  return kNotResizable;
}
