// Reading the space map into raw space records, in one walk over the document's elements.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_map.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/map_format.h"

namespace {

using orva::CopyText;
using orva::Owned;
using orva::StartsWith;

constexpr std::string_view kMapSuffix = ".xml";
constexpr std::string_view kVolumePrefix = "/volume";
constexpr std::string_view kDevPrefix = "/dev";
// Its five characters are what is cut from "/dev/vg1" to leave the group's name, while the test
// before the cut uses the shorter prefix above.
constexpr std::string_view kDevFolder = "/dev/";
// External parts of the document are not fetched over the network, and libxml prints no messages
// of its own, so a malformed file shows up only as a null document.
constexpr int kReadOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Freeing the document frees its whole tree, so nodes and the views made by Text and NameOf must
// not outlive it.
struct FreeDocument {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, FreeDocument>;

// Strings that libxml hands over have to go back through its own xmlFree, not through delete.
struct FreeXmlText {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

// A null pointer gives an empty view. The view borrows the text and copies nothing.
std::string_view Text(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string_view NameOf(const xmlNode* node) { return Text(node->name); }

// The value of an attribute: its one text node as it stands, or the joined text of its nodes.
class AttributeValue {
 public:
  // The common single text node is borrowed from the tree. Other values, such as one that libxml
  // keeps as several nodes around an entity reference, are joined into a copy that this object
  // owns.
  AttributeValue(xmlDoc* document, const xmlAttr* attribute) {
    const xmlNode* child = attribute->children;
    if (child && !child->next && child->type == XML_TEXT_NODE) {
      value_ = Text(child->content);
      return;
    }
    joined_.reset(xmlNodeListGetString(document, attribute->children, 1));
    // Null is right for an attribute without nodes, whose value is then empty. Null although there
    // are nodes is taken as a failed allocation.
    if (attribute->children && !joined_) throw std::bad_alloc();
    value_ = Text(joined_.get());
  }
  std::string_view Get() const { return value_; }

 private:
  // Owns the joined copy that the view may point into, so the view is good only while this object
  // lives.
  std::unique_ptr<xmlChar, FreeXmlText> joined_;
  std::string_view value_;
};

// Calls the visitor with the name and value of every attribute of an element, in document order, until it answers
// false; false then.
template <class Visit>
bool EachAttribute(xmlDoc* document, const xmlNode* element, Visit visit) {
  for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
    // Lives for one visit only, so a visitor has to copy the text it wants to keep.
    const AttributeValue value(document, attribute);
    if (!visit(Text(attribute->name), value.Get())) return false;
  }
  return true;
}

// Text nodes, such as the indentation between tags, and comments are passed over. The next sibling
// is read after the visit, so a visitor must not unlink the node it is given.
template <class Visit>
void EachElement(const xmlNode* parent, Visit visit) {
  for (xmlNode* child = parent->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) visit(child);
  }
}

// The constant false lets a visitor return this call directly, which ends the attribute walk and
// makes the caller drop the element.
bool RejectAttribute(std::string_view name) {
  LOG(LOG_ERR, "Unknown attr: '%.*s'", static_cast<int>(name.size()), name.data());
  return false;
}

// A text into a fixed field; one that does not fit leaves the field empty.
template <std::size_t N>
void Store(char (&field)[N], std::string_view value, std::string_view name) {
  if (!CopyText(field, value)) {
    field[0] = '\0';
    LOG(LOG_WARNING, "Value of '%.*s' too long: '%.*s'", static_cast<int>(name.size()), name.data(),
        static_cast<int>(value.size()), value.data());
  }
}

// The width of the field picks the parser: 8-byte fields take unsigned numbers, narrower ones
// signed numbers within 32 bits. For a 4-byte field "-1" is stored, while "3000000000" is above
// INT32_MAX and leaves 0 with a warning. A bad number never rejects the element.
template <class Int>
void StoreNumber(Int* field, std::string_view value, std::string_view name) {
  if constexpr (sizeof(Int) == sizeof(uint64_t)) {
    const auto number = orva::ParseUnsigned(value);
    *field = number.value_or(0);
    if (number) return;
  } else {
    const auto number = orva::ParseInt(value);
    if (number && *number >= INT32_MIN && *number <= INT32_MAX) {
      *field = static_cast<Int>(*number);
      return;
    }
    *field = 0;
  }
  LOG(LOG_WARNING, "Bad number of '%.*s': '%.*s'", static_cast<int>(name.size()), name.data(),
      static_cast<int>(value.size()), value.data());
}

// The space type that a reference names, and the reference path the record keeps.
void SetReference(SpaceInfo& space, std::string_view reference) {
  // What matches none of the tests is taken for a LUN, so a new kind of reference needs its own
  // branch before the last one. "/volume1" is decided here by its prefix alone.
  if (StartsWith(reference, kVolumePrefix)) {
    space.type = SPACE_TYPE_VOLUME;
  } else if (reference == SPACE_MAP_REFERENCE_POOL) {
    space.type = SPACE_TYPE_POOL;
  } else if (reference == SPACE_MAP_REFERENCE_UNUSED) {
    space.type = SPACE_TYPE_UNUSED;
  } else if (StartsWith(reference, SPACE_MAP_REFERENCE_SSD_CACHE)) {
    space.type = SPACE_TYPE_SSD_CACHE;
    // The type is judged by the whole text, but the record keeps only what SsdCacheServed makes of
    // it.
    reference = orva::space::SsdCacheServed(reference);
  } else {
    space.type = SPACE_TYPE_LUN;
  }
  Store(space.szReference, reference, "reference");
  // The parent is the path as read so far, so the element has to give its path before its
  // reference.
  memcpy(space.szParent, space.szPath, sizeof(space.szParent));
}

// The reading of one "space" element into its record.
class SpaceReader {
 public:
  // Keeps references to both, which must outlive the reader. A reader serves one space, because it
  // also remembers the end of that space's list of logical volumes.
  SpaceReader(xmlDoc* document, SpaceInfo& space) : document_(document), space_(space) {}

