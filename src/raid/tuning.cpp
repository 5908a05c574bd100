// The tuning policy of md arrays, the read-modify-write flag files and the tunables one by one.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>
#include <orva/platform/model.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/raid_tuning.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/superblock_store.h"
#include "raid/tuning_steps.h"

namespace {

// Tunes a single md array given by its path. OnArray checks the path, reads the array's record and
// hands it to a step in orva::raid, while the caller picks the answer for a missing path or an
// unreadable record. The deferred-write and resync-hint calls do without the record and go to
// their sysfs attribute directly. RAIDSysfsPolicyApply runs the tunables of a parity array and
// then has the stripe cache re-divided. The flag file's name is built in RAIDRmwFileGet alone, so
// setting, reading and removing the flag agree on it.
constexpr const char* kMdPrefix = "/dev/md";
constexpr const char* kFlagPrefix = "/usr/orva/etc/.rmw.md";
constexpr const char* kUnitSettings = ORVA_UNIT_SETTINGS_FILE;
// Holds the longest accepted value, "4096", with its terminator.
constexpr std::size_t kDeferRoom = 8;
constexpr int kDeferThresholdMin = 1;
constexpr int kDeferThresholdMax = 4096;
constexpr int kDeferGroupMin = 1;
constexpr int kDeferGroupMax = 4;
constexpr std::size_t kRMWRoom = 4;
constexpr std::size_t kHintsRoom = 512;
constexpr const char* kHintsAttribute = "enable_requested_resync_hints";

// The array record of a path: 1 read, 0 no such array, -1 failed (logged as the tunables do).
int ReadArray(const char* mdPath, orva::Owned<RAIDInfo>& info) {
  const int read = RAIDInfoGet(mdPath, Out(info));
  if (read != 1) LOG(LOG_ERR, "Failed to get RAID '%s' info.", mdPath);
  return read;
}

// What the step answers for the array of an md path, or `failed` when the path is missing or its array cannot be read.
template <class Step>
int OnArray(const char* mdPath, int failed, Step step) {
  // The comma sets the error first and then yields `failed`. The two check functions pass 0, so
  // their callers see the same answer for a failure and for a plain no.
  if (!mdPath) return SET_ERROR(OLIBC_ERR_BAD_PARAMETER), failed;
  orva::Owned<RAIDInfo> info;
  if (ReadArray(mdPath, info) != 1) return failed;
  return step(*info);
}

// The array's name as the deferred-write attributes take it: the path from its first "md".
const char* MdNameOf(const char* mdPath) {
  // "/dev/md2" gives "md2". The result points into the caller's path and lives only as long as
  // that does.
  const char* name = std::strstr(mdPath, "md");
  if (!name) LOG(LOG_ERR, "Failed to find md name in %s", mdPath);
  return name;
}

// A setting of this unit, else of the model: 1 with the value, 0 when neither has it, -1 when unreadable.
int UnitSetting(const char* key, std::string& value) {
  char buffer[kDeferRoom];
  // The unit's file is asked first, so its value wins over the model's. An unreadable unit file
  // ends the search with -1 and the model is not asked.
  for (const char* file : {kUnitSettings, orva::raid::kModelDefaults}) {
    const int found = OLIBCFileGetKeyValue(file, key, buffer, sizeof buffer, 0);
    if (found < 0) return FAIL("Failed to get customized %s", key);
    if (found == 1) {
      value = buffer;
      return 1;
    }
  }
  return 0;
}

// Only a negative answer is a failure. A 1, meaning the kernel lacks the attribute, becomes 0 like
// a write that was done.
int WriteDefer(const char* name, const char* attribute, const char* value) {
  return RAIDSysfsSet(name, attribute, value) < 0 ? -1 : 0;
}

// Writes the customized value of a deferred-write attribute to the array once the check, which logs what it refuses,
// answers 0 for it. 0 without a write when neither this unit nor the model customizes it.
template <class Check>
int AdjustDefer(const char* mdPath, const char* key, Check check) {
  if (!mdPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  const char* name = MdNameOf(mdPath);
  if (!name) return -1;
  std::string value;
  const int found = UnitSetting(key, value);
  // Nothing customized is a success that leaves the attribute as it was; -1 is passed on.
  if (found <= 0) return found;
  if (const int refused = check(key, value); refused != 0) return refused;
  return WriteDefer(name, key, value.c_str());
}

}  // namespace

void RAIDSysfsPolicyApply(const char* szMdPath) try {
  if (!szMdPath) {
    LOG(LOG_ERR, "Bad parameters");
    return;
  }
  orva::Owned<RAIDInfo> info;
  if (RAIDInfoGet(szMdPath, Out(info)) != 1) {
    LOG(LOG_ERR, "Failed to get %s info", szMdPath);
    return;
  }
  // ApplyParityTunables logs its failures and returns nothing, so the stripe cache is tuned
  // afterwards whatever happened there, and for arrays of other levels too.
  if (info->level & RAID_LEVELS_PARITY) orva::raid::ApplyParityTunables(*info);
  if (ORVARAIDStripeCacheTune() < 0) LOG(LOG_ERR, "Failed to tune RAID stripe cache size");
}
CATCH_NO_MEMORY()

int RAIDAllowRMWCheck(const char* szMdPath) try { return OnArray(szMdPath, 0, orva::raid::AllowRMW); }
CATCH_NO_MEMORY(0)

int RAIDAllowRMWSet(const char* szMdPath) try { return OnArray(szMdPath, -1, orva::raid::AllowRMWSet); }
CATCH_NO_MEMORY(-1)

int RAIDAllowRMWRemove(const char* szMdPath) {
  if (!szMdPath) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  char path[PATH_MAX];
  if (RAIDRmwFileGet(szMdPath, path, sizeof path) < 0) return FAIL("Failed to get rmw file name of %s", szMdPath);
  // A flag file that is already gone counts as removed, so the call can be repeated.
  if (unlink(path) != 0 && errno != ENOENT) return FAIL("Failed to remove %s, errno=%m", path);
  return 0;
}

// "/dev/md2" becomes "/usr/orva/etc/.rmw.md2". What follows the prefix must parse as an unsigned
// number, so "/dev/sda" and "/dev/mdx" are refused as bad parameters. The same error answers a
// buffer that the name cannot be copied into.
int RAIDRmwFileGet(const char* szMdPath, char* szBuffer, size_t cbBuffer) try {
  if (!szMdPath || !szBuffer) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const std::string_view path(szMdPath);
  const std::string_view prefix(kMdPrefix);
  if (!orva::StartsWith(path, prefix) || !orva::ParseUnsigned(path.substr(prefix.size()))) {
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  if (!orva::CopyText(szBuffer, cbBuffer, std::string(kFlagPrefix).append(path.substr(prefix.size())))) {
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDNeedRMWCheck(const char* szMdPath) try { return OnArray(szMdPath, 0, orva::raid::NeedRMW); }
CATCH_NO_MEMORY(0)

int RAIDEnableRMW(const char* szMdPath, int blOn) try {
  // Exactly 1 switches it on. Any other number, 2 included, switches it off.
  return OnArray(szMdPath, -1, [&](const RAIDInfo& info) { return orva::raid::EnableRMW(info, blOn == 1); });
}
CATCH_NO_MEMORY(-1)

int RAIDEnableRMWCheck(const char* szMdPath) {
  if (!szMdPath) return SET_ERROR(OLIBC_ERR_BAD_PARAMETER), 0;
  char value[kRMWRoom] = "";
  int read = RAIDSysfsGet(szMdPath, "enable_rmw", value, sizeof value);
  // A 1 says the attribute is not there, and only then is the stock one tried. A failed read of
  // the first is not retried on the second.
  if (read == 1) read = RAIDSysfsGet(szMdPath, "rmw_level", value, sizeof value);
  if (read != 0) return LOG(LOG_ERR, "Failed to get enable_rmw from [%s]", szMdPath), 0;
  return value[0] == '1' ? 1 : 0;
}

int RAIDEnableMultithread(const char* szMdPath) try { return OnArray(szMdPath, -1, orva::raid::EnableMultithread); }
CATCH_NO_MEMORY(-1)

int RAIDAdjustOrvaDeferMode(const char* szMdPath) try {
  return AdjustDefer(szMdPath, "orva_defer_mode", [](const char* key, const std::string& value) -> int {
    if (value == "0" || value == "1") return 0;
    return FAIL("Bad customized %s: %s", key, value.c_str());
  });
}
CATCH_NO_MEMORY(-1)

int RAIDAdjustOrvaDeferFlushThreshold(const char* szMdPath) try {
  return AdjustDefer(szMdPath, "orva_defer_flush_threshold", [](const char* key, const std::string& value) -> int {
    // Text without a leading number gives 0, which falls below the minimum of 1 and is refused
    // like any value out of range.
    const int threshold = std::atoi(value.c_str());
    if (threshold >= kDeferThresholdMin && threshold <= kDeferThresholdMax) return 0;
    return FAIL("Bad customized %s: %d", key, threshold);
  });
}
CATCH_NO_MEMORY(-1)

int RAIDAdjustOrvaDeferGroupDiskCntMax(const char* szMdPath, int count) try {
  constexpr const char* kKey = "orva_defer_group_disk_cnt_max";
  if (!szMdPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  const char* name = MdNameOf(szMdPath);
  if (!name) return -1;
  // The count comes from the caller and not from a settings file, so the range 1..4 is checked
  // here and AdjustDefer is not used.
  if (count < kDeferGroupMin || count > kDeferGroupMax) return FAIL("Bad customized %s: %d", kKey, count);
  return WriteDefer(name, kKey, std::to_string(count).c_str());
}
CATCH_NO_MEMORY(-1)

int RAIDEnableSkipCopy(const char* szMdPath) try {
  if (!szMdPath) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  // The model is asked here because the step writes the attribute regardless. An unsupported model
  // answers 0 before the array is read.
  if (!OLIBCSupportGet("support_skip_copy")) return 0;
  return OnArray(szMdPath, -1, orva::raid::EnableSkipCopy);
}
CATCH_NO_MEMORY(-1)

int RAIDSetDummyRead(const char* szMdPath) try { return OnArray(szMdPath, -1, orva::raid::SetDummyRead); }
CATCH_NO_MEMORY(-1)

int RAIDEnableFastRequestedResync(const char* szMdPath, int blOn) {
  if (!szMdPath) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const int on = blOn != 0 ? 1 : 0;
  // Unlike the deferred-write attributes, a missing attribute is a failure here, since any answer
  // but 0 is refused. Success is 1, not 0.
  if (RAIDSysfsSet(szMdPath, kHintsAttribute, on ? "1" : "0") != 0) {
    return FAIL("Failed to set [%s]'s %s to be [%d]", szMdPath, kHintsAttribute, on);
  }
  return 1;
}

int RAIDEnableFastRequestedResyncGet(const char* szMdPath) {
  if (!szMdPath) return SET_ERROR(OLIBC_ERR_BAD_PARAMETER), 0;
  char value[kHintsRoom] = "";
  if (RAIDSysfsGet(szMdPath, kHintsAttribute, value, sizeof value) != 0) {
    LOG(LOG_ERR, "Failed to get %s from [%s]", kHintsAttribute, szMdPath);
    return 0;
  }
  // Only the first character counts, so a line end after it does no harm.
  return value[0] == '1' ? 1 : 0;
}
