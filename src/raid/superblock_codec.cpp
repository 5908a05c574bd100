#include "raid/superblock_codec.h"

#include <cstdlib>

#include "base/log.h"
#include "base/text.h"
#include "raid/raid_common.h"

namespace orva::raid {

namespace {

// A member's own line of a 0.90 superblock: "this     0       8       17        0      active sync   /dev/sdb1".
constexpr std::string_view kOwnLine = "this";

constexpr std::string_view kActiveRole = "Active device ";
constexpr std::string_view kSpareRole = "spare";
constexpr std::string_view kReplacementRole = "Replacement device ";

constexpr std::string_view kDevPrefix = "/dev/";

std::string MdPathOf(int number) { return "/dev/md" + std::to_string(number); }

// Reads one "key : value" line; false on a value that cannot be read (logged).
bool ParseField(std::string_view key, std::string_view value, RAIDSB& sb, bool& found) {
  if (key == "Version") {
    const auto dot = value.find('.');
    if (dot == std::string_view::npos)
      return LOG(LOG_ERR, "bad version format: '%.*s'.", int(value.size()), value.data()), false;
    sb.major = LeadingNumber(value.substr(0, dot));
    sb.minor = LeadingNumber(value.substr(dot + 1));
  } else if (key == "Array UUID" || key == "UUID") {
    // 0.90 superblocks add a note: "3a5b1c2d:...:...:... (local to host orva)".
    CopyCut(sb.szUUID, Trim(value.substr(0, value.find('('))));
    found = true;
  } else if (key == "Raid Devices") {
    sb.raidDisks = LeadingNumber(value);
  } else if (key == "Raid Level") {
    sb.level = StrLvl2NumLvl(std::string(value).c_str());
  } else if (key == "Name") {
    // "orva:5  (local to host orva)": the host name, then the md number.
    const auto colon = value.rfind(':');
    if (colon == std::string_view::npos)
      return LOG(LOG_ERR, "Failed to parse '%.*s'", int(value.size()), value.data()), false;
    CopyCut(sb.szMdPath, MdPathOf(LeadingNumber(value.substr(colon + 1))));
    CopyCut(sb.szHostName, value.substr(0, colon));
  } else if (key == "Preferred Minor") {
    CopyCut(sb.szMdPath, MdPathOf(LeadingNumber(value)));
  } else if (key == "Device Role") {
    if (StartsWith(value, kActiveRole)) {
      sb.slot = LeadingNumber(value.substr(kActiveRole.size()));
    } else if (StartsWith(value, kSpareRole)) {
      sb.slot = RAID_SB_SLOT_SPARE;
    } else if (StartsWith(value, kReplacementRole)) {
      sb.slot = RAID_SB_SLOT_REPLACEMENT;
    } else {
      return LOG(LOG_ERR, "bad device order format: '%.*s'.", int(value.size()), value.data()), false;
    }
  } else if (key == "Events") {
    sb.events = LeadingNumber(value);
  }
  return true;
}

}  // namespace

int LeadingNumber(std::string_view text) {
  const std::string copy(text);
  return std::atoi(copy.c_str());
}

int ParseExamine(std::string_view output, RAIDSB& sb) {
  bool found = false;
  for (const std::string& line : Split(output, '\n')) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      const std::string_view own = Trim(line);
      if (StartsWith(own, kOwnLine)) sb.slot = LeadingNumber(own.substr(kOwnLine.size()));
      continue;
    }
    const std::string_view text(line);
    if (!ParseField(Trim(text.substr(0, colon)), Trim(text.substr(colon + 1)), sb, found)) return -1;
  }
  return found ? 1 : 0;
}

std::string_view LevelWordOf(uint32_t level) {
  for (const auto& [mask, word] : kLevelNames) {
    if (mask == level) return word;
  }
  return {};
}

std::vector<std::pair<const char*, std::string>> CacheEntriesOf(const RAIDSB& sb) {
  // "disigned_disk_cnt" is the stored name, as other readers of these files know it.
  return {
      {"version", Format("%d.%d", sb.major, sb.minor)},
      {"uuid", sb.szUUID},
      {"path", sb.szMdPath},
      {"hostname", sb.szHostName},
      {"level", std::string(LevelWordOf(sb.level))},
      {"disigned_disk_cnt", std::to_string(sb.raidDisks)},
      {"slot", std::to_string(sb.slot)},
      {"events", std::to_string(sb.events)},
  };
}

int SuperblockFromEntries(const std::function<const char*(const char*)>& valueOf, RAIDSB& sb) {
  const char* version = valueOf("version");
  const char* uuid = valueOf("uuid");
  const char* path = valueOf("path");
  const char* host = valueOf("hostname");
  const char* level = valueOf("level");
  const char* disks = valueOf("disigned_disk_cnt");
  const char* slot = valueOf("slot");
  const char* events = valueOf("events");
  if (!version || !uuid || !path || !host || !level || !disks || !slot || !events) return 0;

  const std::string_view versionText(version);
  const auto dot = versionText.find('.');
  const auto major = ParseInt(versionText.substr(0, dot));
  const auto minor = dot == std::string_view::npos ? std::nullopt : ParseInt(versionText.substr(dot + 1));
  if (major && minor) {
    sb.major = static_cast<int32_t>(*major);
    sb.minor = static_cast<int32_t>(*minor);
  } else {
    LOG(LOG_ERR, "Failed to get major.minor of %s %s", path, version);
  }
  CopyCut(sb.szUUID, uuid);
  CopyCut(sb.szMdPath, path);
  CopyCut(sb.szHostName, host);
  sb.level = StrLvl2NumLvl(level);
  sb.raidDisks = LeadingNumber(disks);
  sb.slot = LeadingNumber(slot);
  sb.events = LeadingNumber(events);
  return 1;
}

std::optional<std::string> CacheNameOf(std::string_view partition) {
  const std::string_view name = StartsWith(partition, kDevPrefix) ? partition.substr(kDevPrefix.size()) : partition;
  if (name.empty()) return std::nullopt;
  for (const std::string& component : Split(name, '/')) {
    if (component == "..") return std::nullopt;
  }
  return std::string(name);
}

std::optional<std::string> CachePatternOf(std::string_view firstPartitionName) {
  const auto one = firstPartitionName.rfind('1');
  if (one == std::string_view::npos) return std::nullopt;
  std::string pattern(firstPartitionName);
  pattern[one] = '*';
  return pattern;
}

}  // namespace orva::raid

RAIDLevelMask StrLvl2NumLvl(const char* szLevel) {
  if (!szLevel) return RAID_LEVEL_RAID5;
  for (const auto& [mask, word] : orva::raid::kLevelNames) {
    if (std::string_view(word) == szLevel) return static_cast<RAIDLevelMask>(mask);
  }
  return RAID_LEVEL_RAID5;
}
