#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/model.h>

#include "base/file.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

// The unit's own settings first: they win over the model's defaults.
constexpr const char* kKeyFiles[] = {"/etc/orvainfo.conf", "/etc.defaults/orvainfo.conf"};
constexpr char kComment = '#';
constexpr char kQuote = '"';
constexpr std::string_view kYes = "yes";

// The value of a key in key="value" lines (the quotes optional), or nothing when no line sets it.
std::optional<std::string> ValueIn(std::string_view content, std::string_view key) {
  for (const auto& line : orva::Split(content, '\n')) {
    const std::string_view text = orva::TrimLine(line);
    const auto equals = text.find('=');
    if (text.empty() || text.front() == kComment || equals == std::string_view::npos) continue;
    if (orva::Trim(text.substr(0, equals)) != key) continue;
    std::string_view value = orva::Trim(text.substr(equals + 1));
    if (value.size() >= 2 && value.front() == kQuote && value.back() == kQuote)
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> ValueOf(const char* key) {
  if (!key) return std::nullopt;
  for (const char* file : kKeyFiles) {
    const auto content = orva::ReadFile(file);
    if (!content) continue;
    if (auto value = ValueIn(*content, key)) return value;
  }
  return std::nullopt;
}

// A count above 0, or 0.
int CountIn(std::string_view value) {
  const auto count = orva::ParseInt(value);
  return count && *count > 0 && *count <= std::numeric_limits<int>::max() ? static_cast<int>(*count) : 0;
}

int CountOf(const char* key) {
  const auto value = ValueOf(key);
  return value ? CountIn(*value) : 0;
}

}  // namespace

int OLIBCSupportGet(const char* key) try {
  const auto value = ValueOf(key);
  return value && (*value == kYes || CountIn(*value) > 0);
}
CATCH_NO_MEMORY(0)

int OLIBCSupportRAID(void) { return OLIBCSupportGet("support_raid"); }
int OLIBCSupportRAIDGroup(void) { return OLIBCSupportGet("supportraidgroup"); }
int OLIBCSupportSysAdjust(void) { return OLIBCSupportGet("support_sys_adjust"); }
int OLIBCSupportDualhead(void) { return OLIBCSupportGet("support_dual_head"); }
int OLIBCSupportSAS(void) { return OLIBCSupportGet("support_sas"); }
int OLIBCSupportPetaVolume(void) { return OLIBCSupportGet("support_peta_volume"); }
int OLIBCIsVKOV(void) { return OLIBCSupportGet("virtual_edition"); }
int OLIBCIsTuvKOV(void) { return OLIBCSupportGet("cloud_edition"); }
int OLIBCIsDockHarbor(void) { return OLIBCSupportGet("dock_harbor_edition"); }

int OLIBCMaxDiskGet(void) try { return CountOf("maxdisks"); }
CATCH_NO_MEMORY(0)

int OLIBCMaxSysRaidDiskGet(void) try { return CountOf("max_sys_raid_disks"); }
CATCH_NO_MEMORY(0)
