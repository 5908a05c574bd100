// Names that nothing uses yet: volume paths, md paths, volume-group paths, pool reuse ids and SSD-cache ids.
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/model.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_build.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_request.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_ids.h"

namespace {

// The model key of models without arrays that still take an expansion box, whose first volume is /volume2.
constexpr const char* kExpansionBoxKey = "support_ebox";
constexpr int kFirstVolumeWithBox = 2;
using orva::space::kReuseIdPrefix;
using orva::space::kSsdCacheIdPrefix;
constexpr const char* kPoolVolumeName = "lv";
constexpr uint32_t kFlashCacheLayer = 1;

// Whether a candidate name is taken.
using Taken = std::function<bool(const std::string&)>;

// What a kind of name is made of, and what takes one; Load answers nothing when a lookup fails.
struct Kind {
  // Points at text it does not own, so it must be set from constants that outlive the table.
  std::string_view prefix;  // the name is the prefix and a decimal number
  int (*first)();
  std::optional<Taken> (*load)();
};

int FromOne() { return 1; }
int FromTwo() { return 2; }
int FromThousand() { return 1000; }
// With the box key set on a model without RAID support the search starts at /volume2, so /volume1
// is never offered there.
int FirstVolume() { return !OLIBCSupportRAID() && OLIBCSupportGet(kExpansionBoxKey) ? kFirstVolumeWithBox : 1; }

// The returned test owns its set of names, so it stays valid after the lists the names were read
// from are freed.
Taken IsIn(std::unordered_set<std::string> names) {
  return [names = std::move(names)](const std::string& name) { return names.contains(name); };
}

std::string Lowered(std::string text) {
  // The characters pass as unsigned char because tolower is undefined for negative values other
  // than EOF.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The live build files; nothing when they cannot be listed.
std::optional<orva::Owned<SpaceBuildFileObj>> BuildFiles() {
  orva::Owned<SpaceBuildFileObj> files;
  if (ORVASpaceBuildFileGet(orva::Out(files)) < 0) {
    LOG(LOG_ERR, "failed to parse building space file");
    return std::nullopt;
  }
  return files;
}

std::optional<Taken> VolumesTaken() {
  orva::Owned<SpaceInfo> volumes;
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME, orva::Out(volumes)) < 0) {
    LOG(LOG_ERR, "Failed to enum volume info");
    return std::nullopt;
  }
  std::unordered_set<std::string> names;
  // A volume takes its name by its reference, such as "/volume1", and not by its device path.
  for (const SpaceInfo& volume : orva::Each(volumes.get())) names.insert(volume.szReference);
  return IsIn(std::move(names));
}

std::optional<Taken> MdPathsTaken() {
  orva::Owned<OLIBCSzList> arrays;
  OLIBCSzList* raw = nullptr;
  const int listed = RAIDPathEnum(&raw);
  // The raw list gets its owner before the result is checked, so a failed call cannot leak what it
  // handed out.
  arrays.reset(raw);
  if (listed < 0) {
    LOG(LOG_ERR, "Failed to enum RAID path");
    return std::nullopt;
  }
  const auto files = BuildFiles();
  if (!files) return std::nullopt;
  // Array paths compare without case; a build file of this very process does not take its path.
  std::unordered_set<std::string> lowered;
  for (int i = 0; arrays && i < arrays->count; ++i) lowered.insert(Lowered(arrays->items[i]));
  std::unordered_set<std::string> built;
  for (const SpaceBuildFileObj& file : orva::Each(files->get())) {
    // Builds of other processes block their path; those of this process are left out, so it can be
    // offered the path it is building on.
    if (file.pid != ::getpid()) built.insert(file.path);
  }
  return [lowered = std::move(lowered), built = std::move(built)](const std::string& name) {
    // The two sets are asked differently: running arrays by the lowered name, build files by the
    // exact one.
    return lowered.contains(Lowered(name)) || built.contains(name);
  };
}

bool HasMapperNodes(const std::string& group) {
  // For "/dev/vg1" the pattern is "/dev/mapper/vg1-*". The dash keeps the nodes of vg10 or vg1000
  // from counting as nodes of vg1.
  const std::string pattern = "/dev/mapper/" + group.substr(group.rfind('/') + 1) + "-*";
  glob_t found{};
  const int result = ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
  const bool any = result == 0 && found.gl_pathc > 0;
  ::globfree(&found);
  return any;
}

// Volume groups: the device, its mapper nodes, and the spaces whose path or parent is the group (or, for a pool's
// volume group, "<group>/lv").
std::optional<Taken> GroupsTaken(bool poolVolume) {
  orva::Owned<SpaceInfo> spaces;
  std::unordered_set<std::string> used;
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME | SPACE_TYPE_LUN | SPACE_TYPE_POOL, orva::Out(spaces)) < 0) {
    LOG(LOG_ERR, "Failed to enum pool info");
  } else {
    for (const SpaceInfo& space : orva::Each(spaces.get())) {
      used.insert(space.szPath);
      // The parent is recorded too, so a group counts as used when a space merely sits on it.
      used.insert(space.szParent);
    }
  }
  return [used = std::move(used), poolVolume](const std::string& group) {
    // For the group "/dev/vg1000" a pool's key is "/dev/vg1000/lv", while the device and mapper
    // tests still use the bare group name.
    const std::string key = poolVolume ? orva::PathIn(group, kPoolVolumeName) : group;
    return orva::Exists(group) || HasMapperNodes(group) || used.contains(key);
  };
}

