// Where a device is mounted, from the mount table (libmount): for commands that take only a mount path.
#include <libmount.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "files/links.h"
#include "fs/mounts.h"

namespace orva::platform::fs {

namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";

}  // namespace

std::optional<std::string> MountPointOfDevice(const std::string& device) {
  const std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(mnt_new_table_from_file(kMountInfo),
                                                                        mnt_unref_table);
  if (!table) return std::nullopt;
  const std::unique_ptr<libmnt_iter, decltype(&mnt_free_iter)> iter(mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
  if (!iter) throw std::bad_alloc();
  const std::string wanted = Resolved(device);
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    const char* source = mnt_fs_get_source(fs);
    const char* target = mnt_fs_get_target(fs);
    if (source && target && (device == source || wanted == Resolved(source))) return target;
  }
  return std::nullopt;
}

}  // namespace orva::platform::fs
