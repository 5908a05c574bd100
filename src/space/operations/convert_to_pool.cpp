// Conversion of a hybrid (JVX) volume space into a storage pool that keeps the volume as a pool logical volume: with
// the volume paused, "lv" and the group take pool names, the ids, space blocks and scrubbing section follow; then the
// pool grows by the new disks and the volume's meta and SSD-cache record move to the pool volume. Steps already done
// are not undone: a failure after the pause leaves the pool under its new names.
#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/process.h>
#include <orva/platform/text.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_convert.h>
#include <orva/storage/space_expand.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/space_request.h>
#include <orva/storage/ssd_cache.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

constexpr const char* kHybridVolumeLv = "lv";
constexpr const char* kGeneralSection = "ScrubbingGeneral";
constexpr const char* kScheduleKey = "raid5datascrubbingschedule";
constexpr const char* kUuidKey = "uuid";
constexpr int kHashSize = 512;
constexpr std::size_t kVgPathSize = 4096;
constexpr std::size_t kLvNameSize = 128;
constexpr std::size_t kPoolLvNameMax = 64;
constexpr std::size_t kReuseIdSize = 32;
constexpr std::size_t kScheduleSize = 4096;
constexpr std::size_t kCachePathMax = 128;
constexpr uint64_t kMiB = 1ULL << 20;

// What the pause hands the renaming.
struct RenameContext {
  const JVXPoolConvertInput* request;
  SpaceInfo* space;
  char vgPath[kVgPathSize];  // the group's path, the new one once the group is renamed
  char lvName[kLvNameSize];  // the pool volume's name once "lv" is renamed
};

// The rename's answers to the pause: a tolerated failure is one after which the pool is complete but not everything
// that refers to it was brought along.
constexpr int kRenameFailed = -1;
constexpr int kRenameTolerated = 1;

std::string PlaceholderOf(const char* vgPath) { return orva::PathIn(vgPath, POOL_META_LV_NAME); }

// Until the pool's first metadata open makes the real area, a sparse file of its size stands at the area's path, so
// that everything that records a pool volume finds an area with a valid header.
void SpaceConvertPoolMetaInit(const char* vgPath) {
  const std::string placeholder = PlaceholderOf(vgPath);
  const std::string of = "of=" + placeholder;
  const std::string seek = orva::Format("seek=%dM", POOL_META_LV_SIZE_MIB);
  if (OLIBCExecl("/bin/dd", OLIBC_EXEC_STORAGE, "if=/dev/zero", of.c_str(), "bs=1", seek.c_str(), "count=1", nullptr) !=
      0) {
    LOG(LOG_ERR, "Failed to create dummy meta file by dd");
  }
  SpacePoolMeta meta{};
  meta.fd = -1;
  if (ORVASpacePoolMetaInit(vgPath, O_RDWR, &meta) < 0) {
    LOG(LOG_ERR, "Failed to init pool meta");
    return;
  }
  if (ORVASpacePoolMetaHeaderSet(&meta) < 0) LOG(LOG_ERR, "Failed to set pool meta header");
  ORVASpacePoolMetaClose(&meta);
}

void SpaceConvertDummyMetaFileRemove(const char* vgPath) {
  const std::string placeholder = PlaceholderOf(vgPath);
  if (OLIBCExecl("/bin/rm", OLIBC_EXEC_STORAGE, "-f", placeholder.c_str(), nullptr) != 0) {
    LOG(LOG_ERR, "Failed to delete dummy meta file by rm [%s] " ERRSLOT_FMT, placeholder.c_str(), ERRSLOT);
  }
}

