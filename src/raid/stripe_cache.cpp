// The stripe cache of parity arrays: one array's size and memory, and the division of memory among all of them.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/model.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_tuning.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/tuning_policy.h"
#include "raid/tuning_steps.h"

namespace {

constexpr std::string_view kMdPrefix = "/dev/md";
constexpr std::size_t kSizeRoom = 16;
constexpr std::size_t kUsageRoom = 256;
constexpr std::size_t kReuseIdRoom = 64;
constexpr const char* kOverrideSection = "StripeCacheSize";
constexpr const char* kLargeCacheModel = "orvanite_purley_zt7300";

// Only the beginning is checked, so "/dev/md2" passes and a bare "md2" does not. Null is refused
// here, before a caller hands the path on.
bool IsMdPath(const char* path) { return path && orva::StartsWith(path, kMdPrefix); }

// Free memory in pages, without overflow whatever the unit sysinfo counts in.
uint64_t FreePages(const struct sysinfo& memory) {
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // A unit of 0 is taken as 1 byte; the remainder below would otherwise divide by zero.
  const uint64_t unit = memory.mem_unit ? memory.mem_unit : 1;
  const uint64_t free = memory.freeram;
  // When the unit divides the page, no multiplication is needed: with 4096-byte pages and a unit
  // of 1024, 100 free units are 100 / 4 = 25 pages.
  if (page % unit == 0) return free / (page / unit);
  // Quotient and remainder are converted apart so that free * unit, which could overflow, is not
  // formed. With a unit of 65536 and pages of 4096, 10 units give 0 + 10 * 65536 / 4096 = 160
  // pages.
  return free / page * unit + free % page * unit / page;
}

using Overrides = std::map<std::string, std::string>;

// Sizes are keyed by the array's path, and a later call for the same path replaces the earlier
// size. Arrays without parity have no stripe cache and are passed over.
void OverrideParityArrays(const RAIDList* arrays, const std::string& size, Overrides& overrides) {
  for (const RAIDList& node : orva::Each(const_cast<RAIDList*>(arrays))) {
    if (node.pInfo && (node.pInfo->level & RAID_LEVELS_PARITY)) overrides[node.pInfo->szPath] = size;
  }
}

// The configured sizes of the arrays of every pool named in "StripeCacheSize", and of the SSD caches that serve
// its volumes. Failures are logged: without an override an array gets the model's size.
Overrides PoolOverrides() {
  Overrides overrides;
  orva::Owned<OLIBCSzHash> section(OLIBCSzHashAlloc(0));
  if (!section) throw std::bad_alloc();
  OLIBCSzHash* raw = section.get();
  const int keys = ORVARaidConfigGetSection(kOverrideSection, &raw);
  if (keys < 0) LOG(LOG_ERR, "Failed to get stripe cache size config");
  // Without keys there is nothing to look up, so the pools and their caches are not enumerated at
  // all.
  if (keys <= 0) return overrides;

  orva::Owned<SpaceInfo> pools;
  if (ORVASpacePoolInfoEnum(Out(pools)) < 0) {
    LOG(LOG_ERR, "Failed to enumerate all space" ERRSLOT_FMT, ERRSLOT);
    return overrides;
  }
  for (const SpaceInfo& pool : orva::Each(pools.get())) {
    if (ORVASpaceIsTransientState(&pool)) continue;
    char reuseId[kReuseIdRoom] = "";
    // The pool's reuse ID is its key in the section; a pool without one cannot be matched and gets
    // no override.
    if (ORVASpaceStoagePoolReuseIDGet(&pool, reuseId, sizeof reuseId) < 1) continue;
    const char* size = OLIBCSzHashGetValue(raw, reuseId);
    if (!size) continue;
    OverrideParityArrays(pool.pRaidList, size, overrides);
    orva::Owned<SpaceInfo> caches;
    // A failed lookup and a pool without caches look alike here: the pool's own arrays keep their
    // override and the loop goes on.
    if (ORVASpaceSSDCacheInfoGetByPoolPath(pool.szPath, Out(caches)) > 0) {
      for (const SpaceInfo& cache : orva::Each(caches.get())) OverrideParityArrays(cache.pRaidList, size, overrides);
    }
  }
  return overrides;
}

}  // namespace

int ORVARAIDMdStripeCacheSizeGet(const char* szMdPath) {
  if (!IsMdPath(szMdPath)) return FAIL("illegal device path: %s ", szMdPath ? szMdPath : "NULL");
  char value[kSizeRoom] = "";
  if (RAIDSysfsGet(szMdPath, "stripe_cache_size", value, sizeof value) != 0) {
    return FAIL("Failed to get stripe_cache_size from [%s]", szMdPath);
  }
  // Text without a leading number gives 0, so a negative result comes only from a refused path, a
  // failed read or a negative number in the text.
  return std::atoi(value);
}

