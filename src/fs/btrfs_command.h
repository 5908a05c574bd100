// The btrfs tool runner: one operation code fixes the words between "/sbin/btrfs" and the caller's paths.
#pragma once

#include <string>
#include <vector>

#include <orva/platform/containers.h>

namespace orva::btrfs {

// The btrfs tool, which every btrfs command line names first.
inline constexpr const char* kBtrfsTool = "/sbin/btrfs";

// The operation codes of the runner; any code without a row of its own creates a subvolume.
enum BtrfsCmdOp {
  BTRFS_CMD_SUBVOL_CREATE = 1,
  BTRFS_CMD_SUBVOL_DELETE = 2,
  BTRFS_CMD_SUBVOL_SHOW = 3,
  BTRFS_CMD_SNAPSHOT = 4,
  BTRFS_CMD_RESIZE_MAX = 5,
  BTRFS_CMD_RESIZE_QUERY = 6,
  BTRFS_CMD_SCRUB_START = 7,
  BTRFS_CMD_SCRUB_CANCEL = 8,
  BTRFS_CMD_DEFRAG = 9,
  BTRFS_CMD_SNAPSHOT_READ_ONLY = 10,
  BTRFS_CMD_SUBVOL_SIZE = 11,
  BTRFS_CMD_SCRUB_RESUME = 12,
  BTRFS_CMD_SNAPSHOT_QUOTA = 13,
};

// Runs the tool with the words of the code and the paths of the list, in order, reading its output to the end.
// Answers 0 when the tool succeeded (its first output line, without the line end, copied into firstLine when given),
// or -1 as the exit-status rules of the code say.
int BtrfsCmdExec(int op, const OLIBCSzList* paths, std::string* firstLine);

// BtrfsCmdExec over the paths given (absent ones left out), without output.
int BtrfsCmdPathExec(int op, const char* first, const char* second = nullptr, const char* third = nullptr);

}  // namespace orva::btrfs