// The renamed names and ids. Answers false when the logical volume still is "lv": nothing may then call the space a
// pool, since a pool finds its volume by the pool name. A group that kept its old name is still carried on.
bool RenameNamesAndIds(RenameContext& context) {
  SpaceInfo& space = *context.space;
  const LVMVgInfo& group = *space.pVgInfo;
  const std::string oldVg = context.vgPath;

  char lvName[kPoolLvNameMax] = {};
  SpacePoolLvNameInput nameInput{space.szReference, context.vgPath, nullptr};
  if (ORVASpacePoolLvNameGet(&nameInput, lvName, sizeof(lvName)) < 0) {
    LOG(LOG_ERR, "Failed to get lv name: [%s]", space.szReference);
    return false;
  }
  char newVg[sizeof(group.szPath)] = {};
  if (ORVAStgCoreResourceAcquire(STG_RES_TYPE_POOL_VG, 1, group.szUUID, newVg, sizeof(newVg)) < 0) {
    LOG(LOG_ERR, "Failed to get acquire pool id");
    return false;
  }
  if (LVMLvRename(oldVg.c_str(), kHybridVolumeLv, lvName) < 0) {
    LOG(LOG_ERR, "Failed to rename lv: [%s]", space.szPath);
    if (ORVAStgCoreResourceRelease(STG_RES_TYPE_POOL_VG, newVg, group.szUUID) < 0) {
      LOG(LOG_ERR, "Failed to release pool id [%s] " ERRSLOT_FMT, newVg, ERRSLOT);
    }
    return false;
  }
  orva::CopyText(context.lvName, lvName);

  if (LVMVgRename(oldVg.c_str(), nullptr, newVg) < 0) {
    LOG(LOG_ERR, "Failed to rename VG: [%s]", oldVg.c_str());
    return true;
  }
  if (ORVAStgCoreResourceRelease(STG_RES_TYPE_SINGLE_JVX_VG, oldVg.c_str(), group.szUUID) < 0) {
    LOG(LOG_ERR, "Failed to get release pool id");
  }
  // The pool id was recorded for the volume's space path.
  char reuseId[kReuseIdSize] = {};
  if (ORVASpaceStoagePoolReuseIDGet(&space, reuseId, sizeof(reuseId)) < 1 ||
      ORVAStgCoreResourceReassignPoolId(reuseId, space.szPath, newVg) < 0) {
    LOG(LOG_ERR, "Failed to reassign reuse id from [%s] to [%s]", space.szPath, newVg);
  }
  orva::CopyText(context.vgPath, newVg);
  return true;
}

// Every member disk's block now describes a pool over the (new) group.
int RewriteBlocks(const RenameContext& context) {
  orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  if (!block) return FAIL("Failed to alloc ORVA_BLOCK");
  if (ORVASpaceBlockGet(context.space, block.get()) != 1) return FAIL("Failed to get orvablock");
  block->spaceType = SPACE_TYPE_POOL;
  orva::CopyText(block->szReference, SPACE_MAP_REFERENCE_POOL);
  if (!orva::CopyText(block->szVGName, context.vgPath)) return FAIL("Failed to set orvablock");
  if (ORVASpaceBlockSet(context.space, block.get()) < 0) return FAIL("Failed to set orvablock");
  return 0;
}

orva::Owned<OLIBCSzHash> NewHash() { return orva::Owned<OLIBCSzHash>(OLIBCSzHashAlloc(kHashSize)); }

int SetValue(orva::Owned<OLIBCSzHash>& hash, const char* key, const char* value) {
  OLIBCSzHash* raw = hash.release();
  const int set = OLIBCSzHashSetValue(&raw, key, value);
  hash.reset(raw);
  return set;
}

int GetSection(const char* section, orva::Owned<OLIBCSzHash>& hash) {
  OLIBCSzHash* raw = hash.release();
  const int keys = ORVASpaceDataScrubbingGetSection(section, &raw);
  hash.reset(raw);
  return keys;
}

// A pool waiting in the schedule queue keeps its place under its new name.
int MoveScheduleEntry(const char* oldPath, const char* newPath) {
  auto general = NewHash();
  if (!general) return FAIL("Scrubbing:Failed to allocate general hash" ERRSLOT_FMT, ERRSLOT);
  if (GetSection(kGeneralSection, general) < 0) return FAIL("Scrubbing:Failed to get section '%s'", kGeneralSection);
  const char* queue = OLIBCSzHashGetValue(general.get(), kScheduleKey);
  if (!queue) return FAIL("Scrubbing:Failed to get value of key '%s' in hash '%s'", kScheduleKey, kGeneralSection);
  char replaced[kScheduleSize] = {};
  if (OLIBCStrReplace(queue, oldPath, newPath, replaced, sizeof(replaced)) < 0) {
    return FAIL("Scrubbing:Failed to replace %s with %s in schedule list", oldPath, newPath);
  }
  if (SetValue(general, kScheduleKey, replaced) < 0) {
    return FAIL("Scrubbing:Failed to set hash value of '%s' to '%s'", kScheduleKey, replaced);
  }
  if (ORVASpaceDataScrubbingSetSection(kGeneralSection, general.get()) < 0) {
    return FAIL("Scrubbing:Failed to set section '%s'", kGeneralSection);
  }
  return 0;
}

