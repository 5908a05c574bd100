// Read-ahead of volume devices, chosen from the appliance's tuning file by the RAID level and the disk models of the
// volume's space.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <strings.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/process.h>
#include <orva/platform/system.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_device.h"

namespace {

// Sectors of 512 bytes.
constexpr int kDefaultReadahead = 4096;
// At 512 bytes a sector this is 8 MiB, four times the 2 MiB of the default.
constexpr int kBondedReadahead = 16384;
// A value that the tuning file gives to stop looking at an array.
constexpr int kNoValue = -1;

constexpr const char* kTuningFile = "/usr/orva/etc.defaults/readahead_custom.xml";
// Each element may carry raidLevel and diskModel; its text is the value.
constexpr const char* kTuningPath = "/readahead_custom/custom";
constexpr const char* kLevelAttribute = "raidLevel";
constexpr const char* kModelAttribute = "diskModel";

constexpr int kInterfaceRoom = 32;
constexpr std::string_view kBondPrefix = "bond";
// The first line of a bond's mode file, for link aggregation.
constexpr std::string_view kAggregationMode = "802.3ad 4";
constexpr std::size_t kDiskRoom = 128;
constexpr std::size_t kModelRoom = 128;
constexpr std::string_view kDevPrefix = "/dev/";

// Both types are fetched in one list, because VolumeReadaheadAllset finds the volumes of a pool by
// comparing parents within that list.
constexpr uint32_t kVolumesAndPools = SPACE_TYPE_VOLUME | SPACE_TYPE_POOL;
constexpr const char* kBlockdev = "/sbin/blockdev";

struct LevelWord {
  uint32_t level;
  const char* word;
};
constexpr LevelWord kLevelWords[] = {
    {RAID_LEVEL_RAID0, "raid0"},   {RAID_LEVEL_RAID1, "raid1"},   {RAID_LEVEL_RAID5, "raid5"},
    {RAID_LEVEL_RAID6, "raid6"},   {RAID_LEVEL_RAID10, "raid10"}, {RAID_LEVEL_LINEAR, "linear"},
    {RAID_LEVEL_RAIDQ4, "raidQ4"},
};
constexpr const char* kOtherLevel = "+spare";

// Levels are compared whole, not bit by bit, so a value that equals no single row, such as two
// levels combined, gets kOtherLevel.
std::string_view LevelWordOf(uint32_t level) {
  for (const auto& [mask, word] : kLevelWords) {
    if (mask == level) return word;
  }
  return kOtherLevel;
}

struct FreeDocument {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct FreeContext {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct FreeObject {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
// xmlFree is a function pointer variable in libxml2, so a small type wraps the call for
// unique_ptr.
struct FreeText {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, FreeText>;

const xmlChar* XmlName(const char* name) { return reinterpret_cast<const xmlChar*>(name); }

// xmlGetProp returns a copy that the caller must free, hence the owning pointer. A missing
// attribute gives nothing, while an empty one gives an empty string; MatchArray treats the two
// differently for the RAID level.
std::optional<std::string> Attribute(const xmlNode* element, const char* name) {
  const XmlText value(xmlGetProp(element, XmlName(name)));
  if (!value) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value.get()));
}

// The element's text as a decimal number; a text that is no number reads as 0.
int ValueOf(const xmlNode* element) {
  // Only the first child node is read; an element without children counts as empty text and so as
  // 0.
  const xmlNode* text = element->children;
  const char* content = text && text->content ? reinterpret_cast<const char*>(text->content) : "";
  const std::string_view digits = orva::TrimLine(content);
  int value = 0;
  // Parsing stops at the first character that is not a digit, so "4096x" gives 4096. A leading
  // plus sign or a number too large for int gives 0.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() ? value : 0;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return true;
  // The sum keeps the bound free of unsigned wrap-around when the pattern is longer than the text.
  // For lengths 5 and 3 the starts tried are 0, 1 and 2.
  for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
    if (::strncasecmp(text.data() + at, pattern.data(), pattern.size()) == 0) return true;
  }
  return false;
}

std::optional<std::string> ModelOf(const RAIDDisk& member) {
  // The path is measured within its array, since it may fill the field without a NUL. "/dev/sda5"
  // is then looked up as "sda5".
  std::string_view name(member.szPath, ::strnlen(member.szPath, sizeof member.szPath));
  if (orva::StartsWith(name, kDevPrefix)) name.remove_prefix(kDevPrefix.size());
  char disk[kDiskRoom] = "";
  if (ORVADiskPartitionNumGet(std::string(name).c_str(), disk, sizeof disk) < 0) return std::nullopt;
  char model[kModelRoom] = "";
  if (ORVALnxDiskGetModel(disk, model, sizeof model) != 0) return std::nullopt;
  return std::string(model);
}

// The value of an element for an array: nothing when the element does not apply to it.
std::optional<int> MatchArray(const xmlNode& element, const RAIDInfo& array) {
  // Without a level attribute the element fits any level; an empty one equals no level word and
  // fits none.
  const auto level = Attribute(&element, kLevelAttribute);
  if (level && *level != LevelWordOf(array.level)) return std::nullopt;
  const std::string pattern = Attribute(&element, kModelAttribute).value_or("");
  // One member with a matching model is enough. A missing pattern is empty and matches any model,
  // but the model must still be readable, so an array without readable members never matches.
  for (const RAIDDisk& member : orva::Each(array.pDisks)) {
    const auto model = ModelOf(member);
    if (!model || !ContainsIgnoringCase(*model, pattern)) continue;
    const int value = ValueOf(&element);
    // This ends the search of this array for this element only; TunedValue goes on with the next
    // array, then with later elements.
    if (value == kNoValue) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<int> TunedValue(const SpaceInfo& space) {
  // Document, context and result are declared in this order so that they are freed in reverse: the
  // result's nodes point into the document.
  const std::unique_ptr<xmlDoc, FreeDocument> document(
      xmlReadFile(kTuningFile, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!document) {
    SET_ERROR(OLIBC_ERR_OPEN);
    return std::nullopt;
  }
  const std::unique_ptr<xmlXPathContext, FreeContext> context(xmlXPathNewContext(document.get()));
  if (!context) {
    LOG(LOG_ERR, "Error: unable to create new XPath context");
    return std::nullopt;
  }
  const std::unique_ptr<xmlXPathObject, FreeObject> found(xmlXPathEvalExpression(XmlName(kTuningPath), context.get()));
  if (!found) {
    LOG(LOG_ERR, "Error: unable to evaluate xpath expression %s", kTuningPath);
    return std::nullopt;
  }
  const xmlNodeSet* elements = found->nodesetval;
  // libxml2 may leave the node set null when nothing matches, which counts as no elements.
  const int count = elements ? elements->nodeNr : 0;
  for (int i = 0; i < count; ++i) {
    const xmlNode* element = elements->nodeTab[i];
    // Elements take precedence over arrays: if the first element fits only the second array, its
    // value still wins over a later element that fits the first array.
    for (const RAIDList& node : orva::Each(space.pRaidList)) {
      // A missing node or array record sets the error code but does not end the search.
      if (!element || !node.pInfo) {
        SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
        continue;
      }
      if (const auto value = MatchArray(*element, *node.pInfo)) return value;
    }
  }
  return std::nullopt;
}

bool AggregatedBond(const char* name) {
  if (!orva::StartsWith(name, kBondPrefix)) return false;
  const auto mode = orva::ReadFile(orva::Format("/sys/class/net/%s/bonding/mode", name));
  if (!mode) return false;
  // Without a newline, find returns npos and the whole text is taken as the first line.
  const std::string_view firstLine = std::string_view(*mode).substr(0, mode->find('\n'));
  return orva::StartsWith(firstLine, kAggregationMode);
}

// Link aggregation brings more data in than a single link: the volume reads further ahead.
int DefaultReadahead() {
  OLIBNetInterface interfaces[kInterfaceRoom] = {};
  const int count = OLIBNetGetInterfaceInfo(interfaces, kInterfaceRoom);
  // A negative count skips the loop, and a count above 32 is cut to the entries that the array
  // holds.
  for (int i = 0; i < count && i < kInterfaceRoom; ++i) {
    // The reference keeps the array type, so sizeof gives the size of the field and not that of a
    // pointer.
    const auto& name = interfaces[i].szName;
    if (AggregatedBond(std::string(name, ::strnlen(name, sizeof name)).c_str())) return kBondedReadahead;
  }
  return kDefaultReadahead;
}

}  // namespace

int VolumeReadaheadGet(const char* szDevice) try {
  // Worked out first because every early return below needs it. A failure is never told by the
  // return value: the caller gets this default instead.
  const int fallback = DefaultReadahead();
  if (!szDevice) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return fallback;
  }
  orva::Owned<SpaceInfo> space;
  const int found = ORVASpaceInfoGet(szDevice, orva::Out(space));
  if (found < 1 || !space) {
    LOG(LOG_ERR, "Error: failed to get space info: [%s]", szDevice);
    return fallback;
  }
  // A space on a single device has no array to match, so it leaves before the missing-array check,
  // which would log an error.
  if (space->deviceType == SPACE_DEVICE_SINGLE) return fallback;
  if (!space->pRaidList) {
    LOG(LOG_ERR, "Error: get null raid info");
    return fallback;
  }
  return TunedValue(*space).value_or(fallback);
}
CATCH_NO_MEMORY(kDefaultReadahead)

void VolumeReadaheadAllset(void) try {
  orva::Owned<SpaceInfo> spaces;
  // An empty list and a failed enumeration both leave the devices as they are.
  if (ORVASpaceInfoEnum(kVolumesAndPools, orva::Out(spaces)) < 1) return;
  // A device that refuses the value is logged, and the remaining ones are still set.
  const auto set = [](const SpaceInfo& target, int sectors) {
    const char* device = orva::space::DeviceOf(target);
    if (OLIBVolumeBlkDevReadAheadSet(device, sectors) != 0) LOG(LOG_ERR, "Failed to set RA on [%s]", device);
  };
  for (const SpaceInfo& top : orva::Each(spaces.get())) {
    // A space that is its own parent is a top one. The others are reached through their pool, so
    // they are skipped here.
    if (std::strcmp(top.szPath, top.szParent) != 0) continue;
    const int sectors = VolumeReadaheadGet(top.szPath);
    if (top.type == SPACE_TYPE_VOLUME) {
      set(top, sectors);
    } else if (top.type == SPACE_TYPE_POOL) {
      // The value is worked out once from the pool and given to each volume whose parent it is;
      // the pool's own device is not set.
      for (const SpaceInfo& volume : orva::Each(spaces.get())) {
        if (volume.type != SPACE_TYPE_POOL && std::strcmp(volume.szParent, top.szPath) == 0) set(volume, sectors);
      }
    }
  }
}
CATCH_NO_MEMORY()

int OLIBVolumeBlkDevReadAheadSet(const char* szDevice, int sectors) try {
  if (!szDevice) return -1;
  const std::string value = std::to_string(sectors);
  // blockdev takes the count in 512-byte sectors. The null pointer ends the argument list, and any
  // code but 0 is a failure.
  const int code = OLIBCExec(kBlockdev, "--setra", value.c_str(), szDevice, nullptr);
  if (code != 0) return FAIL("Failed to set read-ahead of [%s] to %d sectors, err='%d'", szDevice, sectors, code);
  return 0;
}
CATCH_NO_MEMORY(-1)
