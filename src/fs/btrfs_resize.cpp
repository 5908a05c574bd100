// Growing a btrfs file system, and the trial that tells whether it can grow, both given the file system's device or
// a path where it is mounted.
#include <orva/storage/btrfs.h>

#include "base/no_memory.h"
#include "fs/btrfs_command.h"

int ORVABtrfsResize(const char* szPath) try {
  return orva::btrfs::BtrfsCmdPathExec(orva::btrfs::BTRFS_CMD_RESIZE_MAX, szPath);
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsResizeQuery(const char* szPath) try {
  return orva::btrfs::BtrfsCmdPathExec(orva::btrfs::BTRFS_CMD_RESIZE_QUERY, szPath);
}
CATCH_NO_MEMORY(-1)