  void Read(const xmlNode* element) {
    // The visitor answers true whatever the name, so unknown attributes of a space are ignored,
    // whereas those of a group, a RAID or a served element reject it.
    EachAttribute(document_, element, [&](std::string_view name, std::string_view value) {
      ReadSpaceAttribute(name, value);
      return true;
    });
    // Children are taken in document order. The devices have to come first, because a pool's
    // logical volumes are hung on the group that they bring.
    EachElement(element, [&](const xmlNode* child) {
      if (NameOf(child) == "device") {
        EachElement(child, [&](const xmlNode* device) { ReadDevice(device); });
      } else if (NameOf(child) == "reference") {
        EachElement(child, [&](const xmlNode* reference) { ReadReference(reference); });
      }
    });
  }

 private:
  void ReadSpaceAttribute(std::string_view name, std::string_view value) {
    if (name == "path") {
      Store(space_.szPath, value, name);
    } else if (name == "reference") {
      SetReference(space_, value);
    } else if (name == "uuid") {
      Store(space_.szUUID, value, name);
    } else if (name == "device_type") {
      StoreNumber(&space_.deviceType, value, name);
    } else if (name == "container_type") {
      StoreNumber(&space_.containerType, value, name);
    } else if (name == "drive_type") {
      StoreNumber(&space_.driveType, value, name);
    } else if (name == "limited_raidgroup_num") {
      StoreNumber(&space_.raidGroupLimit, value, name);
    }
  }

  // A RAID directly under the device element joins only the space's RAID list and leaves the space
  // without a group. RAIDs inside a group element come in through ReadGroup, which also records
  // them as the group's physical volumes.
  void ReadDevice(const xmlNode* element) {
    if (NameOf(element) == "lvm") {
      ReadGroup(element);
    } else if (NameOf(element) == "raid") {
      ReadRaid(element);
    }
  }