// The table holds plain functions without arguments, so these two wrappers fix the flag.
std::optional<Taken> VolumeGroupsTaken() { return GroupsTaken(false); }
std::optional<Taken> PoolVolumeGroupsTaken() { return GroupsTaken(true); }

// Collects ids from two sources: the stored space metadata, and creations still under way.
std::optional<Taken> ReuseIdsTaken() {
  orva::Owned<SpaceMeta> entries;
  if (ORVASpaceMetaEnum(nullptr, orva::Out(entries)) < 0) {
    LOG(LOG_ERR, "Failed to enum space meta");
    return std::nullopt;
  }
  const auto files = BuildFiles();
  if (!files) return std::nullopt;
  std::unordered_set<std::string> ids;
  for (const SpaceMeta& entry : orva::Each(entries.get())) ids.insert(entry.szReuseId);
  for (const SpaceBuildFileObj& file : orva::Each(files->get())) {
    // Only a creation carrying an id with the reuse prefix reserves it; other build tasks add
    // nothing.
    if (file.build_task == SPACE_TASK_CREATE && orva::StartsWith(file.reuse_space_id, kReuseIdPrefix)) {
      ids.insert(file.reuse_space_id);
    }
  }
  return IsIn(std::move(ids));
}

// Lets unique_ptr free the layer list through the library's own call.
struct LayerConfigs {
  void operator()(VSpaceConfList* list) const { ORVAVSpaceConfFree(list); }
};

std::optional<Taken> SsdCacheIdsTaken() {
  std::unique_ptr<VSpaceConfList, LayerConfigs> layers;
  VSpaceConfList* raw = nullptr;
  const int listed = ORVAVSpaceConfEnum(&raw);
  layers.reset(raw);
  if (listed < 0) {
    LOG(LOG_ERR, "Fail to enum virtual space conf. " ERRSLOT_FMT, ERRSLOT);
    return std::nullopt;
  }
  std::unordered_set<std::string> ids;
  // The layers form an array closed by an entry of type 0, while the configurations within a layer
  // form a linked list.
  for (const VSpaceConfList* layer = layers.get(); layer && layer->type != 0; ++layer) {
    // The cast below holds only for this type of layer, so the check must come before it.
    if (layer->type != kFlashCacheLayer) continue;
    for (const auto* config = static_cast<const FlashCacheConfig*>(layer->pConfig); config; config = config->pNext) {
      if (config->szCacheId) ids.insert(config->szCacheId);
    }
  }
  return IsIn(std::move(ids));
}

// By SpaceUnusedKind, from 1.
constexpr Kind kKinds[] = {
    {"/volume", FirstVolume, VolumesTaken},   {"/dev/md", FromTwo, MdPathsTaken},
    {"/dev/vg", FromOne, VolumeGroupsTaken},  {"/dev/vg", FromThousand, PoolVolumeGroupsTaken},
    {kReuseIdPrefix, FromOne, ReuseIdsTaken}, {kSsdCacheIdPrefix, FromOne, SsdCacheIdsTaken},
};

}  // namespace

// Picks the table row for the kind, loads what is taken once, then counts upward and appends each
// free name to the caller's list, which must already exist. Nothing is reserved: a name stays free
// only until someone takes it.
int ORVASpacePathUnusedGet(int kind, int count, OLIBCSzList** ppList) try {
  if (!ppList || !*ppList || kind < SPACE_UNUSED_VOLUME || kind > SPACE_UNUSED_SSD_ID) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters: type=%d", kind);
  }
  if (count < 1) {
    LOG(LOG_ERR, "Bad parameters, pathCount: %d", count);
    return 0;
  }
  // The kinds count from SPACE_UNUSED_VOLUME and the table from 0, so the rows must keep the order
  // of the kinds.
  const Kind& row = kKinds[kind - SPACE_UNUSED_VOLUME];
  const auto taken = row.load();
  // A return of 0 does not promise count names: after a failed lookup the list is left as it was,
  // so callers must look at what was appended.
  if (!taken) return 0;
  int appended = 0;
  // Gaps are filled first: with /volume1 and /volume3 taken, a start at 1 and a count of 2, the
  // names are /volume2 and /volume4. Stopping before INT_MAX keeps the counter from overflowing.
  for (int number = row.first(); appended < count && number < INT_MAX; ++number) {
    const std::string name = std::string(row.prefix) + std::to_string(number);
    if ((*taken)(name)) continue;
    if (OLIBCSzListPush(ppList, name.c_str()) < 0) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
    ++appended;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
