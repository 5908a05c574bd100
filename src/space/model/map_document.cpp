/*
 * Turns a list of space records and the facts read for them into the XML text of the space map or
 * of its history copy. MapDocument walks the list, and for each record WriteSpace writes the
 * device part, then the reference part, through a Writer that appends to one string. Text from
 * records and facts passes through EscapeAttribute before it enters an attribute, so odd bytes in
 * a model or path cannot break the markup. A missing fact gives an empty or absent attribute, not
 * a failure.
 */
#include "space/model/map_document.h"

#include <cstring>

#include <orva/storage/lvm.h>
#include <orva/storage/space_map.h>

#include "base/list.h"
#include "base/log.h"
#include "base/text.h"
#include "space/model/map_format.h"

namespace orva::space {

namespace {

constexpr char kReplacement = '?';

// The length of the well-formed UTF-8 sequence at the start of the text and the code point it encodes, or 0 when
// the first byte begins none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t DecodeUtf8(std::string_view text, char32_t* codePoint) {
  // The cast keeps bytes from 0x80 up positive where char is signed, which the tests below need.
  // The text must not be empty, since the lead byte is read before the size is looked at.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  // The high bits of the lead byte give the length, its low bits the first part of the value, and
  // lowest is the smallest code point that needs that many bytes. A continuation byte such as 0x82
  // matches none of the three and ends in the return of 0.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Each continuation byte must look like 10xxxxxx and adds six bits: for C3 A9 the value starts
  // at 3 and becomes 3 * 64 + 0x29 = 0xE9, returned with length 2.
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // C0 AF would decode to 0x2F, below the 0x80 of a two-byte form, so it is refused as overlong;
  // F4 90 80 80 gives 0x110000 and is refused as too large.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

// The characters of XML 1.0 (its production Char).
bool IsXmlChar(char32_t c) {
  // The last range has no upper bound because DecodeUtf8 hands over nothing above 0x10FFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

// Writes one element line per call, each indented by its depth in tabs.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void Line(int depth, std::string_view text) {
    out_.append(static_cast<std::size_t>(depth), '\t');
    out_ += text;
    out_ += '\n';
  }

