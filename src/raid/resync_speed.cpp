// The global md resync speed limits: the stored choice in "ResyncSpeed" of the RAID settings file, and the kernel's
// limits that follow it.
#include <fcntl.h>

#include <array>
#include <cstdint>
#include <string>

#include <orva/platform/containers.h>
#include <orva/storage/raid_resync.h>
#include <orva/storage/raid_tuning.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "raid/tuning_steps.h"

// The refusal of limits that would put min above max, with max and min.
#define LIMIT_MISMATCH "speed_limit_max (%d) should be larger than speed_limit_min (%d)"

namespace {

using orva::raid::kRaidSettingsFile;
constexpr const char* kSpeedMaxFile = "/proc/sys/dev/raid/speed_limit_max";
constexpr const char* kSpeedMinFile = "/proc/sys/dev/raid/speed_limit_min";
constexpr const char* kSection = "ResyncSpeed";
constexpr const char* kOptionKey = "resync_speed_option";
constexpr const char* kMaxKey = "max_resync_speed";
constexpr const char* kMinKey = "min_resync_speed";
constexpr const char* kFaster = "resync_faster";
constexpr const char* kSlower = "resync_slower";
constexpr const char* kManual = "resync_manual";
constexpr int kHashSize = 16;
// A limit file holds one short decimal line.
constexpr size_t kLimitLineSize = 64;

// max comes first, and the unnamed braces in kDefaults, LimitsOf and ORVARAIDResyncSpeedSet depend
// on that order. Swapping the fields would silently swap the limits.
struct Limits {
  int max;
  int min;
};

constexpr Limits kDefaults{RAID_RESYNC_SPEED_MAX, RAID_RESYNC_SPEED_SLOWER_MIN};

// The limits an option stands for; the manual one takes the caller's.
std::optional<Limits> LimitsOf(std::string_view option, Limits given) {
  // The faster and slower options share the same max and differ only in min. The caller's numbers
  // are ignored for both.
  if (option == kFaster) return Limits{RAID_RESYNC_SPEED_MAX, RAID_RESYNC_SPEED_FASTER_MIN};
  if (option == kSlower) return kDefaults;
  if (option == kManual) return given;
  return std::nullopt;
}

// A leading decimal number, as the kernel writes it.
std::optional<int> Number(std::string_view text) {
  // Only the first field is read, so text after the number does no harm: "1000 abc" gives 1000.
  const auto fields = orva::Fields(text);
  if (fields.empty()) return std::nullopt;
  const auto value = orva::ParseInt(fields[0]);
  // The range is checked before narrowing to int: 3000000000 parses but gives nothing instead of
  // wrapping to a negative limit.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

// A negative result means failure, while an empty file or a blank line reads as 0. Callers
// therefore test for below 0, not for 0.
int ReadLimit(const char* file, const char* what) {
  orva::Stream stream(fopen(file, "re"));
  if (!stream) return FAIL("Can't open [%s] for reading, error=%m", file);
  char line[kLimitLineSize] = "";
  if (!fgets(line, sizeof line, stream.get())) {
    // fgets gives null both at the end of an empty file and on a read error; ferror tells them
    // apart.
    if (ferror(stream.get())) return FAIL("Can't read %s from %s", what, file);
    return 0;
  }
  if (orva::TrimLine(line).empty()) return 0;
  const auto value = Number(line);
  if (!value) return FAIL("Can't read %s from %s", what, file);
  return *value;
}

int WriteLimit(const char* file, int value) {
  const std::string text = std::to_string(value);
  orva::Fd fd(open(file, O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd) return FAIL("Can't open [%s] for writing, error=%m", file);
  // The number has to go out in one write. A short count is treated as failure rather than
  // continued, because the remaining digits could be taken as a number of their own.
  const auto written = orva::RetryOnInterrupt([&] { return write(fd.Get(), text.data(), text.size()); });
  if (written != static_cast<ssize_t>(text.size()) || !fd.Close()) {
    return FAIL("Can't write value (%s) to %s", text.c_str(), file);
  }
  return 0;
}

// The numbers are stored beside the option's name, also for the fixed options. StoredLimits reads
// back only the numbers, so they are what reaches the kernel.
int StoreSection(std::string_view option, Limits limits) {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) throw std::bad_alloc();
  OLIBCSzHash* raw = hash.get();
  const std::string max = std::to_string(limits.max), min = std::to_string(limits.min);
  for (const auto& [key, value] :
       {std::pair<const char*, std::string>{kOptionKey, std::string(option)},
        std::pair<const char*, std::string>{kMaxKey, max}, std::pair<const char*, std::string>{kMinKey, min}}) {
    if (OLIBCSzHashSetValue(&raw, key, value.c_str()) < 0) {
      return FAIL("Failed to set hash value of '%s' to '%s'", key, value.c_str());
    }
  }
  if (ORVARaidConfigSetSection(kSection, hash.get()) < 0) {
    return FAIL("Failed to set section '%s' to file '%s'", kSection, kRaidSettingsFile);
  }
  return 0;
}

// The stored limits. A section without keys is written with the defaults; a read that failed writes nothing.
std::optional<Limits> StoredLimits() {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) throw std::bad_alloc();
  OLIBCSzHash* raw = hash.get();
  const int keys = ORVARaidConfigGetSection(kSection, &raw);
  if (keys < 0) {
    LOG(LOG_ERR, "Failed to get section '%s' in file '%s'", kSection, kRaidSettingsFile);
    return std::nullopt;
  }
  if (keys == 0) {
    LOG(LOG_ERR, "Section '%s' in file '%s' not found", kSection, kRaidSettingsFile);
    // The call goes straight to StoreSection and does not read the settings again, so there is no
    // recursion. If the defaults cannot be written, nothing is returned, although they are known.
    if (ORVARaidDefaultResyncSpeedSet() < 0) {
      LOG(LOG_ERR, "Failed to set default resync speed section in file '%s'", kRaidSettingsFile);
      return std::nullopt;
    }
    return kDefaults;
  }
  Limits limits{};
  // Both keys must be present and numeric. One bad value discards the pair, so a stored max is not
  // combined with a made-up min.
  for (const auto& [key, into] : {std::pair{kMaxKey, &limits.max}, std::pair{kMinKey, &limits.min}}) {
    const char* text = OLIBCSzHashGetValue(hash.get(), key);
    const auto value = text ? Number(text) : std::nullopt;
    if (!value) {
      LOG(LOG_ERR, "Failed to get value of key '%s' in hash '%s'", key, kSection);
      return std::nullopt;
    }
    *into = *value;
  }
  return limits;
}

}  // namespace