// A result of 0 says the write was accepted, not that this size is in force;
// ORVARAIDStripeCacheTune reads the value back to find out.
int ORVARAIDMdStripeCacheSizeSet(const char* szMdPath, int size) try {
  if (!IsMdPath(szMdPath)) return FAIL("illegal device path: %s ", szMdPath ? szMdPath : "NULL");
  const std::string value = std::to_string(size);
  if (RAIDSysfsSet(szMdPath, "stripe_cache_size", value.c_str()) != 0) {
    return FAIL("Failed to change stripe cache size of [%s] to [%s]", szMdPath, value.c_str());
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int64_t ORVARAIDMdStripeCacheMemoryUsageGet(const char* szMdPath) {
  if (!IsMdPath(szMdPath)) return FAIL("Illegal device path: %s ", szMdPath ? szMdPath : "NULL path");
  char value[kUsageRoom] = "";
  const int read = RAIDSysfsGet(szMdPath, "stripe_cache_memory_usage", value, sizeof value);
  // A result of 1 is kept apart from other failures: an array type without this attribute uses no
  // stripe cache memory, so the answer is 0 and not an error.
  if (read == 1) {
    LOG(LOG_ERR, "Non-support raid type of %s to get 'stripe_cache_memory_usage'", szMdPath);
    return 0;
  }
  if (read != 0) return FAIL("Failed to get stripe_cache_memory_usage from [%s]", szMdPath);
  return std::strtoll(value, nullptr, 10);
}

// Gives 0 when no array read back a size other than the one asked, 1 when at least one did, and -1
// when tuning could not be carried through. An array that cannot be set or read back is only
// logged and does not change the result.
int ORVARAIDStripeCacheTune(void) try {
  struct sysinfo memory{};
  if (sysinfo(&memory) != 0) return FAIL("Failed to get system information, errno=%m");
  orva::Owned<RAIDList> arrays;
  const int count = RAIDInfoEnum(Out(arrays));
  if (count < 0) return FAIL("Failed to enumerate RAID info" ERRSLOT_FMT, ERRSLOT);
  // Finding no arrays is a failure only where OLIBCSupportRAID holds; elsewhere there is simply
  // nothing to tune.
  if (count == 0 || !arrays) return OLIBCSupportRAID() ? -1 : 0;

  const auto model = orva::raid::ModelValue("unique");
  if (!model) LOG(LOG_ERR, "Failed to get model name");
  orva::raid::StripeCacheFacts facts;
  facts.freePages = FreePages(memory);
  // Without a model name the tuning goes on, and the array sizes are planned as for a model that
  // does not keep large caches.
  facts.keepsLargeCaches = model && *model == kLargeCacheModel;
  facts.defaultSize = RAID_STRIPE_CACHE_DEFAULT;
  const auto configured = orva::raid::ModelValue("raid_stripe_cache_size");
  if (configured && !configured->empty()) {
    facts.defaultSize = orva::raid::NormaliseStripeCacheSize(*configured, RAID_STRIPE_CACHE_DEFAULT);
  }
  const Overrides overrides = PoolOverrides();

  // The two vectors grow in step, so parity[i] is the array that plan[i] describes. The pointers
  // are borrowed from arrays, which must outlive the loop that sets the sizes.
  std::vector<const RAIDInfo*> parity;
  std::vector<orva::raid::StripeCacheArray> plan;
  for (const RAIDList& node : orva::Each(arrays.get())) {
    if (!node.pInfo || !(node.pInfo->level & RAID_LEVELS_PARITY)) continue;
    orva::raid::StripeCacheArray array;
    array.activeDisks = node.pInfo->activeDisks;
    const int size = ORVARAIDMdStripeCacheSizeGet(node.pInfo->szPath);
    // An array whose size cannot be read stays in the plan with the initial currentSize, so its
    // disks still count when memory is divided.
    if (size < 0) {
      LOG(LOG_ERR, "Failed to get RAID stripe cache size" ERRSLOT_FMT, ERRSLOT);
    } else {
      array.currentSize = size;
    }
    if (const auto found = overrides.find(node.pInfo->szPath); found != overrides.end()) array.override = found->second;
    parity.push_back(node.pInfo);
    plan.push_back(array);
  }

  // Memory is divided among all arrays together, so the plan must be complete before the first
  // size is set. The sizes must come back in the plan's order and be no more than its entries, as
  // i also indexes parity.
  const std::vector<int> sizes = orva::raid::PlanStripeCache(plan, facts);
  bool differs = false;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const char* md = parity[i]->szPath;
    const auto asked = static_cast<unsigned long>(sizes[i]);
    if (ORVARAIDMdStripeCacheSizeSet(md, sizes[i]) < 0) {
      LOG(LOG_ERR, "failed to set RAID %s stripe cache size to %lu" ERRSLOT_FMT, md, asked, ERRSLOT);
      continue;
    }
    // The kernel may settle on another size than the one written, so the value is read back and a
    // difference reported through the result.
    const int result = ORVARAIDMdStripeCacheSizeGet(md);
    if (result < 0) {
      LOG(LOG_ERR, "failed to get RAID %s stripe cache size", md);
    } else if (result != sizes[i]) {
      LOG(LOG_INFO, "Set RAID %s stripe cache size to %lu but result %d", md, asked, result);
      differs = true;
    }
  }
  return differs ? 1 : 0;
}
CATCH_NO_MEMORY(-1)