  void ReadGroup(const xmlNode* element) {
    // The first group stays. A second one is skipped together with its RAIDs, so pVgInfo is set at
    // most once.
    if (space_.pVgInfo) {
      LOG(LOG_ERR, "Space %s has more than one <lvm>", space_.szPath);
      return;
    }
    Owned<LVMVgInfo> group(LVMVgInfoAlloc());
    if (!group) {
      LOG(LOG_ERR, "Bad parameters");
      return;
    }
    const bool read = EachAttribute(document_, element, [&](std::string_view name, std::string_view value) {
      return ReadGroupAttribute(*group, name, value);
    });
    // An unknown attribute drops the group before its RAIDs are read. The owner frees it and the
    // space stays without a group.
    if (!read) return;
    EachElement(element, [&](const xmlNode* raids) {
      if (NameOf(raids) != "raids") return;
      EachElement(raids, [&](const xmlNode* raid) {
        if (NameOf(raid) == "raid") ReadRaid(raid);
      });
    });
    // The physical volumes are not read from the map but derived: the path of each RAID that the
    // space has by now is pushed to the group's list.
    for (const RAIDList* node = space_.pRaidList; node; node = node->pNext) {
      if (node->pInfo && OLIBCSzListPush(&group->pPvList, node->pInfo->szPath) < 0) throw std::bad_alloc();
    }
    // Handed over last, so that an exception above still frees the half-made group.
    space_.pVgInfo = group.release();
  }

  static bool ReadGroupAttribute(LVMVgInfo& group, std::string_view name, std::string_view value) {
    if (name == "path") {
      Store(group.szPath, value, name);
      if (StartsWith(value, kDevPrefix)) {
        // For "/dev/vg1" this leaves "vg1". The prefix test also lets "/dev" through, which is one
        // character shorter than the cut; the minimum then leaves an empty name instead of cutting
        // past the end.
        value.remove_prefix(std::min(value.size(), kDevFolder.size()));
        Store(group.szName, value, "name");
      } else {
        LOG(LOG_ERR, "Bad vg path: %.*s", static_cast<int>(value.size()), value.data());
      }
    } else if (name == "uuid") {
      Store(group.szUUID, value, name);
    } else if (name == "designed_pv_counts") {
      StoreNumber(&group.designedPvCount, value, name);
    } else if (name == "status") {
      // One exact word means normal; another text, the empty one included, means not normal.
      group.blNormal = value == orva::space::kGroupNormal ? 1 : 0;
    } else if (name == "total_size") {
      StoreNumber(&group.ullTotal, value, name);
    } else if (name == "free_size") {
      StoreNumber(&group.ullFree, value, name);
    } else if (name == "pe_size") {
      StoreNumber(&group.ullExtentSize, value, name);
    } else if (name == "expansible") {
      StoreNumber(&group.blExpansible, value, name);
    } else if (name == "max_size") {
      StoreNumber(&group.ullExpansibleKB, value, name);
    } else {
      return RejectAttribute(name);
    }
    return true;
  }

  void ReadRaid(const xmlNode* element) {
    Owned<RAIDInfo> raid(RAIDInfoAlloc());
    if (!raid) throw std::bad_alloc();
    const bool read = EachAttribute(document_, element, [&](std::string_view name, std::string_view value) {
      if (name == "path") {
        Store(raid->szPath, value, name);
      } else if (name == "uuid") {
        Store(raid->szUUID, value, name);
      } else if (name == "level") {
        raid->level = LevelOf(value);
      } else if (name != "version" && name != "layout") {
        // The version and layout attributes are accepted without being stored. Another name drops
        // this RAID only, and the reading of the space goes on.
        return RejectAttribute(name);
      }
      return true;
    });
    if (!read) return;
    // The list takes the pointer itself only on success; after a failure the owner still holds the
    // record and frees it.
    if (RAIDListPush(&space_.pRaidList, raid.get()) < 0) {
      LOG(LOG_ERR, "Failed to push RAID: '%s'", raid->szPath);
      return;
    }
    // The list holds the record now, so the owner has to let go, or the record would be freed
    // while still linked.
    [[maybe_unused]] const RAIDInfo* taken = raid.release();
  }