 private:
  std::string& out_;
};

std::string Esc(std::string_view value) { return EscapeAttribute(value); }

// Fixed char fields of the C records bind here instead of to the string_view overload; strnlen
// stops at the field's end even when no NUL is in it.
template <std::size_t N>
std::string Esc(const char (&field)[N]) {
  return EscapeAttribute(std::string_view(field, strnlen(field, N)));
}

// Compares the whole value, so a state with several bits set gets a name just when the table lists
// that very combination; otherwise the status attribute is empty.
const char* DiskStatusText(uint32_t state) {
  for (const DiskStatusName& status : kDiskStatusNames) {
    if (status.state == state) return status.name;
  }
  return "";
}

// Looks a path up without building a std::string, which the maps' std::less<> allows. The pointer
// leads into the map and holds as long as its entry stays.
template <class Map>
const typename Map::mapped_type* Find(const Map& map, std::string_view key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

void WriteDisks(Writer& out, int depth, const std::vector<MapDisk>& disks) {
  out.Line(depth, "<disks>");
  for (const MapDisk& disk : disks) {
    // The escaped temporaries live until the end of the full statement, so their c_str() pointers
    // are good for the Format call. The casts match %llu whatever type uint64_t is on the
    // platform.
    out.Line(
        depth + 1,
        Format("<disk status=\"%s\" dev_path=\"%s\" model=\"%s\" serial=\"%s\" partition_version=\"%d\" "
               "partition_start=\"%llu\" partition_size=\"%llu\" slot=\"%d\">",
               DiskStatusText(disk.state), Esc(disk.devPath).c_str(), Esc(disk.model).c_str(), Esc(disk.serial).c_str(),
               disk.partitionVersion, static_cast<unsigned long long>(disk.partitionStart),
               static_cast<unsigned long long>(disk.partitionSize), disk.slot));
    out.Line(depth + 1, "</disk>");
  }
  out.Line(depth, "</disks>");
}

void WriteRaid(Writer& out, int depth, const RAIDInfo& raid, const MapFacts& facts, MapKind kind) {
  const std::string* layout = Find(facts.layouts, raid.szPath);
  out.Line(depth, Format("<raid path=\"%s\" uuid=\"%s\" level=\"%s\" version=\"%d.%d\" layout=\"%s\">",
                         Esc(raid.szPath).c_str(), Esc(raid.szUUID).c_str(), RaidLevelText(raid).c_str(), raid.sbMajor,
                         raid.sbMinor, layout ? Esc(*layout).c_str() : ""));
  // An array that has no entry in the facts gets no disks element at all, while one with an empty
  // list gets an empty element.
  if (kind == MapKind::kHistory) {
    if (const auto* disks = Find(facts.disks, raid.szPath)) WriteDisks(out, depth + 1, *disks);
  }
  out.Line(depth, "</raid>");
}

void WriteDevice(Writer& out, const SpaceInfo& space, const MapFacts& facts, MapKind kind) {
  out.Line(2, "<device>");
  // With a volume group, the arrays of the record are nested in its lvm element; without one, just
  // the first array is written, straight under device. A record with neither keeps an empty device
  // element.
  if (const LVMVgInfo* group = space.pVgInfo) {
    out.Line(3, Format("<lvm path=\"%s\" uuid=\"%s\" designed_pv_counts=\"%d\" status=\"%s\" total_size=\"%llu\" "
                       "free_size=\"%llu\" pe_size=\"%llu\" expansible=\"%d\" max_size=\"%llu\">",
                       Esc(group->szPath).c_str(), Esc(group->szUUID).c_str(), group->designedPvCount,
                       group->blNormal ? kGroupNormal : kGroupCrashed, static_cast<unsigned long long>(group->ullTotal),
                       static_cast<unsigned long long>(group->ullFree),
                       static_cast<unsigned long long>(group->ullExtentSize), group->blExpansible ? 1 : 0,
                       static_cast<unsigned long long>(group->ullExpansibleKB)));
    out.Line(4, "<raids>");
    for (const RAIDList& node : Each(space.pRaidList)) {
      if (node.pInfo) WriteRaid(out, 5, *node.pInfo, facts, kind);
    }
    out.Line(4, "</raids>");
    out.Line(3, "</lvm>");
  } else if (space.pRaidList && space.pRaidList->pInfo) {
    WriteRaid(out, 3, *space.pRaidList->pInfo, facts, kind);
  }
  out.Line(2, "</device>");
}

void WriteVolume(Writer& out, int depth, std::string_view path, std::string_view devPath, std::string_view uuid,
                 const MapFacts& facts) {
  const std::string* fsName = Find(facts.fsNames, devPath);
  if (fsName && !fsName->empty()) {
    out.Line(depth, Format("<volume path=\"%s\" dev_path=\"%s\" uuid=\"%s\" type=\"%s\">", Esc(path).c_str(),
                           Esc(devPath).c_str(), Esc(uuid).c_str(), Esc(*fsName).c_str()));
  } else {
    out.Line(depth, Format("<volume path=\"%s\" dev_path=\"%s\" uuid=\"%s\">", Esc(path).c_str(), Esc(devPath).c_str(),
                           Esc(uuid).c_str()));
  }
  out.Line(depth, "</volume>");
}

void WriteLun(Writer& out, int depth, std::string_view path, std::string_view devPath, std::string_view uuid) {
  out.Line(depth, Format("<iscsitrg path=\"%s\" dev_path=\"%s\" uuid=\"%s\">", Esc(path).c_str(), Esc(devPath).c_str(),
                         Esc(uuid).c_str()));
  out.Line(depth, "</iscsitrg>");
}

// The block of a group's logical volumes that carry one kind of space.
void WriteLvBlock(Writer& out, const SpaceInfo& space, int32_t type, const MapFacts& facts) {
  const bool volumes = type == SPACE_TYPE_VOLUME;
  out.Line(3, volumes ? "<volumes>" : "<iscsitrgs>");
  // A pool reaches this without a check for its group, hence the null list when there is none; the
  // enclosing element is written either way.
  for (const LVMLv& lv : Each(space.pVgInfo ? space.pVgInfo->pLvList : nullptr)) {
    if (lv.type != type) continue;
    if (volumes) {
      WriteVolume(out, 4, lv.szReference, lv.szPath, lv.szUUID, facts);
    } else {
      WriteLun(out, 4, lv.szReference, lv.szPath, lv.szUUID);
    }
  }
  out.Line(3, volumes ? "</volumes>" : "</iscsitrgs>");
}

void WriteReference(Writer& out, const SpaceInfo& space, const MapFacts& facts) {
  out.Line(2, "<reference>");
  switch (space.type) {
    case SPACE_TYPE_VOLUME:
      if (space.pVgInfo) {
        WriteLvBlock(out, space, SPACE_TYPE_VOLUME, facts);
      } else {
        WriteVolume(out, 3, space.szReference, space.szPath, space.szUUID, facts);
      }
      break;
    case SPACE_TYPE_LUN:
      if (space.pVgInfo) {
        WriteLvBlock(out, space, SPACE_TYPE_LUN, facts);
      } else {
        WriteLun(out, 3, space.szReference, space.szPath, space.szUUID);
      }
      break;
    case SPACE_TYPE_POOL:
      WriteLvBlock(out, space, SPACE_TYPE_VOLUME, facts);
      WriteLvBlock(out, space, SPACE_TYPE_LUN, facts);
      break;
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
      break;
    // Logged and no more: the reference element is still closed below, so the document stays well
    // formed.
    default:
      LOG(LOG_ERR, "unknown space type: %d", static_cast<int>(space.type));
  }
  out.Line(2, "</reference>");
}

void WriteSpace(Writer& out, const SpaceInfo& space, const MapFacts& facts, MapKind kind) {
  const std::string* spaceId = Find(facts.spaceIds, space.szPath);
  out.Line(1, Format("<space path=\"%s\" reference=\"%s\" uuid=\"%s\" device_type=\"%d\" drive_type=\"%d\" "
                     "container_type=\"%d\" limited_raidgroup_num=\"%d\" space_id=\"%s\" >",
                     Esc(space.szPath).c_str(), Esc(MapReference(space)).c_str(), Esc(space.szUUID).c_str(),
                     static_cast<int>(space.deviceType), space.driveType, static_cast<int>(space.containerType),
                     space.raidGroupLimit, spaceId ? Esc(*spaceId).c_str() : ""));
  WriteDevice(out, space, facts, kind);
  WriteReference(out, space, facts);
  out.Line(1, "</space>");
}

}  // namespace

std::string EscapeAttribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(value, &c);
    if (length == 0) {
      out += kReplacement;
      value.remove_prefix(1);
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // A parser turns these into blanks inside an attribute unless they come as references.
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        if (IsXmlChar(c)) {
          out.append(value.substr(0, length));
        } else {
          // One mark stands for the whole character here: U+FFFE takes three bytes and yields a
          // single "?".
          out += kReplacement;
        }
    }
    value.remove_prefix(length);
  }
  return out;
}

