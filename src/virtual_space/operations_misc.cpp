// The operations that pass something through every layer of a space (a new size, a new reference path or RAID UUID,
// an event), the questions asked of the stack, and the layer kinds' configurations.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/virtual_space.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "virtual_space/operations.h"
#include "virtual_space/status_line.h"

namespace vs = orva::vspace;

namespace {

using vs::Device;
using vs::kDeviceSize;

// The stages that ORVAVSpaceConfCheck takes, and the targets it takes them of.
enum ConfCheckMode : uint32_t {
  kCheckByTypes = 1,
  kCheckByStage = 2,
};
constexpr int kUnknownStage = 4;

bool ChangeInputSound(const VSpaceChangeInput& input) {
  if (!input.pSpace || input.flags == 0) return false;
  // A value that its flag announces must be there and fit the record it is copied into.
  if ((input.flags & VSPACE_CHANGE_REFERENCE) &&
      (!input.szNewReference || std::strlen(input.szNewReference) >= sizeof(input.pSpace->szReference))) {
    return false;
  }
  if ((input.flags & VSPACE_CHANGE_RAID_UUID) &&
      (!input.szNewRAIDUUID || std::strlen(input.szNewRAIDUUID) >= sizeof(RAIDInfo::szUUID))) {
    return false;
  }
  return true;
}

// Moves the space's line to its new RAID UUID and gives the records the new UUID. 0, or -1 when the line could not
// be written or the old one removed (every step is still done).
int MoveToRAIDUUID(const VSpaceChangeInput& input, vs::Context& context) {
  SpaceInfo* space = input.pSpace;
  // The line read may be keyed by the space's UUID or, for a space without one, by the key it was found under.
  const char* key = context.LineKey();
  const std::string oldKey = key ? key : "";
  int result = 0;
  if (ORVAVSpaceLayerConfSet(input.szNewRAIDUUID, context.Hash()) < 0) {
    result = FAIL("Fail to set virtual space layer conf");
  } else if (!oldKey.empty() && oldKey != input.szNewRAIDUUID && LayerConfDelete(oldKey.c_str(), 1) < 0) {
    // Only a line written under the new UUID lets the old one go, or the space would have none.
    result = FAIL("Failed to remove the layer status of space [%s] under [%s]", space->szPath, oldKey.c_str());
  }
  if (space->pRaidList && space->pRaidList->pInfo) {
    orva::CopyText(space->pRaidList->pInfo->szUUID, input.szNewRAIDUUID);
  } else {
    LOG(LOG_ERR, "Not found RAID. Failed to change RAID UUID [%s] of space [%s]", input.szNewRAIDUUID, space->szPath);
  }
  // The record's own UUID names the layers' configuration when the space is loaded again from it.
  orva::CopyText(space->szUUID, input.szNewRAIDUUID);
  return result;
}

// Whether mode 2 of the configuration check selects a row of a bottom-up walk.
bool SelectedByStage(const VSpaceConfCheckInput& input, uint32_t type, int* seen, int* done) {
  const bool after = *done != 0;
  return IsMatchStage(input.stage, type, input.types, seen, done) || after;
}

}  // namespace