int ORVARaidDefaultResyncSpeedSet(void) try { return StoreSection(kSlower, kDefaults); }
CATCH_NO_MEMORY(-1)

int ORVARAIDResyncSpeedGetFromConfig(int* pMax, int* pMin) try {
  if (!pMax || !pMin) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  *pMax = kDefaults.max;
  *pMin = kDefaults.min;
  // The outputs already hold the defaults at this point, so a failed read returns -1 but still
  // leaves the caller a usable pair.
  const auto limits = StoredLimits();
  if (!limits) return -1;
  *pMax = limits->max;
  *pMin = limits->min;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVARAIDResyncSpeedSet(const char* szOption, int max, int min) try {
  // This function reports 1 for success and 0 for failure, running out of memory included, unlike
  // its neighbours with 0 and -1.
  if (!szOption) {
    LOG(LOG_ERR, "Bad parameter");
    return 0;
  }
  // The check comes before the option is looked at, so a reversed pair is refused even with the
  // faster or slower option, which would not use it. Equal values pass.
  if (min > max) {
    LOG(LOG_ERR, LIMIT_MISMATCH, max, min);
    return 0;
  }
  const auto limits = LimitsOf(szOption, {max, min});
  if (!limits) {
    LOG(LOG_ERR, "Unknown speed option");
    return 0;
  }
  // Storing comes first because ORVARAIDResyncSpeedUpdate takes its limits from the settings file.
  // If the update then fails, the result is 0 but the new choice stays stored.
  if (StoreSection(szOption, *limits) < 0) return 0;
  if (ORVARAIDResyncSpeedUpdate() < 0) {
    LOG(LOG_ERR, "Failed to upate RAID resync speed");
    return 0;
  }
  return 1;
}
CATCH_NO_MEMORY(0)

int ORVARAIDResyncSpeedUpdate(void) try {
  const auto limits = StoredLimits();
  if (!limits) return -1;
  // The kernel must never see min above max, so the limit that moves toward the other goes second.
  const bool minFirst = RAIDGlobalSyncSpeedMaxGet() >= limits->min;
  // Say the kernel has max 200 and min 100. For 80 and 50, 200 >= 50 puts min first: 100 to 50,
  // then 200 to 80; max first would be refused, as 80 is below 100. For 500 and 300, 200 < 300
  // puts max first, making room for the new min.
  const std::pair<const char*, int (*)(int)> setMax{kMaxKey, RAIDGlobalSyncSpeedMaxSet};
  const std::pair<const char*, int (*)(int)> setMin{kMinKey, RAIDGlobalSyncSpeedMinSet};
  for (const auto& [key, set] : minFirst ? std::array{setMin, setMax} : std::array{setMax, setMin}) {
    // Comparing the key pointers is enough, as both pairs hold these same constants. A failure
    // stops the loop, and a limit set in the first round is not put back.
    if (set(key == kMaxKey ? limits->max : limits->min) < 0) return FAIL("Failed to update '%s'", key);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDGlobalSyncSpeedMaxGet(void) { return ReadLimit(kSpeedMaxFile, "sync_speed_max"); }

int RAIDGlobalSyncSpeedMinGet(void) { return ReadLimit(kSpeedMinFile, "sync_speed_min"); }

// The new max is checked against the min the kernel has now, not the stored one, which is why the
// order in ORVARAIDResyncSpeedUpdate matters. A max equal to min is accepted.
int RAIDGlobalSyncSpeedMaxSet(int kibps) {
  const int min = RAIDGlobalSyncSpeedMinGet();
  if (min < 0) return FAIL("Can't get the value of speed_limit_min");
  if (kibps < min) return FAIL(LIMIT_MISMATCH, kibps, min);
  return WriteLimit(kSpeedMaxFile, kibps);
}

// The mirror of the max setter. A max that reads as 0 refuses every min above 0.
int RAIDGlobalSyncSpeedMinSet(int kibps) {
  const int max = RAIDGlobalSyncSpeedMaxGet();
  if (max < 0) return FAIL("Can't get the value of speed_limit_max");
  if (kibps > max) return FAIL(LIMIT_MISMATCH, max, kibps);
  return WriteLimit(kSpeedMinFile, kibps);
}
