// The stack of layers over a space: finding rows, building, bringing up, taking down and removing one layer, the
// layers above one kind taken down and brought back, and the paths recorded in a space's status line.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "virtual_space/operations.h"
#include "virtual_space/status_line.h"

namespace {

using namespace orva;
using namespace orva::vspace;

// The row of exactly that type, or NULL; no log.
const VSpaceImp* RowOf(uint32_t type) {
  for (const VSpaceImp& row : Rows()) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// The index of the row of that type, or the number of rows when there is none.
std::size_t IndexOf(uint32_t type) {
  const auto rows = Rows();
  std::size_t index = 0;
  while (index < rows.size() && rows[index].type != type) ++index;
  return index;
}

// Whether the kind applies to the space for the query; a kind without the slot does not.
bool Applies(const VSpaceImp& row, VSpaceLayerQuery& query) { return row.IsApplicable && row.IsApplicable(&query); }

// A slot's answer; an absent slot answers as a kind without the operation.
template <class Slot, class... Args>
int Call(Slot slot, Args... args) {
  return slot ? slot(args...) : VSPACE_NOT_IMPLEMENTED;
}

// Records a built or loaded layer and the space it stands on.
void RecordLayer(VSpaceLayerConf* hash, const SpaceInfo& space, const VSpaceImp& row, const char* device) {
  SetLogged(hash, kReferenceKey, space.szReference);
  SetLogged(hash, kSpaceKey, space.szPath);
  SetLogged(hash, row.name, device);
}

// The device under a type: the first lower row recorded, else (also for a type without a row) the space device.
// Nothing when the hash has no space.
std::optional<std::string> UnderOf(uint32_t type, VSpaceLayerConf hash) {
  const auto rows = Rows();
  for (std::size_t index = RowOf(type) ? IndexOf(type) : 0; index-- > 0;) {
    if (const char* device = LayerValue(hash, rows[index].name)) return device;
  }
  if (const char* space = LayerValue(hash, kSpaceKey)) return space;
  LOG(LOG_ERR, "Failed to load [%s] for layer [%X]", kSpaceKey, type);
  return std::nullopt;
}

}  // namespace

int ORVAVSpaceCommonInputGet(SpaceInfo* pSpace, char** pszUUID, VSpaceLayerConf* pHash) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (pHash) {
    if (*pHash) {
      ClearHash(*pHash);
    } else if (!(*pHash = OLIBCSzHashAlloc(kLineHashSlots))) {
      SET_ERROR(OLIBC_ERR_NO_MEMORY);
      return FAIL("Failed to alloc list, " ERRSLOT_FMT, ERRSLOT);
    }
    const VSpaceLayerKey key{nullptr, pSpace->szPath};
    if (ORVAVSpaceLayerConfGet(VSPACE_LAYER_STATUS_FILE, &key, pHash, nullptr) < 0) {
      if (OLIBCErrGet() != OLIBC_ERR_NO_KEY || LayerConfInit(pSpace, pHash) < 0) {
        LOG(LOG_ERR, "Failed to get vspace mapping list, " ERRSLOT_FMT, ERRSLOT);
        OLIBCSzHashFree(*pHash);
        *pHash = nullptr;
        return -1;
      }
    }
  }
  if (pszUUID) {
    *pszUUID = ORVASpaceUUIDGet(pSpace);
    if (!*pszUUID) {
      LOG(LOG_DEBUG, "Failed to get uuid of space [%s]", pSpace->szPath);
      if (pHash) {
        OLIBCSzHashFree(*pHash);
        *pHash = nullptr;
      }
      return -1;
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

void ORVAVSpaceCommonInputFree(char* szUUID, VSpaceLayerConf hash) {
  free(szUUID);
  OLIBCSzHashFree(hash);
}

const VSpaceImp* FindImp(uint32_t type) {
  const VSpaceImp* row = RowOf(type);
  if (!row) LOG(LOG_ERR, "Not found implementation of %d", static_cast<int>(type));
  return row;
}

VSpaceGetConfigFn GetConfig(uint32_t type) {
  const VSpaceImp* row = RowOf(type);
  return row ? row->GetConfig : nullptr;
}

void* FindConfig(uint32_t type, VSpaceConfSearchIn* pIn) {
  const VSpaceImp* row = RowOf(type);
  return row && pIn ? EntryIn(*row, pIn->pSpace, pIn->pConfig) : nullptr;
}

void FreeConfig(uint32_t type, void* pConfig) {
  const VSpaceImp* row = RowOf(type);
  if (pConfig && row && row->FreeConfig) row->FreeConfig(pConfig);
}

const char* GetStrSpaceType(uint32_t type) {
  const VSpaceImp* row = RowOf(type);
  return row ? row->name : nullptr;
}

int CreateLayer(uint32_t type, const char* szUnder, SpaceInfo* pSpace, void* pEntry, VSpaceLayerConf* pHash,
                char* szOut, int cbOut) try {
  if (!szUnder || !pSpace || !pHash || !*pHash || !szOut || cbOut < 1) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  }
  const VSpaceImp* row = FindImp(type);
  if (!row) return FAIL_SILENT(OLIBC_ERR_NO_IMPLEMENTATION);
  VSpaceBuildIn in{szUnder, pSpace, pEntry};
  char device[VSPACE_DEVICE_SIZE] = {};
  if (const int ret = Call(row->Create, &in, device); ret < 0) {
    return FAIL("Failed to create layer on device [%s] of space [%s], ret=%d", szUnder, pSpace->szPath, ret);
  }
  RecordLayer(pHash, *pSpace, *row, device);
  return CopyOut(szOut, static_cast<std::size_t>(cbOut), device);
}
CATCH_NO_MEMORY(-1)

int LoadLayer(uint32_t type, SpaceInfo* pSpace, const char* szUnder, void* pEntry, VSpaceLayerConf* pHash, char* szOut,
              int cbOut) try {
  if (!pSpace || !szUnder || !pHash || !*pHash) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters, space(%s), under(%s), hash(%s), hash content(%s)",
                     pSpace ? "Not NULL" : "NULL", szUnder ? "Not NULL" : "NULL", pHash ? "Not NULL" : "NULL",
                     pHash && *pHash ? "Not NULL" : "NULL");
  }
  // A failing load leaves this code unless the layer records its own.
  SET_ERROR(OLIBC_ERR_NO_INFO);
  const VSpaceImp* row = FindImp(type);
  if (!row) return FAIL_SILENT(OLIBC_ERR_NO_IMPLEMENTATION);
  VSpaceBuildIn in{szUnder, pSpace, pEntry};
  char device[VSPACE_DEVICE_SIZE] = {};
  if (Call(row->Load, &in, device) < 0) return FAIL("Failed to load [%s] on [%s]", row->name, szUnder);
  RecordLayer(pHash, *pSpace, *row, device);
  return Answer(szOut, cbOut, device);
}
CATCH_NO_MEMORY(-1)

