// The decisions of the btrfs scrub job that depend on nothing but figures.
#pragma once

#include <linux/btrfs.h>

#include <cstdint>
#include <span>

namespace orva::btrfs {

// The bytes that a scrub reads: the used bytes of every data, system and metadata entry of the file system's space
// information, twice over for an entry kept twice (DUP).
uint64_t ScrubTotalOf(std::span<const btrfs_ioctl_space_info> spaces);

// The total that the status shows: once the scrub has passed 99 per cent of its total, (scrubbed / 99) * 100 in
// integer arithmetic, so that the figure stays just short of done until the tool says finished.
uint64_t ShownScrubTotal(uint64_t scrubbed, uint64_t total);

}  // namespace orva::btrfs