int MoveScrubbingSection(const char* oldPath, const char* newVgPath) {
  orva::Owned<SpaceInfo> pool;
  if (ORVASpaceInfoGet(newVgPath, orva::Out(pool)) != 1) {
    return FAIL("Scrubbing:Failed to get space info: [%s]", newVgPath);
  }
  auto section = NewHash();
  if (!section) return FAIL("Scrubbing:Failed to allocate space hash" ERRSLOT_FMT, ERRSLOT);
  if (GetSection(oldPath, section) < 0) return FAIL("Scrubbing:Failed to get section '%s'", oldPath);
  if (SetValue(section, kUuidKey, pool->szUUID) < 0) {
    return FAIL("Scrubbing:Failed to set hash value of 'uuid' to '%s'", pool->szUUID);
  }
  if (ORVASpaceDataScrubbingSetSection(newVgPath, section.get()) < 0) {
    return FAIL("Scrubbing:Failed to set section '%s'", newVgPath);
  }
  if (ORVASpaceDataScrubbingIsScheduled(newVgPath) == 1 && MoveScheduleEntry(oldPath, newVgPath) < 0) return -1;
  if (ORVASpaceDataScrubbingRemoveSection(oldPath) < 0) {
    return FAIL("Scrubbing:Failed to remove section '%s'", oldPath);
  }
  return 0;
}

// The pause callback: runs with the volume unmounted and its layers unloaded.
int RenameToPool(RenameContext& context) {
  const bool renamed = RenameNamesAndIds(context);
  // Blocks that called the space a pool while its volume is still "lv" would lose the volume.
  if (!renamed) return kRenameFailed;
  int result = 0;
  if (RewriteBlocks(context) < 0) {
    LOG(LOG_ERR, "Failed to update orvablock");
    result = kRenameFailed;
  }
  const auto tolerate = [&result] {
    if (result != kRenameFailed) result = kRenameTolerated;
  };

  SpaceInfo& space = *context.space;
  const std::string poolVolume = orva::PathIn(context.vgPath, context.lvName);
  const std::string oldPath = space.szPath;
  orva::CopyText(space.szPath, poolVolume);

  SpaceConvertPoolMetaInit(context.vgPath);
  if (ORVASpaceMapFileDump() < 0) {
    LOG(LOG_ERR, "Failed to dump map file");
    tolerate();
  }
  if (MoveScrubbingSection(oldPath.c_str(), context.vgPath) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to change space section name when convert jvx to pool");
    tolerate();
  }
  SpaceConvertDummyMetaFileRemove(context.vgPath);
  if (context.request->pfnRename) {
    context.request->pfnRename(context.vgPath, space.szUUID, space.pVgInfo->szUUID);
  }
  return result;
}

int SpaceConvertVolumeToPoolRename(void* arg) try {
  if (!arg) return FAIL("empty param");
  return RenameToPool(*static_cast<RenameContext*>(arg));
}
CATCH_NO_MEMORY(kRenameFailed)

// Without new disks the group must hold the pool-metadata volume that the pool's first metadata open makes.
bool HasRoomForPoolMeta(const LVMVgInfo& group) {
  orva::Owned<LVMVgSB> live;
  if (LVMVgSBGet(group.szPath, orva::Out(live)) != 1) return false;
  return live->ullFree >= POOL_META_LV_SIZE_MIB * kMiB;
}

// The cache that served the volume now serves the pool volume; the configuration's path is its own string.
int MoveCacheRecord(const SpaceInfo& volume, SpaceInfo& poolVolume) {
  const FlashCacheConfigQuery query{.kind = FLASHCACHE_QUERY_TARGET_REFERENCE, .szTargetReference = volume.szReference};
  orva::Owned<FlashCacheConfig> config;
  const int found = ORVAFlashCacheConfigGet(&query, orva::Out(config));
  if (found < 0) return FAIL("Failed to get cache conf");
  if (found == 0 || !config) return 0;
  LOG(LOG_INFO, "Update SSD cache info in volume: [%s]", poolVolume.szPath);
  char* path = strndup(poolVolume.szPath, kCachePathMax);
  if (!path) throw std::bad_alloc();
  std::free(config->szTargetPath);
  config->szTargetPath = path;
  if (OLIBSpaceCacheInfoSet(&poolVolume, config.get()) < 0 || ORVAFlashCacheConfigSet(config.get()) < 0) {
    return FAIL("Failed to set cache config");
  }
  return 0;
}