int LoadOrCreateLayer(const VSpaceImp* pImp, const char* szUnder, SpaceInfo* pSpace, void* pConfig,
                      VSpaceLayerConf* pHash, char* szOut, int cbOut) try {
  if (!pImp || !szUnder || !pSpace || !pHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "BAD PARAMETERS");
  if (!pImp->IsSupported || pImp->IsSupported() == 0) return -1;
  void* entry = EntryIn(*pImp, pSpace, pConfig);

  VSpaceLayerQuery query{pSpace->type, entry, VSPACE_ACTION_LOAD, 0, pSpace, VSPACE_FS_FROM_DEVICE};
  VSpaceBuildIn in{szUnder, pSpace, entry};
  char device[VSPACE_DEVICE_SIZE] = {};
  if (Applies(*pImp, query)) {
    if (Call(pImp->Load, &in, device) < 0) return FAIL("Failed to load virtual space of space [%s]", pSpace->szPath);
  } else {
    query.action = VSPACE_ACTION_CREATE;
    if (!Applies(*pImp, query)) return -1;
    if (const int ret = Call(pImp->Create, &in, device); ret < 0) {
      return FAIL("Failed to create layer [%s] on device [%s] of space [%s], ret=%d", pImp->name, szUnder,
                  pSpace->szPath, ret);
    }
  }
  // The layer stands: it is recorded whatever becomes of the copy for the caller.
  SetLogged(pHash, pImp->name, device);
  AnswerDone(szOut, cbOut, device);
  return 0;
}
CATCH_NO_MEMORY(-1)

