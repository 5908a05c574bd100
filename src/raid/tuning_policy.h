// The tuning policy of parity arrays as pure decisions: worker threads, the read-modify-write flag, stripe-cache
// sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::raid {

// A configured stripe-cache size: a value that is no number gives the fallback, others are held to 17..32768.
int NormaliseStripeCacheSize(std::string_view configured, int fallback);

// What the worker-thread count is decided from.
struct ThreadFacts {
  int processors = 0;        // online
  int diskSlots = 0;         // of the model
  bool plainMember = false;  // a member on the maker's own hard disk that is not on SATA
  bool ssdMember = false;    // a member on a solid-state disk
  bool nvmeMember = false;   // a member on NVMe
  int internalMembers = 0;   // members inside the unit
};

// The "group_thread_cnt" to write from the model's setting (nothing when there is none); nothing when nothing is to
// be written.
std::optional<int> GroupThreadCount(const std::optional<std::string>& setting, const ThreadFacts& facts);

// Whether the first line of a flag file allows read-modify-write for an array of that UUID.
bool FlagMatches(std::string_view firstLine, std::string_view uuid);

// One parity array as the stripe-cache tuning sees it, in list order.
struct StripeCacheArray {
  int activeDisks = 0;
  std::optional<int> currentSize;       // nothing when it cannot be read
  std::optional<std::string> override;  // the pool's configured size
};

// What the stripe-cache tuning is decided from.
struct StripeCacheFacts {
  uint64_t freePages = 0;
  int defaultSize = 0;            // normalised already
  bool keepsLargeCaches = false;  // the model that gives every array its share even with many disks
};

// The size asked for each parity array, in list order; none when they have no active disk.
std::vector<int> PlanStripeCache(const std::vector<StripeCacheArray>& arrays, const StripeCacheFacts& facts);

}  // namespace orva::raid