std::string RaidLevelText(const RAIDInfo& raid) {
  for (const LevelName& level : kLevelNames) {
    if (level.level != raid.level) continue;
    std::string text = level.name;
    for (const RAIDDisk& disk : Each(raid.pDisks)) {
      if (disk.state == RAID_DISK_HOT_SPARE) return text + kSpareSuffix;
    }
    return text;
  }
  return {};
}

std::string MapReference(const SpaceInfo& space) {
  switch (space.type) {
    case SPACE_TYPE_POOL:
      return SPACE_MAP_REFERENCE_POOL;
    case SPACE_TYPE_UNUSED:
      return SPACE_MAP_REFERENCE_UNUSED;
    case SPACE_TYPE_SSD_CACHE:
      return SsdCacheReference(
          std::string_view(space.szReference, strnlen(space.szReference, sizeof(space.szReference))));
    default:
      return std::string(space.szReference, strnlen(space.szReference, sizeof(space.szReference)));
  }
}

std::string MapDocument(const SpaceInfo* spaces, const MapFacts& facts, MapKind kind) {
  std::string text;
  Writer out(text);
  out.Line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.Line(0, "<spaces>");
  for (const SpaceInfo& space : Each(spaces)) WriteSpace(out, space, facts, kind);
  out.Line(0, "</spaces>");
  return text;
}

}  // namespace orva::space