int GetUnderDevPath(uint32_t type, VSpaceLayerConf hash, char* szOut, int cbOut) try {
  if (!szOut || cbOut < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  const auto under = UnderOf(type, hash);
  if (!under) return -1;
  return CopyOut(szOut, static_cast<std::size_t>(cbOut), *under);
}
CATCH_NO_MEMORY(-1)

int UnloadTopLayer(const char* szUUID, SpaceInfo* pSpace, uint32_t type, VSpaceLayerConf* pHash, int stage, char* szOut,
                   int cbOut, uint32_t* pDown) try {
  if (!szUUID || !pSpace || !pHash || !*pHash || !pDown || (stage != kStageBelow && stage != kStageAbove)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  }
  *pDown = 0;
  const auto rows = Rows();
  for (std::size_t index = rows.size(); index-- > 0;) {
    const VSpaceImp& row = rows[index];
    if (row.type == type) break;
    const char* recorded = LayerValue(*pHash, row.name);
    if (!recorded) continue;
    const std::string device = recorded;
    if (UnLoadLayer(row.type, device.c_str(), pSpace, pHash, nullptr, 0) < 0) {
      return FAIL("Failed to unload layer [%s] on [%s/%s]", row.name, pSpace->szPath, szUUID);
    }
    *pDown |= row.type;
  }
  if (!szOut || cbOut < 1) return 0;
  if (!RowOf(type)) return CopyOut(szOut, static_cast<std::size_t>(cbOut), pSpace->szPath);
  // Below a type that is not recorded stands the next recorded layer, not the space device: what comes back on top
  // must go on that layer.
  const char* own = stage == kStageAbove ? LayerValue(*pHash, GetStrSpaceType(type)) : nullptr;
  if (own) return CopyOut(szOut, static_cast<std::size_t>(cbOut), own);
  return GetUnderDevPath(type, *pHash, szOut, cbOut);
}
CATCH_NO_MEMORY(-1)

int UnLoadLayer(uint32_t type, const char* szDevice, SpaceInfo* pSpace, VSpaceLayerConf* pHash, char* szOut,
                int cbOut) try {
  if (!szDevice || !pSpace || !pHash || !*pHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  const VSpaceImp* row = FindImp(type);
  if (!row) return FAIL_SILENT(OLIBC_ERR_NO_IMPLEMENTATION);
  VSpaceUnloadIn in{szDevice, pSpace};
  if (Call(row->Unload, &in) < 0) return FAIL("Failed to unload [%s] of [%s]", row->name, pSpace->szPath);
  OLIBCSzHashRemove(*pHash, row->name);
  if (!szOut || cbOut < 1) return 0;
  return GetUnderDevPath(type, *pHash, szOut, cbOut);
}
CATCH_NO_MEMORY(-1)

int UnLoadLayerByImp(const VSpaceImp* pImp, const char* szDevice, SpaceInfo* pSpace, VSpaceLayerConf* pHash) {
  if (!pImp || !szDevice || !pSpace || !pHash || !*pHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  VSpaceLayerQuery query{pSpace->type, nullptr, VSPACE_ACTION_UNLOAD, 0, pSpace, VSPACE_FS_FROM_DEVICE};
  if (!Applies(*pImp, query)) {
    SET_ERROR(OLIBC_ERR_NOT_ALLOWED);
    return FAIL("Not allow to to unload [%s] on [%s] " ERRSLOT_FMT, pImp->name, pSpace->szPath, ERRSLOT);
  }
  VSpaceUnloadIn in{szDevice, pSpace};
  if (Call(pImp->Unload, &in) < 0) return FAIL("Failed to unload [%s] of [%s]", pImp->name, pSpace->szPath);
  OLIBCSzHashRemove(*pHash, pImp->name);
  return 0;
}

int DeleteLayer(uint32_t type, const char* szDevice, SpaceInfo* pSpace, VSpaceLayerConf* pHash, char* szOut, int cbOut,
                uint32_t blFastRemove) try {
  if (!szDevice || !pSpace || !pHash || !*pHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  const VSpaceImp* row = FindImp(type);
  if (!row) {
    Answer(szOut, cbOut, szDevice);
    return FAIL_SILENT(OLIBC_ERR_NO_IMPLEMENTATION);
  }
  const auto under = UnderOf(type, *pHash);
  if (!under) {
    Answer(szOut, cbOut, szDevice);
    return -1;
  }
  VSpaceDeleteIn in{szDevice, pSpace, under->c_str(), blFastRemove};
  if (Call(row->Delete, &in) < 0) {
    Answer(szOut, cbOut, szDevice);
    return FAIL("Failed to delete [%s] of [%s]", row->name, pSpace->szPath);
  }
  OLIBCSzHashRemove(*pHash, row->name);
  return Answer(szOut, cbOut, *under);
}
CATCH_NO_MEMORY(-1)

int ReloadTopLayer(uint32_t type, const char* szBase, const char* szUUID, SpaceInfo* pSpace, VSpaceLayerConf* pHash,
                   uint32_t down, char* szOut, int cbOut) try {
  if (!szBase || !szUUID || !pSpace || !pHash || !*pHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  std::string top = szBase;
  const auto rows = Rows();
  int result = 0;
  for (std::size_t index = RowOf(type) ? IndexOf(type) + 1 : 0; index < rows.size(); ++index) {
    const VSpaceImp& row = rows[index];
    if (!(row.type & down)) continue;
    const RowConfig config(row);
    void* entry = config.Entry(pSpace);
    if (config.Get() && !entry) LOG(LOG_ERR, "Failed to find config of [%s] on space [%s]", row.name, pSpace->szPath);
    char device[VSPACE_DEVICE_SIZE] = {};
    if (LoadLayer(row.type, pSpace, top.c_str(), entry, pHash, device, sizeof device) < 0) {
      result = -1;
      break;
    }
    top = device;
  }
  // The caller learns what stands on top also after a failure, so that it can name it.
  if (Answer(szOut, cbOut, top) < 0) return -1;
  return result;
}
CATCH_NO_MEMORY(-1)

int CanOnlineResizeAll(uint32_t types) {
  for (const VSpaceImp& row : Rows()) {
    if ((row.type & types) && !row.OnlineResize) return 0;
  }
  return 1;
}

int DoOnlineResizeAll(SpaceInfo* pSpace, uint32_t types, VSpaceLayerConf hash, char* szOut, int cbOut) try {
  if (!pSpace || !hash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  std::string top = pSpace->szPath;
  for (const VSpaceImp& row : Rows()) {
    if (!(row.type & types)) continue;
    const auto under = UnderOf(row.type, hash);
    if (!under) return -1;
    VSpaceResizeIn in{pSpace, under->c_str()};
    if (Call(row.OnlineResize, &in) < 0) {
      return FAIL("Failed to online resize of flashcache on %s of space [%s]", under->c_str(), pSpace->szReference);
    }
    const char* device = LayerValue(hash, row.name);
    if (!device) return FAIL("vspace [%s] is not alive in space [%s]", row.name, pSpace->szReference);
    top = device;
  }
  return Answer(szOut, cbOut, top);
}
CATCH_NO_MEMORY(-1)

int DoChangeAll(SpaceInfo* pSpace, uint32_t flags, const char* szNewReference, const char* szUUID,
                const char* szNewRAIDUUID) {
  int result = 0;
  for (const VSpaceImp& row : Rows()) {
    if (!row.Change) continue;
    VSpaceLayerChangeIn in{flags, pSpace, szUUID, szNewRAIDUUID, szNewReference};
    const int ret = row.Change(&in);
    if (ret < 0 && ret != VSPACE_NOT_IMPLEMENTED) {
      LOG(LOG_ERR, "Failed to change on vspace [%s] of space [%s]", row.name, pSpace ? pSpace->szPath : "NULL");
      result = -1;
    }
  }
  return result;
}

int DoUnloadLayerAll(SpaceInfo* pSpace, VSpaceLayerConf* pHash, char* szOut, int cbOut, uint32_t* pUnloaded) try {
  if (!pSpace || !pHash || !*pHash || !szOut || cbOut < 1 || !pUnloaded) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  }
  *pUnloaded = 0;
  if (CopyOut(szOut, static_cast<std::size_t>(cbOut), pSpace->szPath) < 0) return -1;
  const auto rows = Rows();
  for (std::size_t index = rows.size(); index-- > 0;) {
    const VSpaceImp& row = rows[index];
    const char* recorded = LayerValue(*pHash, row.name);
    if (!recorded) continue;
    const std::string device = recorded;
    if (UnLoadLayer(row.type, device.c_str(), pSpace, pHash, szOut, cbOut) < 0) {
      Answer(szOut, cbOut, device);
      return FAIL("Failed to unload layer [%s] of flashcache on [%s] of space [%s]", row.name, device.c_str(),
                  pSpace->szPath);
    }
    *pUnloaded |= row.type;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int GetLayerTopPath(VSpaceLayerConf hash, char* szOut, int cbOut) {
  if (!hash || !szOut || cbOut < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "BAD PARAMETERS");
  const char* top = nullptr;
  for (const VSpaceImp& row : Rows()) {
    if (const char* device = LayerValue(hash, row.name)) top = device;
  }
  if (!top) {
    std::memset(szOut, 0, static_cast<std::size_t>(cbOut));
    return 0;
  }
  return CopyOut(szOut, static_cast<std::size_t>(cbOut), top);
}

int GetLayerPath(VSpaceLayerConf hash, uint32_t type, char* szOut, int cbOut) {
  if (!hash || !szOut || cbOut < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "BAD PARAMETERS");
  const char* name = GetStrSpaceType(type);
  const char* device = name ? LayerValue(hash, name) : nullptr;
  if (!device) return -1;
  return CopyOut(szOut, static_cast<std::size_t>(cbOut), device);
}

int FillVSpace(VSpaceLayerConf hash, SpaceInfo* pSpace) {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "BAD PARAMETERS");
  if (GetLayerTopPath(hash, pSpace->szTopDev, sizeof pSpace->szTopDev) < 0) return -1;
  // Without a snapshot-origin layer the record keeps the path it had.
  GetLayerPath(hash, VSPACE_SNAPSHOT_ORG, pSpace->szSnapOriginDev, sizeof pSpace->szSnapOriginDev);
  return 0;
}

int IsMatchStage(int stage, uint32_t rowType, uint32_t targetType, int* pSeen, int* pDone) {
  if (!pSeen || !pDone) return 0;
  const bool target = rowType == targetType;
  switch (stage) {
    case kStageBelow:
      if (target) *pSeen = *pDone = 1;
      return target ? 0 : 1;
    case kStageAbove:
      if (target) *pSeen = 1;
      return !target && *pSeen ? 1 : 0;
    case kStageTarget:
      if (target) {
        *pSeen = 1;
        return 1;
      }
      if (*pSeen) *pDone = 1;
      return 0;
    case kStageUnknown:
      LOG(LOG_ERR, "Unknown stage");
      return 0;
    default:
      return 0;
  }
}

int CommonOutput(const char* szUUID, VSpaceLayerConf hash, SpaceInfo* pSpace, char* szOut, int cbOut) {
  if (!szUUID || !hash || !pSpace || !szOut || cbOut < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad Parameters");
  if (ORVAVSpaceLayerConfSet(szUUID, hash) < 0) return FAIL_SILENT(OLIBC_ERR_NO_INFO);
  if (FillVSpace(hash, pSpace) < 0) return FAIL("Failed to fill virtual space [%s]", pSpace->szPath);
  if (GetLayerTopPath(hash, szOut, cbOut) < 0) LOG(LOG_ERR, "Failed to get mount path of space [%s]", pSpace->szPath);
  return 0;
}
