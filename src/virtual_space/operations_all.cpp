// The operations on a space's whole stack: build it with the space, load it at start-up, unload it when the space
// stops, delete it with the space, and load or unload the layers below, above or of one kind. Whatever step fails,
// the line left in the status file names the layers still standing and no other.
#include <array>
#include <cstring>
#include <ranges>
#include <string>

#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "virtual_space/operations.h"
#include "virtual_space/status_line.h"

namespace vs = orva::vspace;

namespace {

using vs::Device;
using vs::kDeviceSize;

// Removes the layers made so far, top-down, each on the device under it. True when every one went; the first
// failure ends the walk and leaves that layer and those below it in the hash.
bool RollBack(SpaceInfo* space, vs::Context& context) {
  for (const VSpaceImp& row : std::views::reverse(vs::Rows())) {
    const char* recorded = context.Recorded(row);
    if (!recorded) continue;
    const std::string device = recorded;
    Device under{};
    if (GetUnderDevPath(row.type, context.Hash(), under.data(), kDeviceSize) < 0) {
      LOG(LOG_ERR, "Fail to get under dev path of [%s] on space [%s]", row.name, space->szPath);
      return false;
    }
    VSpaceDeleteIn in{device.c_str(), space, under.data(), 0};
    if (!row.Delete || row.Delete(&in) < 0) {
      LOG(LOG_ERR, "Failed to delete [%s] while rolling back the layers of space [%s]", device.c_str(), space->szPath);
      return false;
    }
    OLIBCSzHashRemove(context.Hash(), row.name);
  }
  return true;
}

// Builds the applicable layers bottom-up on top. 0, or -1 after a failed Create (logged).
int BuildLayers(SpaceInfo* space, uint32_t fsType, vs::Context& context, std::string* top) {
  for (const VSpaceImp& row : vs::Rows()) {
    const vs::RowConfig config(row);
    void* entry = config.Entry(space);
    VSpaceLayerQuery query{space->type, entry, VSPACE_ACTION_CREATE, 0, space, fsType};
    if (!row.IsSupported || !row.IsSupported() || !row.IsApplicable || !row.IsApplicable(&query)) continue;
    VSpaceBuildIn in{top->c_str(), space, entry};
    Device made{};
    const int answer = row.Create ? row.Create(&in, made.data()) : VSPACE_NOT_IMPLEMENTED;
    if (answer < 0) {
      return FAIL("Failed to create layer [%s] on device [%s] of space [%s], ret=%d", row.name, top->c_str(),
                  space->szPath, answer);
    }
    *top = made.data();
    vs::SetLogged(&context.Hash(), row.name, top->c_str());
  }
  return 0;
}

// Writes the line as the hash now stands, after a walk that failed halfway.
void KeepStanding(SpaceInfo* space, vs::Context& context) {
  if (context.WriteLine() < 0) {
    LOG(LOG_ERR, "Failed to write layer status [%s] (UUID: %s) " ERRSLOT_FMT, space->szReference, context.UUID(),
        ERRSLOT);
  }
}

}  // namespace

