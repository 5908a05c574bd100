// The reference path of a space (the volume or LUN it serves): changing it wherever it is recorded, and finding the
// space that an SSD cache serves.
#include <algorithm>
#include <cstring>
#include <string>

#include <orva/platform/errors.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_map.h>
#include <orva/storage/virtual_space.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/pool_lv_names.h"
#include "space/model/pool_records.h"

namespace lvn = orva::space::pool_lv;

namespace {

constexpr unsigned kVolumesAndLuns = SPACE_TYPE_VOLUME | SPACE_TYPE_LUN;

bool IsTopLevel(const SpaceInfo& space) { return std::strcmp(space.szPath, space.szParent) == 0; }

// A top-level space keeps its reference in the space block on its member disks.
int ChangeInBlock(const SpaceInfo& space, const char* reference) {
  orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  if (!block) return -1;
  const int found = ORVASpaceBlockGet(&space, block.get());
  if (found < 0) return FAIL("Failed to get ORVA-block for space: '%s' " ERRSLOT_FMT, space.szPath, ERRSLOT);
  if (found == 0) {
    SpaceBlockInitInput input{};
    input.kind = SPACE_BLOCK_INIT_SPACE;
    input.pSpace = &space;
    if (ORVASpaceBlockInit(&input, block.get()) < 0)
      return FAIL("Failed to init ORVA-block for space: '%s' ", space.szPath);
  }
  orva::Owned<SpaceInfo> fresh;
  if (ORVASpaceInfoGet(space.szPath, orva::Out(fresh)) < 1) return FAIL("Failed to get space info: %s", space.szPath);
  orva::CopyText(block->szReference, reference);
  orva::CopyText(fresh->szReference, reference);
  if (ORVASpaceBlockSet(fresh.get(), block.get()) < 0) {
    return FAIL("Failed to set ORVA-block for space: '%s' ", space.szPath);
  }
  LOG(LOG_WARNING, "[Info] Success to set ORVA-block space: '%s' ", space.szPath);
  return 0;
}

// A pool's volume is named after its volume: its logical volume is renamed and its records follow it. A record that
// cannot be moved makes the change fail, but the others are still moved; no value is dropped before its copy is
// written.
int RenameVolume(const char* vgPath, const std::string& oldName, const char* reference) {
  std::string newName;
  SpacePoolLvNameInput input{const_cast<char*>(reference), const_cast<char*>(vgPath), nullptr};
  char name[POOL_META_FIELD_SIZE];
  if (ORVASpacePoolLvNameGet(&input, name, sizeof(name)) < 0) return FAIL("failed to get lv name by %s", reference);
  newName = name;
  if (newName == oldName) return 0;
  if (LVMLvRename(vgPath, oldName.c_str(), newName.c_str()) < 0) {
    return FAIL("failed to rename lv: (%s, %s, %s)", vgPath, oldName.c_str(), newName.c_str());
  }
  const auto records = lvn::ReadRecords(vgPath);
  if (!records) return FAIL("failed to move pool meta of lv '%s' of pool: %s", oldName.c_str(), vgPath);
  const auto oldKeys = lvn::KeysOf(oldName);
  const auto newKeys = lvn::KeysOf(newName);
  int result = 0;
  for (std::size_t i = 0; i < oldKeys.size(); ++i) {
    const auto record =
        std::find_if(records->begin(), records->end(), [&](const auto& pair) { return pair.first == oldKeys[i]; });
    if (record == records->end()) continue;
    if (lvn::PutRecord(vgPath, newKeys[i], record->second) < 0 ||
        ORVASpacePoolMetaDelete(vgPath, oldKeys[i].c_str()) < 0) {
      LOG(LOG_ERR, "failed to move pool meta (%s,%s) of pool: %s", oldKeys[i].c_str(), newKeys[i].c_str(), vgPath);
      result = -1;
    }
  }
  return result;
}

}  // namespace