  // The first table name that the text begins with wins, so where one name begins another, the
  // longer has to stand earlier in the table. An empty or unknown text gives no level, but the
  // RAID is still kept.
  static uint32_t LevelOf(std::string_view text) {
    if (text.empty()) {
      LOG(LOG_ERR, "bad parameters");
      return RAID_LEVEL_NONE;
    }
    for (const auto& level : orva::space::kLevelNames) {
      if (StartsWith(text, level.name)) return level.level;
    }
    LOG(LOG_ERR, "bad parameters: raid_level='%.*s'", static_cast<int>(text.size()), text.data());
    return RAID_LEVEL_NONE;
  }

  void ReadReference(const xmlNode* element) {
    const std::string_view name = NameOf(element);
    // The plural elements are lists and leave the space's type as its reference attribute set it,
    // so in a pool their items become logical volumes.
    if (name == "volumes" || name == "iscsitrgs") {
      const std::string_view item = name == "volumes" ? "volume" : "iscsitrg";
      EachElement(element, [&](const xmlNode* child) {
        if (NameOf(child) == item) ReadServed(child, item == "volume" ? SPACE_TYPE_VOLUME : SPACE_TYPE_LUN);
      });
    } else if (name == "volume") {
      // A single volume directly under the reference decides the type itself. It is set before the
      // call so that ReadServed finds equal types and stores the path as the space's reference.
      space_.type = SPACE_TYPE_VOLUME;
      ReadServed(element, SPACE_TYPE_VOLUME);
    } else if (name == "iscsitrg") {
      space_.type = SPACE_TYPE_LUN;
      ReadServed(element, SPACE_TYPE_LUN);
    }
  }

  // What a volume or LUN element names.
  struct Served {
    // The path and UUID buffers are as large as the logical volume's own fields, so what fits here
    // also fits there.
    char szPath[sizeof(LVMLv::szReference)] = {};
    char szDevPath[sizeof(SpaceInfo::szPath)] = {};
    char szUUID[sizeof(LVMLv::szUUID)] = {};
  };

  // A volume (type 1) or LUN (type 2) element: the reference of a space of that type, or a pool's logical volume.
  void ReadServed(const xmlNode* element, uint32_t type) {
    Served served;
    const bool read = EachAttribute(document_, element, [&](std::string_view name, std::string_view value) {
      if (name == "path") {
        Store(served.szPath, value, name);
      } else if (name == "dev_path") {
        Store(served.szDevPath, value, name);
      } else if (name == "uuid") {
        Store(served.szUUID, value, name);
      } else if (type != SPACE_TYPE_VOLUME || name != "type") {
        // A type attribute is accepted on a volume, without being stored, and rejected on a LUN.
        return RejectAttribute(name);
      }
      return true;
    });
    if (!read) return;
    // Equal types mean that the space itself serves this element; if there are several, the last
    // path stays. A pool differs from both types and collects logical volumes instead.
    if (space_.type == type) {
      Store(space_.szReference, served.szPath, "path");
    } else if (space_.type == SPACE_TYPE_POOL) {
      AddLv(served, type);
    } else if (type == SPACE_TYPE_VOLUME) {
      LOG(LOG_ERR, "can not distinguish which space it is referenced: %d", static_cast<int>(space_.type));
    } else {
      LOG(LOG_ERR, "not iscsitrg tag");
    }
  }