int ORVAVSpaceCreateAll(SpaceInfo* pSpace, uint32_t fsType, char* szOut, int cbOut) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  vs::Context context;
  if (context.Read(pSpace) < 0) return -1;
  if (ORVAVSpaceCanDo(pSpace, VSPACE_ACTION_CREATE_ALL, VSPACE_ALL, nullptr) != 1) return -1;
  if (LayerConfInit(pSpace, &context.Hash()) < 0) {
    return FAIL("Failed to init space layer [%s] " ERRSLOT_FMT, pSpace->szPath, ERRSLOT);
  }

  std::string top = pSpace->szPath;
  if (BuildLayers(pSpace, fsType, context, &top) < 0) {
    // Layers that would not go must stay named, or a retry would build over devices still held.
    if (!RollBack(pSpace, context)) KeepStanding(pSpace, context);
    return -1;
  }
  // The whole path is compared, not only its length: a layer whose device name begins with the space path still
  // gets its line.
  if (top != pSpace->szPath) {
    if (context.WriteLine() < 0) {
      RollBack(pSpace, context);
      // The write may have failed after the line was in place (its archive copy): the line goes with the layers,
      // or names those that could not be removed.
      KeepStanding(pSpace, context);
      return FAIL_SILENT(OLIBC_ERR_NO_INFO);
    }
    if (FillVSpace(context.Hash(), pSpace) < 0) LOG(LOG_ERR, "Failed to check space info of [%s]", pSpace->szPath);
  }
  vs::AnswerDone(szOut, cbOut, top);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceDeleteAll(SpaceInfo* pSpace, char* szOut, int cbOut) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  vs::Context context;
  if (context.Read(pSpace) < 0) return -1;

  for (const VSpaceImp& row : std::views::reverse(vs::Rows())) {
    const char* recorded = context.Recorded(row);
    if (!recorded) {
      // A configuration left behind by a layer that is gone.
      if (!row.DeleteConfig) continue;
      VSpaceDeleteConfIn in{context.UUID(), OLIBCSzHashGetValue(context.Hash(), row.name), 0};
      if (row.DeleteConfig(&in) < 0) LOG(LOG_ERR, "Fail to delete config of [%s]", row.name);
      continue;
    }
    const std::string device = recorded;
    Device under{};
    const bool haveUnder = GetUnderDevPath(row.type, context.Hash(), under.data(), kDeviceSize) == 0;
    if (!haveUnder) LOG(LOG_ERR, "Fail to get under dev path");
    const uint32_t fastRemove = row.type == VSPACE_FCACHE ? 1 : 0;
    if (fastRemove) LOG(LOG_ERR, "Do fast remove on cache while deleting the whole space");
    VSpaceDeleteIn in{device.c_str(), pSpace, haveUnder ? under.data() : nullptr, fastRemove};
    if (!row.Delete || row.Delete(&in) < 0) {
      LOG(LOG_ERR, "Failed to delete [%s]", device.c_str());
      // A retry must not find the layers already removed, whose devices are gone.
      KeepStanding(pSpace, context);
      return -1;
    }
    OLIBCSzHashRemove(context.Hash(), row.name);
  }

  if (context.RemoveLine() < 0) {
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to remove the layer status of space [%s]", pSpace->szPath);
  }
  const char* space = vs::LayerValue(context.Hash(), vs::kSpaceKey);
  vs::AnswerDone(szOut, cbOut, space ? space : pSpace->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceLoadAll(SpaceInfo* pSpace, VSpaceConfList* pConfigs, char* szOut, int cbOut) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  vs::Context context;
  if (context.Read(pSpace) < 0) return -1;
  if (ORVAVSpaceCanDo(pSpace, VSPACE_ACTION_LOAD_ALL, 0, nullptr) != 1) return -1;
  if (context.RequireKey(*pSpace) < 0) return -1;

  std::string top = pSpace->szPath;
  for (VSpaceImp& row : vs::Rows()) {
    if (const char* recorded = context.Recorded(row)) {
      top = recorded;
      continue;
    }
    const vs::RowConfig config =
        pConfigs ? vs::RowConfig(row, vs::ListedConfig(pConfigs, row.type)) : vs::RowConfig(row);
    Device loaded{};
    if (LoadOrCreateLayer(&row, top.c_str(), pSpace, config.Get(), &context.Hash(), loaded.data(), kDeviceSize) == 0) {
      top = loaded.data();
      continue;
    }
    // A kind whose failure leaves the layers above without their footing ends the walk.
    const bool supported = row.IsSupported && row.IsSupported() == 1;
    if (supported && row.ContinueOnLoadFail && row.ContinueOnLoadFail() == 0) break;
  }
  if (context.WriteLine() < 0) {
    return FAIL("Failed to write layer status [%s] (UUID: %s) " ERRSLOT_FMT, pSpace->szReference, context.UUID(),
                ERRSLOT);
  }
  if (FillVSpace(context.Hash(), pSpace) < 0) LOG(LOG_ERR, "Failed to check space info of [%s]", pSpace->szPath);
  vs::AnswerDone(szOut, cbOut, top);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceUnloadAll(SpaceInfo* pSpace, char* szOut, int cbOut) try {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  vs::Context context;
  if (context.Read(pSpace) < 0) return -1;

  for (VSpaceImp& row : std::views::reverse(vs::Rows())) {
    const char* recorded = context.Recorded(row);
    if (!recorded) continue;
    const std::string device = recorded;
    if (UnLoadLayerByImp(&row, device.c_str(), pSpace, &context.Hash()) < 0) {
      LOG(LOG_ERR, "Failed to unload vspace by implement");
      KeepStanding(pSpace, context);
      return -1;
    }
  }
  const char* key = context.LineKey();
  if (key && LayerConfDelete(key, 0) < 0) {
    LOG(LOG_ERR, "Failed to remove the layer status of space [%s] " ERRSLOT_FMT, pSpace->szPath, ERRSLOT);
    KeepStanding(pSpace, context);
    return -1;
  }
  if (FillVSpace(context.Hash(), pSpace) < 0) {
    LOG(LOG_ERR, "Fail to update space info for vspace: [%s]", pSpace->szPath);
  }
  const char* space = vs::LayerValue(context.Hash(), vs::kSpaceKey);
  vs::AnswerDone(szOut, cbOut, space ? space : pSpace->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceLoadInStage(SpaceInfo* pSpace, int stage, uint32_t target, VSpaceConfList* pConfigs, char* szOut,
                          int cbOut) try {
  // Checked first: without them the layers would be loaded and left out of the line.
  if (!pSpace || !szOut || cbOut < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (ORVAVSpaceCanDo(pSpace, VSPACE_ACTION_LOAD_IN_STAGE, 0, nullptr) != 1) return -1;
  vs::Context context;
  if (context.Read(pSpace) < 0) return -1;
  if (context.RequireKey(*pSpace) < 0) return -1;

  std::string top = pSpace->szPath;
  int seen = 0;
  int done = 0;
  for (VSpaceImp& row : vs::Rows()) {
    const char* recorded = context.Recorded(row);
    const std::string base = recorded ? recorded : top;
    if (!IsMatchStage(stage, row.type, target, &seen, &done)) {
      if (done) break;
      top = base;
      continue;
    }
    if (recorded) {
      top = base;
      continue;
    }
    const vs::RowConfig config =
        pConfigs ? vs::RowConfig(row, vs::ListedConfig(pConfigs, row.type)) : vs::RowConfig(row);
    Device loaded{};
    const bool up =
        LoadOrCreateLayer(&row, base.c_str(), pSpace, config.Get(), &context.Hash(), loaded.data(), kDeviceSize) == 0;
    top = up ? std::string(loaded.data()) : base;
  }

  if (CommonOutput(context.LineKey(), context.Hash(), pSpace, szOut, cbOut) < 0) {
    return FAIL("Failed to dump output for virtual space operation [%s]", pSpace->szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceUnLoadInStage(SpaceInfo* pSpace, int stage, uint32_t target, char* szOut, int cbOut) try {
  if (!pSpace || !szOut || cbOut < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (ORVAVSpaceCanDo(pSpace, VSPACE_ACTION_UNLOAD_IN_STAGE, 0, nullptr) != 1) return -1;
  vs::Context context;
  if (context.Read(pSpace) < 0) return -1;

  int seen = 0;
  int done = 0;
  for (VSpaceImp& row : std::views::reverse(vs::Rows())) {
    if (!IsMatchStage(stage, row.type, target, &seen, &done)) {
      if (done) break;
      continue;
    }
    const char* recorded = context.Recorded(row);
    if (!recorded) continue;
    const std::string device = recorded;
    if (UnLoadLayerByImp(&row, device.c_str(), pSpace, &context.Hash()) < 0) {
      LOG(LOG_ERR, "Failed to unload vspace [%s] by implement", row.name);
      KeepStanding(pSpace, context);
      return -1;
    }
  }

  if (CommonOutput(context.LineKey(), context.Hash(), pSpace, szOut, cbOut) < 0) {
    return FAIL("Failed to dump output for virtual space operation [%s]", pSpace->szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