int ORVAVSpaceResizeAll(const VSpaceResizeAllInput* pInput, char* szOut, int cbOut) try {
  if (!pInput || !pInput->pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  SpaceInfo* space = pInput->pSpace;
  // An SSD cache is itself the space under a cache layer; it carries none of its own.
  if (space->type == SPACE_TYPE_SSD_CACHE) return 0;
  vs::Context context;
  if (context.Read(space, false) < 0) return -1;
  if (ORVAVSpaceCanDo(space, VSPACE_ACTION_RESIZE_ALL, VSPACE_ALL, nullptr) != 1) return -1;
  uint32_t present = 0;
  if (ORVAVSpaceLayerNumGet(space, &present) < 0) {
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to get alive virtual space on [%s]", space->szPath);
  }
  Device top{};
  if (DoOnlineResizeAll(space, present, context.Hash(), top.data(), kDeviceSize) < 0) return -1;
  vs::AnswerDone(szOut, cbOut, top.data());
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceChangeAll(const VSpaceChangeInput* pInput) try {
  if (!pInput || !ChangeInputSound(*pInput)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  SpaceInfo* space = pInput->pSpace;
  if (ORVAVSpaceCanDo(space, VSPACE_ACTION_CHANGE_ALL, VSPACE_ALL, nullptr) != 1) return -1;
  vs::Context context;
  if (context.Read(space) < 0) return -1;
  uint32_t present = 0;
  if (ORVAVSpaceLayerNumGet(space, &present) < 0) {
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to get alive virtual space on [%s]", space->szPath);
  }

  int result = 0;
  if (DoChangeAll(space, pInput->flags, pInput->szNewReference, context.UUID(), pInput->szNewRAIDUUID) < 0) {
    result = FAIL("Failed to change the layers of space [%s]", space->szPath);
  }
  if (pInput->flags & VSPACE_CHANGE_REFERENCE)
    vs::SetLogged(&context.Hash(), vs::kReferenceKey, pInput->szNewReference);
  if (pInput->flags & VSPACE_CHANGE_RAID_UUID) {
    if (MoveToRAIDUUID(*pInput, context) < 0) result = -1;
  } else if (context.WriteLine() < 0) {
    result = FAIL("Fail to set virtual space layer conf");
  }
  if (pInput->flags & VSPACE_CHANGE_REFERENCE) orva::CopyText(space->szReference, pInput->szNewReference);
  return result;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceTriggerEvent(uint32_t types, uint32_t event) {
  if (types == 0 || event == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (const VSpaceImp& row : vs::Rows()) {
    if ((row.type & types) && row.TriggerEvent) row.TriggerEvent(event);
  }
  return 0;
}

int ORVAVSpaceCanMountVolumeCheck(SpaceInfo* pSpace) try {
  if (!pSpace) {
    LOG(LOG_ERR, "Bad Parameter");
    return 0;
  }
  if (pSpace->type != SPACE_TYPE_VOLUME) {
    LOG(LOG_ERR, "space [%s] is not volume", pSpace->szReference);
    return 0;
  }
  uint32_t present = 0;
  if (ORVAVSpaceLayerNumGet(pSpace, &present) < 0) {
    LOG(LOG_ERR, "Failed to get alive virtual space on [%s]", pSpace->szPath);
    return 0;
  }
  for (const VSpaceImp& row : vs::Rows()) {
    const vs::RowConfig config(row);
    if (!row.IsSupported || !row.IsSupported() || !row.CanMountVolume) continue;
    VSpaceMountCheckIn in{pSpace, config.Entry(pSpace), (present & row.type) ? 1U : 0U};
    if (row.CanMountVolume(&in) == 0) return 0;
  }
  return 1;
}
CATCH_NO_MEMORY(0)

int ORVAVSpacePathInfoGet(SpaceInfo* pSpace, uint32_t type, char* szLayer, int cbLayer, char* szUnder,
                          int cbUnder) try {
  if (!pSpace || !szLayer || !szUnder || cbLayer < 1 || cbUnder < 1) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  vs::Context context;
  if (context.Read(pSpace, false) < 0) return -1;
  const VSpaceImp* row = FindImp(type);
  if (!row) return 0;
  const char* layer = context.Recorded(*row);
  if (!layer) {
    return FAIL("Can't find virtual space path [vspace type: %d], [space path: %s]", static_cast<int>(type),
                pSpace->szPath);
  }
  Device under{};
  if (GetUnderDevPath(type, context.Hash(), under.data(), kDeviceSize) < 0) {
    return FAIL("Can't find underlying path [vspace type: %d], [space path: %s]", static_cast<int>(type),
                pSpace->szPath);
  }
  if (vs::Answer(szLayer, cbLayer, layer) < 0) return -1;
  return vs::Answer(szUnder, cbUnder, under.data());
}
CATCH_NO_MEMORY(-1)

int OLIBVSpaceUnderDevPathGet(SpaceInfo* pSpace, uint32_t type, char* szOut, int cbOut) try {
  const bool known = type == VSPACE_FCACHE || type == VSPACE_SNAPSHOT_ORG || type == VSPACE_HA;
  if (!known || !pSpace || !szOut || cbOut < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  vs::Context context;
  if (context.Read(pSpace, false) < 0) return -1;
  const VSpaceImp* row = FindImp(type);
  if (!row) return vs::Answer(szOut, cbOut, pSpace->szPath);
  if (!context.Recorded(*row)) return -1;
  Device under{};
  if (GetUnderDevPath(type, context.Hash(), under.data(), kDeviceSize) < 0) return -1;
  return vs::Answer(szOut, cbOut, under.data());
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceConfEnum(VSpaceConfList** ppList) {
  if (!ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto rows = vs::Rows();
  // Freed by ORVAVSpaceConfFree on the far side of the C border.
  auto* list = static_cast<VSpaceConfList*>(std::calloc(rows.size() + 1, sizeof(VSpaceConfList)));
  if (!list) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "failed to calloc, errno=%m");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    list[i] = {rows[i].type, rows[i].GetConfig ? rows[i].GetConfig() : nullptr};
  }
  *ppList = list;
  return static_cast<int>(rows.size() + 1);
}

void ORVAVSpaceConfFree(VSpaceConfList* pList) {
  if (!pList) return;
  for (const VSpaceConfList* pair = pList; pair->type != 0; ++pair) FreeConfig(pair->type, pair->pConfig);
  std::free(pList);
}

int ORVAVSpaceConfCheck(const VSpaceConfCheckInput* pInput) {
  if (!pInput || pInput->types == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (pInput->mode == kCheckByStage &&
      (pInput->stage == kUnknownStage || (pInput->types != VSPACE_FCACHE && pInput->types != VSPACE_SNAPSHOT_ORG))) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  int result = 0;
  int seen = 0;
  int done = 0;
  for (const VSpaceImp& row : vs::Rows()) {
    const bool selected = pInput->mode == kCheckByTypes   ? (row.type & pInput->types) != 0
                          : pInput->mode == kCheckByStage ? SelectedByStage(*pInput, row.type, &seen, &done)
                                                          : true;
    if (!selected) continue;
    const int answer = row.ConfCheck ? row.ConfCheck() : VSPACE_NOT_IMPLEMENTED;
    if (answer == VSPACE_NOT_IMPLEMENTED) {
      LOG(LOG_INFO, "[INFO] No implementation, skip checking configuration of virtual space [%s]", row.name);
      continue;
    }
    LOG(LOG_WARNING, "[INFO] \"%s\" checking configuration of virtual space [%s], app: [%d]",
        answer == 1 ? "PASS" : "Not PASS", row.name, static_cast<int>(pInput->mode));
    if (answer == 0) result = -1;
  }
  return result;
}
