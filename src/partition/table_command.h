// The command lines that write partition tables and member superblocks, run through the command runner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "partition/layout_parse.h"

namespace orva::partition {

constexpr const char* kMdadm = "/sbin/mdadm";

// A program and its arguments, as the runner takes them and the log lines show them.
struct ToolLine {
  const char* program;
  std::vector<std::string> args;

  // "<program> <arg> ...", as in the "Failed to [%s]" lines.
  std::string Text() const;
  // The program's exit code, or -1 when it could not start or was killed.
  int Run() const;
};

// Makes the data partition behind the gap that follows the swap partition: of the HA peer's size while high
// availability runs, else of the given sectors or, without them, to the end of the disk, aligned (-A) on disks of the
// SCSI protocol that needs it. Logs "Failed to [<line>], err=<code>" when sfdisk fails. 0 or -1.
int CreateDataPartition(const char* disk, uint64_t gap, std::optional<uint64_t> sectors, unsigned type);

}  // namespace orva::partition
