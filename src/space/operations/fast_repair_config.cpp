// The settings of fast repair, in the "FastRepair" section of raid_setting.conf:
//   fast_repair_enable            yes | no       default yes
//   fast_repair_auto_scrubbing    yes | no       default yes
//   fast_repair_max_usage         1 to 99 (%)    default 80
//   fast_repair_min_hint_size_mb  1 to 1024 MiB  default 16
// A missing value, or a number outside its range, reads as its default; the setters store what they are given.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include <orva/storage/raid_array.h>
#include <orva/storage/space_fast_repair.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "raid/raid_common.h"
#include "space/operations/raid_setting_value.h"

namespace {

constexpr const char* kSection = "FastRepair";
constexpr int kDecimal = 10;
constexpr const char* kYes = orva::space::kSettingYes;
constexpr const char* kNo = orva::space::kSettingNo;

enum class Form { kFlag, kNumber };

struct Setting {
  const char* key;
  Form form;
  int fallback;
  int lowest;
  int highest;
  const char* invalidLine;  // logged when a number is out of range
};

constexpr Setting kEnable{"fast_repair_enable", Form::kFlag, 1, 0, 1, nullptr};
constexpr Setting kAutoScrubbing{"fast_repair_auto_scrubbing", Form::kFlag, 1, 0, 1, nullptr};
constexpr Setting kMaxUsage{"fast_repair_max_usage", Form::kNumber, 80, 1, 99, "Invalid max usage. Set it to default"};
constexpr Setting kMinHintSize{"fast_repair_min_hint_size_mb",        Form::kNumber, 16, 1, 1024,
                               "Invalid hint size. Set it to default"};

int FlagOf(const Setting& setting, std::string_view text) {
  if (text == kYes) return 1;
  if (text == kNo) return 0;
  LOG(LOG_WARNING, "Value of %s is invalid(%s). Should be yes or no", setting.key, std::string(text).c_str());
  return 1;
}

int NumberOf(const Setting& setting, const std::string& text) {
  const long number = std::strtol(text.c_str(), nullptr, kDecimal);
  if (number < setting.lowest || number > setting.highest) {
    LOG(LOG_WARNING, "%s", setting.invalidLine);
    return setting.fallback;
  }
  return static_cast<int>(number);
}

int Get(const Setting& setting) try {
  const auto stored = orva::space::RaidSettingGet(kSection, setting.key);
  if (!stored.value) return setting.fallback;
  return setting.form == Form::kFlag ? FlagOf(setting, *stored.value) : NumberOf(setting, *stored.value);
}
CATCH_NO_MEMORY(setting.fallback)

int Set(const Setting& setting, int value) {
  const std::string text = setting.form == Form::kFlag ? (value ? kYes : kNo) : std::to_string(value);
  if (orva::space::RaidSettingSet(kSection, setting.key, text) < 0) return FAIL("Failed to set fast repair config.");
  return 0;
}

}  // namespace

int ORVAFastRepairConfigEnableGet(void) { return Get(kEnable); }
int ORVAFastRepairConfigAutoScrubbingGet(void) { return Get(kAutoScrubbing); }
int ORVAFastRepairConfigMaxUsageGet(void) { return Get(kMaxUsage); }
int ORVAFastRepairConfigMinHintSizeMBGet(void) { return Get(kMinHintSize); }

int ORVAFastRepairConfigEnableSet(int blEnabled) try {
  const int enabled = blEnabled ? 1 : 0;
  if (Set(kEnable, enabled) < 0) return -1;
  // Kernels without fast rebuild have no such parameter; the setting is then only stored.
  if (!orva::Exists(orva::raid::kFastRebuildParameter)) return 0;
  if (RAIDEnableFastRebuild(enabled) < 0) return FAIL("Failed to sync raid fast rebuild config to kernel");
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFastRepairConfigAutoScrubbingSet(int blEnabled) try { return Set(kAutoScrubbing, blEnabled ? 1 : 0); }
CATCH_NO_MEMORY(-1)

int ORVAFastRepairConfigMaxUsageSet(int percent) try { return Set(kMaxUsage, percent); }
CATCH_NO_MEMORY(-1)

int ORVAFastRepairConfigMinHintSizeMBSet(int sizeMiB) try { return Set(kMinHintSize, sizeMiB); }
CATCH_NO_MEMORY(-1)