int UpdatePoolVolume(const SpaceInfo& volume, const RenameContext& context, const SpaceMeta& meta) {
  const std::string path = orva::PathIn(context.vgPath, context.lvName);
  orva::Owned<SpaceInfo> poolVolume;
  if (ORVASpaceInfoGet(path.c_str(), orva::Out(poolVolume)) != 1) {
    return FAIL("Failed to get space info: [%s]", path.c_str());
  }
  if (ORVASpaceMetaSet(poolVolume.get(), &meta) < 0) return FAIL("Failed to set meta: [%s]", path.c_str());
  return MoveCacheRecord(volume, *poolVolume);
}

int ExpandFailed(const char* vgPath) {
  SpaceConvertDummyMetaFileRemove(vgPath);
  return FAIL("Failed to expand VG size");
}

int Convert(const JVXPoolConvertInput& request) {
  SpaceInfo& space = *request.pSpace;
  const bool withDisks = request.pslDisks->count > 0;
  if (withDisks) {
    AddDiskInput check{};
    check.pSpace = &space;
    check.pslDisks = request.pslDisks;
    if (IsAddDiskInputValid(SPACE_TASK_CONVERT_JVX_TO_POOL, &check) != 1) return FAIL("Bad parameter");
  }
  orva::Owned<SpaceMeta> meta;
  if (ORVASpaceMetaGet(space.szPath, orva::Out(meta)) < 0) return FAIL("Failed to get meta: [%s]", space.szReference);
  if (!space.pVgInfo) {
    LOG(LOG_ERR, "Bad parameter");
    return FAIL("Failed to change config");
  }
  // Refused before the pause: past the renaming, a pool without room for its metadata volume cannot be finished.
  if (!withDisks && !HasRoomForPoolMeta(*space.pVgInfo)) {
    LOG(LOG_ERR, "Bad parameter");
    return FAIL("[%s] has no room for the pool metadata", space.pVgInfo->szPath);
  }

  auto context = std::make_unique<RenameContext>();
  context->request = &request;
  context->space = &space;
  if (!orva::CopyText(context->vgPath, space.pVgInfo->szPath)) return FAIL("Bad parameter");
  const SpaceVolumePauseIn pause{SpaceConvertVolumeToPoolRename, context.get(), SPACE_TASK_CONVERT_JVX_TO_POOL};
  // A pause that fails after the renaming (a reload, remount or service start) leaves a pool under its new names:
  // it is finished all the same, so that its records are not lost, and the conversion fails at the end.
  const bool paused = ORVASpaceVolumePause(&space, &pause) == 0;
  if (!paused) {
    LOG(LOG_ERR, "failed to pause volume" ERRSLOT_FMT, ERRSLOT);
    if (!context->lvName[0]) return FAIL("Failed to change config");
  }
  if (request.pfnPostPause && request.pfnPostPause(&space) < 0) {
    LOG(LOG_ERR, "Failed to exec volume pause post callback");
  }

  const char* vgPath = context->vgPath;
  orva::Owned<SpaceInfo> pool;
  if (ORVASpaceInfoGet(vgPath, orva::Out(pool)) != 1) {
    LOG(LOG_ERR, "Failed to get space info: [%s]", vgPath);
    return ExpandFailed(vgPath);
  }
  SpaceConvertPoolMetaInit(vgPath);
  if (withDisks) {
    AddDiskInput expand{};
    expand.pSpace = pool.get();
    expand.pslDisks = request.pslDisks;
    expand.pfnProgress = request.pfnProgress;
    if (ORVASpaceExpand(&expand) < 0) {
      LOG(LOG_ERR, "Failed to expand space: [%s]", pool->szPath);
      return ExpandFailed(vgPath);
    }
  }
  SpaceConvertDummyMetaFileRemove(vgPath);

  if (UpdatePoolVolume(space, *context, *meta) < 0) return FAIL("Failed to update meta data");
  if (!paused) return FAIL("Failed to change config");
  return 0;
}

}  // namespace

int ORVAStgCoreSpaceConvertJVXVolumeToPool(const JVXPoolConvertInput* pInput) try {
  if (!pInput || !pInput->pSpace || !pInput->pfnProgress || !pInput->pslDisks) return FAIL("Bad parameter");
  return Convert(*pInput);
}
CATCH_NO_MEMORY(-1)
