// The reference path of a space (the volume or LUN it serves): changing it wherever it is recorded, and finding the
// space that an SSD cache serves.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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
#include "space/model/pool_meta_area.h"
#include "space/model/pool_records.h"
#include "space/model/space_filter.h"

namespace lvn = orva::space::pool_lv;
namespace pm = orva::space::pool_meta;

namespace {

constexpr unsigned kVolumesAndLuns = SPACE_TYPE_VOLUME | SPACE_TYPE_LUN;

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

// The values of a list of keys; nothing for a key without record.
using Values = std::vector<std::optional<std::string>>;

Values ValuesOf(const lvn::Records& records, const std::vector<std::string>& keys) {
  Values values(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto record =
        std::find_if(records.begin(), records.end(), [&](const auto& pair) { return pair.first == keys[i]; });
    if (record != records.end()) values[i] = record->second;
  }
  return values;
}

// Takes the records of the keys from their values `from` to `to`: a key whose value changes is set, one left without
// value deleted. True when every change was written.
bool Rewrite(const char* vgPath, const std::vector<std::string>& keys, const Values& from, const Values& to) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto& value = to[i];
    if (from[i] == value) continue;
    const int written =
        value ? pm::Put(vgPath, keys[i].c_str(), value->c_str()) : ORVASpacePoolMetaDelete(vgPath, keys[i].c_str());
    if (written < 0) return false;
  }
  return true;
}

// Where a volume's rename ended.
enum class Renamed { kNo, kYes, kYesRecordsNot };

// A pool's volume is named after its volume: its logical volume is renamed and its records follow it, so that the
// new name holds exactly the old name's records. No value is dropped before its copy is written. When the records
// cannot be moved, the volume gets its old name and records back.
Renamed RenameVolume(const char* vgPath, const std::string& oldName, const char* reference) {
  SpacePoolLvNameInput input{const_cast<char*>(reference), const_cast<char*>(vgPath), nullptr};
  char name[POOL_META_FIELD_SIZE];
  if (ORVASpacePoolLvNameGet(&input, name, sizeof(name)) < 0) {
    LOG(LOG_ERR, "failed to get lv name by %s", reference);
    return Renamed::kNo;
  }
  const std::string newName = name;
  if (newName == oldName) return Renamed::kYes;
  const auto records = lvn::ReadRecords(vgPath);
  if (!records) return Renamed::kNo;
  const auto oldKeys = lvn::KeysOf(oldName);
  const auto newKeys = lvn::KeysOf(newName);
  const Values oldValues = ValuesOf(*records, oldKeys);
  const Values newValues = ValuesOf(*records, newKeys);
  const Values none(oldKeys.size());
  if (LVMLvRename(vgPath, oldName.c_str(), newName.c_str()) < 0) {
    LOG(LOG_ERR, "failed to rename lv: (%s, %s, %s)", vgPath, oldName.c_str(), newName.c_str());
    return Renamed::kNo;
  }
  if (Rewrite(vgPath, newKeys, newValues, oldValues) && Rewrite(vgPath, oldKeys, oldValues, none)) {
    return Renamed::kYes;
  }
  LOG(LOG_ERR, "failed to move pool meta of lv '%s' to '%s' of pool: %s", oldName.c_str(), newName.c_str(), vgPath);
  if (LVMLvRename(vgPath, newName.c_str(), oldName.c_str()) < 0) {
    LOG(LOG_ERR, "failed to rename lv back: (%s, %s, %s)", vgPath, newName.c_str(), oldName.c_str());
    return Renamed::kYesRecordsNot;
  }
  const bool oldRestored = Rewrite(vgPath, oldKeys, none, oldValues);
  if (!Rewrite(vgPath, newKeys, oldValues, newValues) || !oldRestored) {
    LOG(LOG_ERR, "failed to restore pool meta of lv '%s' of pool: %s", oldName.c_str(), vgPath);
  }
  return Renamed::kNo;
}

}  // namespace

int ORVASpaceReferencePathChg(SpaceInfo* pSpace, const char* szNewReference, int dump) try {
  if (!pSpace || !szNewReference) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (std::strlen(szNewReference) >= std::min(sizeof(pSpace->szReference), std::size_t{SPACE_BLOCK_REFERENCE_SIZE})) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "reference path too long: %s", szNewReference);
  }
  if (pSpace->type == SPACE_TYPE_POOL) return FAIL("Storage Pool can not rename reference path");

  Renamed renamed = Renamed::kYes;
  if (orva::space::IsTopLevel(*pSpace)) {
    if (ChangeInBlock(*pSpace, szNewReference) < 0) return -1;
  } else {
    const char* vgPath = pSpace->szParent;
    const std::string oldName(lvn::LastComponent(pSpace->szPath));
    if (pSpace->type == SPACE_TYPE_VOLUME) {
      renamed = RenameVolume(vgPath, oldName, szNewReference);
      if (renamed == Renamed::kNo) return -1;
    } else if (pSpace->type == SPACE_TYPE_LUN) {
      if (pm::Put(vgPath, oldName.c_str(), szNewReference) < 0) {
        return FAIL("failed to update pool meta (%s,%s) of pool: %s", oldName.c_str(), szNewReference, vgPath);
      }
    } else {
      return FAIL("bad space type for doing lv rename: %d", static_cast<int>(pSpace->type));
    }
  }

  // A volume that kept its new name against its records is still passed on, so that layers and map name it as it is.
  const VSpaceChangeInput change{VSPACE_CHANGE_REFERENCE, pSpace, szNewReference, nullptr};
  if (ORVAVSpaceChangeAll(&change) < 0) {
    LOG(LOG_ERR, "failed to change new reference path [%s] of all virtual spaces on space [%s]", szNewReference,
        pSpace->szPath);
  }
  if ((dump || renamed == Renamed::kYesRecordsNot) && ORVASpaceMapFileDump() < 0) {
    return FAIL("Failed to dump map file for space: '%s' ", pSpace->szPath);
  }
  if (renamed == Renamed::kYesRecordsNot) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "lv of space '%s' is renamed, but not its pool meta", pSpace->szPath);
  }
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
