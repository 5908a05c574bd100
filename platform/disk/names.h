// Kernel names of disks and partitions, as text: what a name says without asking the kernel.
//
// Disks of the letter families (sd, hd, vd, xvd) take the partition number right after the name ("sda3"); every other
// disk name ends in a digit ("nvme0n1", "mmcblk0", "loop0", "md2") and takes a "p" before it ("nvme0n1p3").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orva::platform::disk {

// The path without a leading "/dev/".
std::string_view WithoutDev(std::string_view path);

struct PartitionOf {
  std::string disk;  // the whole disk's name in the same form: with the path's directory, when it had one
  int number = 0;    // 0 for a whole disk
};

// Splits a name or path ("sda3", "/dev/nvme0n1p3") into its disk and partition number; nothing for an empty name or a
// partition number out of range.
std::optional<PartitionOf> SplitPartition(std::string_view path);

// The name of a disk's partition: ("sda", 3) is "sda3", ("nvme0n1", 3) "nvme0n1p3"; partition 0 is the disk itself.
std::string PartitionName(std::string_view disk, int number);

}  // namespace orva::platform::disk
