// The appliance kernel's subvolume-information and quota-group requests, answered from their stock sources: the
// subvolume's own information request and the quota tree.
#include <endian.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include <orva/platform/btrfs.h>
#include <orva/platform/errors.h>

#include "base/log.h"

namespace {

// The quota tree holds one info item per quota group; a subvolume's own group is level 0, numbered as its tree.
constexpr uint64_t kQgroupInfoObjectId = 0;

// The information of the subvolume whose root the descriptor holds; false with errno set by the kernel. Debian 12's
// kernel answers 1, not 0, for every subvolume but the top one, with the information filled (tried).
bool SubvolInfoOf(int fd, btrfs_ioctl_get_subvol_info_args& info) {
  info = {};
  return ::ioctl(fd, BTRFS_IOC_GET_SUBVOL_INFO, &info) >= 0;
}

// A refused request: 0x2A00, with errno still telling why after the log line.
int Refused(const char* what) {
  const int cause = errno;
  REPORT_WITH(OLIBC_ERR_REGISTRY, "Failed to %s: %m", what);
  errno = cause;
  return -1;
}

}  // namespace

int OLIBCBtrfsSubvolInfoGet(int fd, OLIBCBtrfsSubvolInfo* info) {
  if (fd < 0 || !info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  btrfs_ioctl_get_subvol_info_args subvol;
  if (!SubvolInfoOf(fd, subvol)) return Refused("get the subvolume information");
  *info = {};
  // Stock kernels keep no hide flag: only read-only is carried over.
  if (subvol.flags & BTRFS_ROOT_SUBVOL_RDONLY) info->flags |= OLIBC_BTRFS_SUBVOL_READ_ONLY;
  static_assert(sizeof info->uuid == sizeof subvol.uuid && sizeof info->receivedUuid == sizeof subvol.received_uuid);
  std::memcpy(info->uuid, subvol.uuid, sizeof info->uuid);
  std::memcpy(info->receivedUuid, subvol.received_uuid, sizeof info->receivedUuid);
  return 0;
}

int OLIBCBtrfsSubvolQuotaSizeGet(int fd, uint64_t* bytes) {
  if (fd < 0 || !bytes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  btrfs_ioctl_get_subvol_info_args subvol;
  if (!SubvolInfoOf(fd, subvol)) return Refused("get the subvolume information");

  btrfs_ioctl_search_args search{};
  btrfs_ioctl_search_key& key = search.key;
  key.tree_id = BTRFS_QUOTA_TREE_OBJECTID;
  key.min_objectid = key.max_objectid = kQgroupInfoObjectId;
  key.min_type = key.max_type = BTRFS_QGROUP_INFO_KEY;
  key.min_offset = key.max_offset = subvol.treeid;
  key.max_transid = std::numeric_limits<uint64_t>::max();
  key.nr_items = 1;
  // Without quotas there is no quota tree to search.
  if (::ioctl(fd, BTRFS_IOC_TREE_SEARCH, &search) != 0) {
    if (errno != ENOENT) return Refused("search the quota tree");
    *bytes = 0;
    return 0;
  }
  btrfs_ioctl_search_header header;
  btrfs_qgroup_info_item item;
  std::memcpy(&header, search.buf, sizeof header);
  const bool found = key.nr_items > 0 && header.type == BTRFS_QGROUP_INFO_KEY && header.offset == subvol.treeid &&
                     header.len >= sizeof item;
  if (!found) {
    *bytes = 0;
    return 0;
  }
  std::memcpy(&item, search.buf + sizeof header, sizeof item);
  *bytes = le64toh(item.excl);
  return 0;
}
