// Member superblocks as text: the examine output of mdadm, the key file of the superblock cache, and the names of
// cache files. Pure functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/storage/raid_superblock.h>

namespace orva::raid {

// Copies as much of a text as fits with its NUL into a buffer of at least one byte.
inline void CopyCut(char* buffer, std::size_t size, std::string_view text) {
  const std::size_t length = text.size() < size ? text.size() : size - 1;
  text.copy(buffer, length);
  buffer[length] = '\0';
}
template <std::size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
  CopyCut(field, N, text);
}

// The leading decimal number of a text after blanks, as atoi reads it; 0 when there is none.
int LeadingNumber(std::string_view text);

// Reads the output of "mdadm -E" into a zeroed record: 1 when a "UUID" or "Array UUID" line was seen, 0 when not,
// -1 on a line that cannot be read (logged).
int ParseExamine(std::string_view output, RAIDSB& sb);

// The mdadm word of a level mask; empty for a mask outside the seven levels.
std::string_view LevelWordOf(uint32_t level);

// The section and keys of a cache file, in their order.
inline constexpr const char* kCacheSection = "raid_superblock";
std::vector<std::pair<const char*, std::string>> CacheEntriesOf(const RAIDSB& sb);

// Fills a zeroed record from the keys of a cache file (nullptr for a missing key): 1 when all are there, else 0.
int SuperblockFromEntries(const std::function<const char*(const char*)>& valueOf, RAIDSB& sb);

// The cache file name of a partition path: the path without "/dev/". Nothing for an empty name or one with a ".."
// component, which would lead out of the cache directory.
std::optional<std::string> CacheNameOf(std::string_view partition);

// The pattern that matches the cache files of every partition of a disk, from the name of its partition 1: the last
// "1" becomes "*" (sda1 gives sda*, nvme0n1p1 nvme0n1p*). Nothing when the name has no "1".
std::optional<std::string> CachePatternOf(std::string_view firstPartitionName);

}  // namespace orva::raid
