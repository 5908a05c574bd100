/*
 * Turns a build record into key=value text and back, and composes and parses the file names that
 * carry its pid and sequence. Writing goes through BuildFileText, which joins lists within fixed
 * limits; reading goes through ApplyBuildFileValues, which asks a lookup function for each key and
 * converts what it gets. The separators and name parts are shared constants, so the two directions
 * must change together. A new key needs a line in the writer, a step in the reader and an entry in
 * kBuildFileKeys. Nothing here touches the disk; apart from logging, the functions work on their
 * arguments.
 */
#include "space/model/build_file_text.h"

#include <climits>
#include <cstdint>

#include <orva/platform/errors.h>

#include "base/log.h"
#include "base/text.h"
#include "util/sz_list.h"

namespace orva::space {

namespace {

constexpr std::string_view kBuildFilePrefix = "space_building_";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr const char* kNewRaidFormat = "newraid_%d";
constexpr char kListSeparator = ',';
constexpr char kGroupSeparator = ';';
constexpr char kRaidSeparator = '|';
// The limits for paths and for short texts. CopyCut also respects the real size of the field, so
// the smaller of the two decides.
constexpr std::size_t kLongPathMax = 256;
constexpr std::size_t kShortTextMax = 127;

std::optional<int> WholeInt(std::string_view text) {
  const auto value = ParseInt(text);
  // Numbers beyond int are refused instead of wrapped: "2147483648" gives nothing.
  if (!value || *value < INT_MIN || *value > INT_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

// "<pid>_<seq>" with a pid above 0.
std::optional<BuildFileName> ParsePair(std::string_view text) {
  // The first underscore splits the text, so "812_3" gives pid 812 and sequence 3. The pid must be
  // at least 1, while the sequence has no lower bound here.
  const auto underscore = text.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  const auto pid = WholeInt(text.substr(0, underscore));
  const auto seq = WholeInt(text.substr(underscore + 1));
  if (!pid || *pid < 1 || !seq) return std::nullopt;
  return BuildFileName{*pid, *seq, false};
}

// Doubled or trailing separators do no harm: "sda,,sdb," gives "sda" and "sdb".
std::vector<std::string> NonEmptyPieces(std::string_view text, char separator) {
  std::vector<std::string> pieces = Split(text, separator);
  std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
  return pieces;
}

// Copies at most max characters of a text into a field of max + 1 bytes.
template <std::size_t N>
void CopyCut(char (&field)[N], std::string_view text, std::size_t max) {
  static_assert(N > 0);
  // With a field of 128 bytes and a max of 127, a text of 200 characters keeps its first 127 and
  // the zero lands in the last byte.
  const std::size_t length = std::min({text.size(), max, N - 1});
  text.copy(field, length);
  field[length] = '\0';
}

// Appends the pieces of a comma-separated value to a list, made when missing.
bool AppendPieces(OLIBCSzList** list, std::string_view value) {
  for (const std::string& piece : NonEmptyPieces(value, kListSeparator)) {
    if (OLIBCSzListPush(list, piece.c_str()) < 0) return false;
  }
  return true;
}

// The C groups of parsed ones, each target the raid name with isNew 0; nothing when one cannot be made.
OwnedGroups GroupsOf(const std::vector<DiskGroupText>& parsed) {
  OwnedGroups head;
  for (const DiskGroupText& text : parsed) {
    SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
    if (!group) return nullptr;
    // The new group joins the owned list before its target and disks are filled in, so an early
    // return frees it together with the groups before it.
    head.reset(ORVASpaceMultiDiskGroupInPush(group, head.release()));
    group->pTarget = ORVASpaceMultiRAIDAddDiskInAlloc(text.raid.c_str(), 0);
    if (!group->pTarget || !group->pDisks) return nullptr;
    for (const std::string& disk : text.disks) {
      if (OLIBCSzListPush(&group->pDisks, disk.c_str()) < 0) return nullptr;
    }
  }
  return head;
}

}  // namespace

// The name part repeats kBuildFilePrefix. If the two differ, ParseBuildFileName no longer
// recognizes the files written here, and listing and cleanup pass them by.
std::string BuildFilePath(int pid, int seq) { return Format("%s/space_building_%d_%d", kRunFolder, pid, seq); }

std::string BuildFileTemporaryPath(int pid, int seq) { return BuildFilePath(pid, seq) + std::string(kTemporarySuffix); }

std::string PersistentCopyPath(int pid, int seq) { return Format("%s/%d_%d", kPersistentFolder, pid, seq); }

// Has no sequence: all build files of a process share one marker.
std::string BusyMarkerPath(int pid) { return Format("%s/space_busy.%d", kMarkerFolder, pid); }

std::optional<BuildFileName> ParseBuildFileName(std::string_view name) {
  if (!name.starts_with(kBuildFilePrefix)) return std::nullopt;
  name.remove_prefix(kBuildFilePrefix.size());
  // The suffix must go before the pair is parsed, or "0.tmp" would be taken for the sequence.
  // "space_building_812_0.tmp" becomes "812_0" and yields pid 812, sequence 0, temporary.
  const bool temporary = name.ends_with(kTemporarySuffix);
  if (temporary) name.remove_suffix(kTemporarySuffix.size());
  auto parsed = ParsePair(name);
  if (parsed) parsed->temporary = temporary;
  return parsed;
}

std::optional<BuildFileName> ParsePersistentName(std::string_view name) { return ParsePair(name); }

std::string JoinWithin(const std::vector<std::string>& pieces, char separator, std::size_t max) {
  std::string text;
  for (const std::string& piece : pieces) {
    // The separator counts only when something stands before it. With a max of 7, "sda" takes 3
    // and "sdb" another 4, which just fits; a third piece "sdc" would make 11 and is left out.
    const std::size_t added = piece.size() + (text.empty() ? 0 : 1);
    if (text.size() + added > max) {
      LOG(LOG_WARNING, "list cut after %zu characters, before '%s'", text.size(), piece.c_str());
      // Stops at the first piece that does not fit, even if a later one would, so the result is an
      // unbroken run from the start.
      break;
    }
    if (!text.empty()) text += separator;
    text += piece;
  }
  return text;
}

std::string MultiRaidDisksText(const SpaceMultiDiskGroupIn* groups, int buildTask) {
  std::vector<std::string> pieces;
  // Advances for new arrays only. Outside a creation, the groups new, "/dev/md3", new are named
  // "newraid_0", "/dev/md3" and "newraid_1".
  int newArrays = 0;
  for (const SpaceMultiDiskGroupIn* group = groups; group; group = group->pNext) {
    const SpaceMultiRAIDAddDiskIn* target = group->pTarget;
    // The null test stands before isNew is read, and a group without target counts as new. The
    // path is therefore read only from a target that exists.
    const bool isNew = buildTask == SPACE_TASK_CREATE || !target || target->isNew == 1;
    const std::string raid = isNew ? Format(kNewRaidFormat, newArrays++) : std::string(target->szPath);
    pieces.push_back(raid + kRaidSeparator + JoinWithin(ItemsOf(group->pDisks), kListSeparator, kGroupDisksMax));
  }
  // A group that does not fit is dropped whole, so the value does not end in half a group.
  return JoinWithin(pieces, kGroupSeparator, kListValueMax);
}

std::optional<std::vector<DiskGroupText>> ParseMultiRaidDisks(std::string_view value) {
  std::vector<DiskGroupText> groups;
  for (const std::string& piece : NonEmptyPieces(value, kGroupSeparator)) {
    // A raid name without "|", then the disks up to the first blank.
    const auto bar = piece.find(kRaidSeparator);
    const std::string_view rest =
        bar == std::string::npos ? std::string_view{} : std::string_view(piece).substr(bar + 1);
    // Without a blank the search gives npos and the whole rest is kept. From "/dev/md2|sda3,sdb3
    // x" come the raid "/dev/md2" and the disks "sda3,sdb3".
    const std::string_view disks = rest.substr(0, rest.find_first_of(" \t\r\n\v\f"));
    if (bar == 0 || bar == std::string::npos || disks.empty()) {
      LOG(LOG_ERR, "Failed to parse raid path and disk list, string='%s'", piece.c_str());
      // One bad piece rejects the whole value, so the caller does not act on part of the groups.
      return std::nullopt;
    }
    groups.push_back({piece.substr(0, bar), NonEmptyPieces(disks, kListSeparator)});
  }
  // Reached by an empty value or one made of separators only.
  if (groups.empty()) {
    LOG(LOG_ERR, "Failed to parse raid path and disk list, string='%.*s'", static_cast<int>(value.size()),
        value.data());
    return std::nullopt;
  }
  return groups;
}

std::string BuildFileText(const SpaceBuildFileObj& record) {
  std::string text;
  // The lambdas append to the text in call order, and the calls below follow the order of
  // kBuildFileKeys.
  const auto line = [&text](const char* key, std::string_view value) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
  };
  const auto number = [&line](const char* key, int value) { line(key, std::to_string(value)); };
  number("pid", record.pid);
  line("path", record.path);
  number("space_type", record.space_type);
  number("device_type", record.device_type);
  number("step", record.step);
  number("build_task", record.build_task);
  // A missing list writes no line at all, while an empty one writes the key with nothing after the
  // "=".
  if (record.building_devices) {
    line("building_devices", JoinWithin(ItemsOf(record.building_devices), kListSeparator, kListValueMax));
  }
  number("raid_level", record.raid_level);
  line("pool_path", record.pool_path);
  line("reuse_space_id", record.reuse_space_id);
  line("target_space_path", record.target_space_path);
  if (record.disks) line("disks", JoinWithin(ItemsOf(record.disks), kListSeparator, kListValueMax));
  if (record.multi_raid_disks) line("multi_raid_disks", MultiRaidDisksText(record.multi_raid_disks, record.build_task));
  number("cur_step_count", record.cur_step_count);
  number("total_step_count", record.total_step_count);
  return text;
}

int ApplyBuildFileValues(const std::function<const char*(const char*)>& valueOf, SpaceBuildFileObj* record) {
  struct NumberKey {
    const char* key;
    int32_t SpaceBuildFileObj::* field;
  };
  // Pairs each key with the member it fills, so one loop handles all the numbers. A new number key
  // needs just a row here on the reading side.
  static constexpr NumberKey kNumbers[] = {
      {"pid", &SpaceBuildFileObj::pid},
      {"space_type", &SpaceBuildFileObj::space_type},
      {"device_type", &SpaceBuildFileObj::device_type},
      {"step", &SpaceBuildFileObj::step},
      {"build_task", &SpaceBuildFileObj::build_task},
      {"raid_level", &SpaceBuildFileObj::raid_level},
      {"cur_step_count", &SpaceBuildFileObj::cur_step_count},
      {"total_step_count", &SpaceBuildFileObj::total_step_count},
  };
  int present = 0;
  for (const NumberKey& number : kNumbers) {
    const char* value = valueOf(number.key);
    if (!value) continue;
    // Counted before the conversion: a key with a bad number is still present, though its field
    // keeps the old value.
    ++present;
    if (const auto parsed = WholeInt(value)) {
      record->*number.field = *parsed;
    } else {
      LOG(LOG_ERR, "Bad number for '%s': '%s'", number.key, value);
    }
  }
  // Takes the field by reference to the array, so that its size reaches CopyCut. As a pointer the
  // size would be lost.
  const auto text = [&](const char* key, auto& field, std::size_t max) {
    if (const char* value = valueOf(key)) {
      ++present;
      CopyCut(field, value, max);
    }
  };
  text("path", record->path, kLongPathMax);
  text("target_space_path", record->target_space_path, kLongPathMax);
  text("pool_path", record->pool_path, kShortTextMax);
  text("reuse_space_id", record->reuse_space_id, kShortTextMax);
  const auto list = [&](const char* key, OLIBCSzList** field) {
    if (const char* value = valueOf(key)) {
      ++present;
      if (!AppendPieces(field, value)) LOG(LOG_ERR, "Failed to OLIBCStrTok, val='%s'", value);
    }
  };
  list("building_devices", &record->building_devices);
  list("disks", &record->disks);
  if (const char* value = valueOf("multi_raid_disks")) {
    ++present;
    const auto parsed = ParseMultiRaidDisks(value);
    OwnedGroups groups = parsed ? GroupsOf(*parsed) : nullptr;
    if (groups) {
      // The old groups go only once the new ones are complete, and only if the record owned them.
      // A value that cannot be parsed leaves them in place.
      if (record->blOwnGroups == 1)
        ORVASpaceMultiDiskGroupInFree(record->multi_raid_disks, ORVASpaceMultiRAIDAddDiskInFree);
      record->multi_raid_disks = groups.release();
      // Makes ORVASpaceBuildFileObjFree release the groups along with the record.
      record->blOwnGroups = 1;
    }
  }
  return present;
}

}  // namespace orva::space