  void AddLv(const Served& served, uint32_t type) {
    LVMVgInfo* group = space_.pVgInfo;
    // There is no group yet if the reference came before the devices, and none at all if the group
    // was rejected, so the logical volume has nothing to hang on and is left out.
    if (!group) {
      LOG(LOG_ERR, "<reference> SHOULD not be in front of <devices>");
      return;
    }
    const std::string_view devPath = served.szDevPath;
    const auto slash = devPath.rfind('/');
    if (slash == std::string_view::npos) {
      LOG(LOG_ERR, "not lv path: %s", served.szDevPath);
      return;
    }
    Owned<LVMLv> lv(LVMLvAlloc());
    if (!lv) throw std::bad_alloc();
    lv->type = static_cast<int32_t>(type);
    Store(lv->szReference, served.szPath, "path");
    Store(lv->szUUID, served.szUUID, "uuid");
    // Only the last component of the device path is used; both paths are rebuilt from the group.
    // With "/dev/vg1/volume_1" and group path "/dev/vg1", the name is "volume_1", the path
    // "/dev/vg1/volume_1" and the mapper path "/dev/mapper/vg1-volume_1".
    Store(lv->szName, devPath.substr(slash + 1), "dev_path");
    Store(lv->szPath, orva::Format("%s/%s", group->szPath, lv->szName), "dev_path");
    Store(lv->szMapperPath, orva::Format("/dev/mapper/%s-%s", group->szName, lv->szName), "dev_path");
    // Starts from the remembered end, or from the head the first time, so document order is kept
    // without walking the whole list for each addition.
    LVMLv** tail = lvTail_ ? &lvTail_->pNext : &group->pLvList;
    while (*tail) tail = &(*tail)->pNext;
    lvTail_ = *tail = lv.release();
  }

  xmlDoc* document_;
  SpaceInfo& space_;
  // The last logical volume added, owned by the group's list. It stays valid because the space's
  // group is never replaced during the reading.
  LVMLv* lvTail_ = nullptr;
};

}  // namespace

// Appends the file's spaces to the caller's list and returns how many were added, or -1 on
// failure. The list head must be null or a valid list, since its end is searched for first.
int ORVASpaceMapFileParse(const char* szPath, SpaceInfo** ppList) try {
  if (!szPath || !ppList || std::string_view(szPath).find(kMapSuffix) == std::string_view::npos) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto content = orva::ReadFile(szPath);
  if (!content) {
    // A map that does not exist is an empty one: 0 spaces and an untouched list. Other read errors
    // are failures, so errno must still be the one from ReadFile here.
    if (errno == ENOENT) return 0;
    return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to parse %s\n", szPath);
  }
  // The parser takes the length as an int, so a larger size would be changed by the cast below.
  if (content->size() > INT_MAX) return FAIL_WITH(OLIBC_ERR_READ, "Failed to parse %s\n", szPath);
  const Document document(
      xmlReadMemory(content->data(), static_cast<int>(content->size()), szPath, nullptr, kReadOptions));
  if (!document) return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to parse %s\n", szPath);
  const xmlNode* root = xmlDocGetRootElement(document.get());
  if (!root) return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to get root node from %s\n", szPath);
  if (NameOf(root) != "spaces") {
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "Bad root tag name %s\n", reinterpret_cast<const char*>(root->name));
  }

  SpaceInfo** tail = ppList;
  while (*tail) tail = &(*tail)->pNext;
  int count = 0;
  EachElement(root, [&](const xmlNode* element) {
    if (NameOf(element) != "space") return;
    Owned<SpaceInfo> space(ORVASpaceInfoAlloc());
    if (!space) throw std::bad_alloc();
    // The record is linked only after it is read. If memory runs out here, this record is freed
    // with its owner, while the ones linked before stay in the caller's list.
    SpaceReader(document.get(), *space).Read(element);
    *tail = space.release();
    tail = &(*tail)->pNext;
    ++count;
  });
  return count;
}
CATCH_NO_MEMORY(-1)
