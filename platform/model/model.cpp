/*
 * Answers what the unit supports and how many disks it takes, from two key files of settings.
 * Every query goes through ValueOf, which looks a key up file by file; the value is then read
 * either as a yes/no answer or as a count. Nothing is cached here, so each query reads the files
 * again. A key that is missing or makes no sense gives 0, not an error.
 */
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/model.h>

#include "base/file.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "files/document.h"

namespace {

// The unit's own settings first: they win over the model's defaults.
constexpr const char* kKeyFiles[] = {ORVA_UNIT_SETTINGS_FILE, ORVA_MODEL_DEFAULTS_FILE};
constexpr std::string_view kYes = "yes";

// Read with the key files' own rules, but without their functions, which would touch the error slot.
std::optional<std::string> ValueOf(const char* key) {
  namespace files = orva::platform::files;
  if (!key) return std::nullopt;
  for (const char* file : kKeyFiles) {
    const auto content = orva::ReadFile(file);
    const auto document = content ? files::Parse(*content) : std::nullopt;
    if (!document) continue;
    // The first file that has the key decides, even when its value there is empty or invalid; a
    // file that cannot be read or parsed is passed over.
    if (const auto line = files::FindPair(*document, key, files::Whole(*document))) {
      return document->lines[*line].value;
    }
  }
  return std::nullopt;
}

// A count above 0, or 0.
int CountIn(std::string_view value) {
  const auto count = orva::ParseInt(value);
  // "24" gives 24, while "-3" and "3000000000" give 0: the upper bound keeps the cast to int from
  // changing the number.
  return count && *count > 0 && *count <= std::numeric_limits<int>::max() ? static_cast<int>(*count) : 0;
}

int CountOf(const char* key) {
  const auto value = ValueOf(key);
  return value ? CountIn(*value) : 0;
}

}  // namespace

int OLIBCSupportGet(const char* key) try {
  const auto value = ValueOf(key);
  // "yes" must match exactly, in lower case; a count such as "1" or "4" also means supported, and
  // "0" does not.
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

// CountOf can run out of memory, so the counts catch that themselves; the wrappers above leave it
// to OLIBCSupportGet.
int OLIBCMaxDiskGet(void) try { return CountOf("maxdisks"); }
CATCH_NO_MEMORY(0)

int OLIBCMaxSysRaidDiskGet(void) try { return CountOf("max_sys_raid_disks"); }
CATCH_NO_MEMORY(0)
