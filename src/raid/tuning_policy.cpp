/*
 * Decides tuning values from facts that the caller has gathered, touching neither sysfs nor files;
 * its only side effect is logging. A thread count comes from the model's setting and the members,
 * and stripe-cache sizes come from splitting memory over the active disks of all listed arrays.
 * Configured sizes pass through NormaliseStripeCacheSize before they enter the plan.
 */
#include "raid/tuning_policy.h"

#include <algorithm>
#include <cstdlib>

#include <orva/storage/raid_tuning.h>

#include "base/log.h"
#include "base/text.h"

namespace orva::raid {

namespace {

constexpr std::string_view kAuto = "auto";
constexpr int kAutoMinProcessors = 4;
constexpr int kAutoMinDiskSlots = 4;
constexpr int kProcessorsPerThread = 4;
// Members that share one worker thread: one NVMe disk keeps a thread busy, other disks three.
constexpr int kNvmeMembersPerThread = 1;
constexpr int kOtherMembersPerThread = 3;
constexpr int kMaxThreads = 64;

// From the third parity array on, no array gets more than its share of memory, and with more active disks than this
// every one gets the least.
constexpr std::size_t kArraysAlwaysConfigured = 2;
constexpr int kManyDisks = 108;
constexpr int kLeastStripeCache = 256;
constexpr int kShareDivisor = 2;

int AtoI(std::string_view text) { return std::atoi(std::string(text).c_str()); }

}  // namespace

// "abc" and "0" both read as 0 and give the fallback. "-3" is a number, so it is raised to the
// minimum instead.
int NormaliseStripeCacheSize(std::string_view configured, int fallback) {
  const int size = AtoI(configured);
  const std::string text(configured);
  if (size == 0) {
    LOG(LOG_WARNING, "Bad stripe cache size config %s, use default value %d", text.c_str(), fallback);
    return fallback;
  }
  if (size < RAID_STRIPE_CACHE_MIN) {
    LOG(LOG_WARNING, "Invalid stripe cache size %d, change it to %d", size, RAID_STRIPE_CACHE_MIN);
    return RAID_STRIPE_CACHE_MIN;
  }
  if (size > RAID_STRIPE_CACHE_MAX) {
    LOG(LOG_WARNING, "Invalid stripe cache size %d, chante it to %d", size, RAID_STRIPE_CACHE_MAX);
    return RAID_STRIPE_CACHE_MAX;
  }
  return size;
}

std::optional<int> GroupThreadCount(const std::optional<std::string>& setting, const ThreadFacts& facts) {
  const int none = 0;
  const int one = 1;
  // Without a setting only a plain member causes a write, and that write is 0.
  if (!setting) return facts.plainMember ? std::optional<int>(none) : std::nullopt;

  int threads = 0;
  if (std::string_view(*setting).substr(0, kAuto.size()) == kAuto) {
    if (facts.processors < kAutoMinProcessors || facts.diskSlots < kAutoMinDiskSlots) return none;
    if (!facts.ssdMember) return facts.plainMember ? none : one;
    const int perThread = facts.nvmeMember ? kNvmeMembersPerThread : kOtherMembersPerThread;
    // Seven internal SATA solid-state members give 7 / 3 = 2 threads. With 16 processors the other
    // bound is 16 / 4 = 4, so the answer is 2; on NVMe it would be min(4, 7) = 4.
    const int byMembers = facts.internalMembers / perThread;
    if (byMembers < 1) return facts.plainMember ? none : one;
    threads = std::min(facts.processors / kProcessorsPerThread, byMembers);
  } else {
    threads = AtoI(*setting);
  }
  threads = std::min(threads, kMaxThreads);
  // This comes before the sign check, so a plain member gives 0 even when the setting is negative.
  if (facts.plainMember) threads = none;
  if (threads < 0) return std::nullopt;
  return threads;
}

bool FlagMatches(std::string_view firstLine, std::string_view uuid) {
  // Every line starts with the empty string, so an empty UUID would match any flag without this
  // test.
  return !uuid.empty() && StartsWith(firstLine, uuid);
}

std::vector<int> PlanStripeCache(const std::vector<StripeCacheArray>& arrays, const StripeCacheFacts& facts) {
  uint64_t disks = 0;
  uint64_t held = 0;
  for (const StripeCacheArray& array : arrays) {
    disks += static_cast<uint64_t>(std::max(array.activeDisks, 0));
    if (array.currentSize) {
      held += static_cast<uint64_t>(std::max(*array.currentSize, 0)) * static_cast<uint64_t>(array.activeDisks);
    }
  }
  // Also keeps the division below from dividing by zero.
  if (disks == 0) return {};
  // A stripe-cache entry takes one page per disk, so pages divided by disks give a size. Pages
  // held by the present caches count as available, since they are being re-divided. With 100000
  // free pages and three arrays of 4 disks at 1024, the share is (100000 + 12288) / 2 / 12 = 4678.
  const uint64_t share = std::max<uint64_t>(kLeastStripeCache, (facts.freePages + held) / kShareDivisor / disks);

  std::vector<int> sizes;
  for (const StripeCacheArray& array : arrays) {
    const int wanted = array.override && !array.override->empty()
                           ? NormaliseStripeCacheSize(*array.override, facts.defaultSize)
                           : facts.defaultSize;
    // The number of sizes so far is the index of this array, so list order decides which two get
    // their wanted size in full.
    if (sizes.size() < kArraysAlwaysConfigured) {
      sizes.push_back(wanted);
    } else if (disks > kManyDisks && !facts.keepsLargeCaches) {
      sizes.push_back(kLeastStripeCache);
    } else {
      // The share only lowers a size: an override of 100 stays 100. The result never exceeds
      // `wanted`, so it fits an int.
      sizes.push_back(static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(wanted), share)));
    }
  }
  return sizes;
}

}  // namespace orva::raid