int ORVASpaceReferencePathChg(SpaceInfo* pSpace, const char* szNewReference, int dump) try {
  if (!pSpace || !szNewReference) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (std::strlen(szNewReference) >= std::min(sizeof(pSpace->szReference), std::size_t{SPACE_BLOCK_REFERENCE_SIZE})) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "reference path too long: %s", szNewReference);
  }
  if (pSpace->type == SPACE_TYPE_POOL) return FAIL("Storage Pool can not rename reference path");

  if (IsTopLevel(*pSpace)) {
    if (ChangeInBlock(*pSpace, szNewReference) < 0) return -1;
  } else {
    const char* vgPath = pSpace->szParent;
    const std::string oldName(lvn::LastComponent(pSpace->szPath));
    if (pSpace->type == SPACE_TYPE_VOLUME) {
      if (RenameVolume(vgPath, oldName, szNewReference) < 0) return -1;
    } else if (pSpace->type == SPACE_TYPE_LUN) {
      if (lvn::PutRecord(vgPath, oldName, szNewReference) < 0) {
        return FAIL("failed to update pool meta (%s,%s) of pool: %s", oldName.c_str(), szNewReference, vgPath);
      }
    } else {
      return FAIL("bad space type for doing lv rename: %d", static_cast<int>(pSpace->type));
    }
  }

  const VSpaceChangeInput change{VSPACE_CHANGE_REFERENCE, pSpace, szNewReference, nullptr};
  if (ORVAVSpaceChangeAll(&change) < 0) {
    LOG(LOG_ERR, "failed to change new reference path [%s] of all virtual spaces on space [%s]", szNewReference,
        pSpace->szPath);
  }
  if (dump && ORVASpaceMapFileDump() < 0) return FAIL("Failed to dump map file for space: '%s' ", pSpace->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceReferencePathUpdate(SpaceInfo* pSpace, uint32_t type, const char* szReference) try {
  if (!pSpace || !szReference) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (std::strlen(szReference) >= std::min(sizeof(pSpace->szReference), std::size_t{SPACE_BLOCK_REFERENCE_SIZE})) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "reference path too long: %s", szReference);
  }
  pSpace->type = type;
  orva::CopyText(pSpace->szReference, szReference);
  orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  if (!block) return -1;
  const int found = ORVASpaceBlockGet(pSpace, block.get());
  if (found < 0) {
    return FAIL("Failed to get orva-block of space [%s/%s] " ERRSLOT_FMT, pSpace->szPath, szReference, ERRSLOT);
  }
  if (found == 0) return 0;
  block->spaceType = type;
  orva::CopyText(block->szReference, szReference);
  if (ORVASpaceBlockSet(pSpace, block.get()) < 0) {
    return FAIL("Failed to set orva-block of space [%s,%s] " ERRSLOT_FMT, pSpace->szPath, szReference, ERRSLOT);
  }
  if (ORVASpaceMapFileDump() < 0) return FAIL("Failed to dump mapping file " ERRSLOT_FMT, ERRSLOT);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceReferenceGetByCache(const SpaceInfo* pCache, SpaceInfo** ppTarget) try {
  if (!pCache || !ppTarget || *ppTarget) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (pCache->type != SPACE_TYPE_SSD_CACHE) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invalid space type");
  // An SSD cache's reference is the UUID of the space it serves; an empty one serves nothing.
  if (pCache->szReference[0] == '\0') return 0;
  orva::Owned<SpaceInfo> list;
  if (ORVASpaceInfoEnum(kVolumesAndLuns, orva::Out(list)) < 0) return FAIL("Failed to space info enum");
  for (auto& space : orva::Each(list.get())) {
    if (std::strcmp(space.szUUID, pCache->szReference) != 0) continue;
    SpaceInfo* head = list.release();
    const int moved = ORVASpaceInfoMove(ppTarget, &head, &space);
    list.reset(head);
    if (moved < 0) return FAIL("Failed to move space info");
    return 1;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
