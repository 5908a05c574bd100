#include "md/md_sysfs.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <orva/platform/md.h>

#include "base/file.h"
#include "base/text.h"

namespace orva::platform::md {
namespace {

constexpr uint64_t kSectorsPerKiB = 2;

// The first line of an attribute, trimmed; empty when it cannot be read.
std::string Attribute(const std::string& path) {
  const auto content = ReadFile(path);
  if (!content) return {};
  return std::string(TrimLine(content->substr(0, content->find('\n'))));
}

bool HasWord(const std::string& list, std::string_view word) {
  const auto words = Split(list, ',');
  return std::any_of(words.begin(), words.end(), [&](const std::string& each) { return TrimLine(each) == word; });
}

// A member keeps its slot working only while md counts it in sync and its disk is still there: a pulled disk stays
// "in_sync" until I/O to it fails, and only its "block" link shows that it is gone.
std::vector<bool> LostSlots(const std::string& mdDirectory, int raidDisks) {
  std::vector<bool> lost(static_cast<std::size_t>(std::max(raidDisks, 0)), true);
  for (const auto& entry : EntriesOf(mdDirectory)) {
    if (!StartsWith(entry, "dev-")) continue;
    const std::string member = PathIn(mdDirectory, entry);
    const auto slot = ParseInt(Attribute(member + "/slot"));
    if (!slot || *slot < 0 || *slot >= raidDisks) continue;
    const std::string state = Attribute(member + "/state");
    struct stat device{};
    if (HasWord(state, "in_sync") && !HasWord(state, "faulty") && ::stat((member + "/block").c_str(), &device) == 0) {
      lost[static_cast<std::size_t>(*slot)] = false;
    }
  }
  return lost;
}

// Whether the lost slots leave the data whole at that level. A level without a rule here is judged by its
// array_state alone, so that it still reads as degraded rather than as whole when a slot is lost.
bool Survives(int level, const std::vector<bool>& lost) {
  const auto count = static_cast<std::size_t>(std::count(lost.begin(), lost.end(), true));
  switch (level) {
    case kLinear:
    case kRaid0:
      return count == 0;
    case kRaid1:
      return count < lost.size();
    case kRaid4:
    case kRaid5:
      return count < 2;
    case kRaid6:
      return count < 3;
    case kRaid10:
      for (std::size_t first = 0; first + 1 < lost.size(); first += 2) {
        if (lost[first] && lost[first + 1]) return false;
      }
      return true;
    default:
      return true;
  }
}

struct SyncWord {
  std::string_view word;
  uint64_t kind;
};
constexpr SyncWord kSyncWords[] = {
    {"resync", OLIBC_MD_SYNC_RESYNC}, {"recover", OLIBC_MD_SYNC_RECOVER}, {"reshape", OLIBC_MD_SYNC_RESHAPE},
    {"check", OLIBC_MD_SYNC_CHECK},   {"repair", OLIBC_MD_SYNC_REPAIR},
};

// The kind of sync that runs. An "idle" array may keep a reshape position (a dead one does), but nothing runs in it.
uint64_t SyncKind(const std::string& mdDirectory) {
  const std::string action = Attribute(mdDirectory + "/sync_action");
  for (const auto& [word, kind] : kSyncWords) {
    if (action == word) return kind;
  }
  if (action == "frozen") {
    const std::string position = Attribute(mdDirectory + "/reshape_position");
    if (!position.empty() && position != "none") return OLIBC_MD_SYNC_RESHAPE;
  }
  return OLIBC_MD_SYNC_NONE;
}

// "N / M" sectors.
std::optional<Sync> Completed(const std::string& text) {
  const auto fields = Fields(text);
  if (fields.size() != 3 || fields[1] != "/") return std::nullopt;
  const auto done = ParseUnsigned(fields[0]);
  const auto total = ParseUnsigned(fields[2]);
  if (!done || !total) return std::nullopt;
  return Sync{0, *done, *total};
}

}  // namespace

int StatusOf(const std::string& mdDirectory, int level, int raidDisks) {
  // Neither "degraded" nor "array_state" alone tells: RAID0, linear and inactive arrays have no "degraded", and a
  // dead RAID5 can read "write-pending".
  const std::string arrayState = Attribute(mdDirectory + "/array_state");
  if (arrayState == "broken" || arrayState == "inactive") return OLIBC_MD_STATUS_CRASHED;
  const std::vector<bool> lost = LostSlots(mdDirectory, raidDisks);
  if (!Survives(level, lost)) return OLIBC_MD_STATUS_CRASHED;
  if (std::find(lost.begin(), lost.end(), true) != lost.end()) return OLIBC_MD_STATUS_DEGRADED;
  return OLIBC_MD_STATUS_NORMAL;
}

Sync SyncOf(const std::string& mdDirectory) {
  const uint64_t kind = SyncKind(mdDirectory);
  if (kind == OLIBC_MD_SYNC_NONE) return {};
  // While the position is "delayed" or "none" the sync has not moved yet; a total of 0 would read as idle.
  Sync sync =
      Completed(Attribute(mdDirectory + "/sync_completed"))
          .value_or(Sync{0, 0, ParseUnsigned(Attribute(mdDirectory + "/component_size")).value_or(0) * kSectorsPerKiB});
  sync.kind = kind;
  return sync;
}

}  // namespace orva::platform::md
