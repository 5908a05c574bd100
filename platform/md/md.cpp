/*
 * Answers the status and the sync progress of an md array that the caller names by an open
 * descriptor of its block device. Both entry points take the same path: ArrayOf turns the
 * descriptor into the array's sysfs directory, level and disk count, then StatusOf or SyncOf reads
 * the rest from that directory. The output arguments are written only once everything has been
 * read, so a failed call leaves them as they were.
 */
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/md.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "md/md_sysfs.h"

namespace {

struct Array {
  std::string mdDirectory;  // /sys/block/md<N>/md
  int level = 0;
  int raidDisks = 0;
};

// The md directory of the node and what GET_ARRAY_INFO tells of it. raid_disks of sysfs reads "4 (3)" during a
// reshape, so the count comes from the kernel record.
std::optional<Array> ArrayOf(int fd) {
  struct stat node{};
  if (::fstat(fd, &node) != 0 || !S_ISBLK(node.st_mode)) {
    REPORT_WITH(OLIBC_ERR_OPEN, "Descriptor %d is no block device", fd);
    return std::nullopt;
  }
  mdu_array_info_t info{};
  if (::ioctl(fd, GET_ARRAY_INFO, &info) != 0) {
    const int error = errno;
    // A node without a running array gets its own error code, so that a caller can tell it from an
    // array that could not be read.
    if (error == ENODEV) {
      SET_ERROR(OLIBC_ERR_NOT_FOUND);
    } else {
      REPORT_WITH(OLIBC_ERR_STORAGE, "Failed to read the array of %u:%u, errno=%m", major(node.st_rdev),
                  minor(node.st_rdev));
    }
    // Put back because the reporting above may change errno; the caller still finds the ioctl's
    // own error there.
    errno = error;
    return std::nullopt;
  }
  const std::string link = orva::Format("/sys/dev/block/%u:%u", major(node.st_rdev), minor(node.st_rdev));
  char target[PATH_MAX] = "";
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) {
    REPORT_WITH(OLIBC_ERR_OPEN, "Failed to read link %s, errno=%m", link.c_str());
    return std::nullopt;
  }
  // readlink writes no terminating zero, so the length bounds the text. A target that ends in
  // "/block/md2" gives "/sys/block/md2/md".
  const std::string_view path(target, static_cast<std::size_t>(length));
  return Array{"/sys/block/" + std::string(path.substr(path.find_last_of('/') + 1)) + "/md", info.level,
               info.raid_disks};
}

}  // namespace

int OLIBCMdStatusGet(int fd, int* kernelStatus) try {
  if (!kernelStatus) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto array = ArrayOf(fd);
  if (!array) return -1;
  *kernelStatus = orva::platform::md::StatusOf(array->mdDirectory, array->level, array->raidDisks);
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBCMdSyncStatusGet(int fd, uint64_t* kind, uint64_t* done, uint64_t* total) try {
  if (!kind || !done || !total) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto array = ArrayOf(fd);
  if (!array) return -1;
  // With no sync running, all three outputs become 0 and the call still succeeds.
  const auto sync = orva::platform::md::SyncOf(array->mdDirectory);
  *kind = sync.kind;
  *done = sync.done;
  *total = sync.total;
  return 0;
}
CATCH_NO_MEMORY(-1)
