// The operations on one kind of layer: insert, remove, load, unload and reload it. Each takes the layers above the
// kind down, acts, and brings them back on the device it leaves; the space's line is then written from what stands,
// whichever step failed.
#include <optional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "virtual_space/operations.h"

namespace vs = orva::vspace;

namespace {

using vs::Device;
using vs::kDeviceSize;

enum class Stage {
  kUnder,  // the kind comes in: the device under its place
  kOwn,    // the kind is acted on where it stands: its own device, or the device under its place when absent
};

// How an operation on one kind is weighed, where it acts, and whether the record follows the line.
struct Act {
  const char* name;
  uint32_t action;
  Stage stage;
  bool adds;     // a layer comes up that the line must name
  bool refresh;  // the record is refreshed from the line afterwards
};

constexpr Act kCreate{"create", VSPACE_ACTION_CREATE, Stage::kUnder, true, true};
constexpr Act kDelete{"delete", VSPACE_ACTION_DELETE, Stage::kOwn, false, false};
constexpr Act kLoad{"load", VSPACE_ACTION_LOAD, Stage::kUnder, true, true};
constexpr Act kUnload{"unload", VSPACE_ACTION_UNLOAD, Stage::kOwn, false, true};
constexpr Act kReload{"reload", VSPACE_ACTION_RELOAD, Stage::kOwn, false, true};

// One operation on one kind of layer; the act gets the device found for its stage and gives the base for the upper
// layers.
template <class Body>
int OnOneLayer(const Act& act, SpaceInfo* space, uint32_t type, char* out, int size, Body body) {
  if (!space) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // A type without a row (0, or a mask of several kinds) would take every layer down and bring none back.
  const VSpaceImp* row = FindImp(type);
  if (!row) return FAIL_WITH(OLIBC_ERR_NO_IMPLEMENTATION, "No layer of type [%X] to %s", type, act.name);
  vs::Context context;
  if (context.Read(space) < 0) return -1;
  if (act.adds && context.RequireKey(*space) < 0) return -1;
  if (ORVAVSpaceCanDo(space, act.action, type, nullptr) != 1) return -1;

  Device found{};
  const char* own = context.Recorded(*row);
  if (act.stage == Stage::kOwn && own) {
    orva::CopyText(found.data(), found.size(), own);
  } else if (GetUnderDevPath(type, context.Hash(), found.data(), kDeviceSize) < 0) {
    return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to find the device under layer [%X] of space [%s]", type,
                     space->szPath);
  }

  // The hash names only what stands at every moment: the layers above leave it while they are down and come back
  // into it, under the devices they come up as.
  int result = 0;
  bool acted = false;
  Device top{};
  uint32_t down = 0;
  if (UnloadTopLayer(context.UUID(), space, type, &context.Hash(), vs::kStageBelow, nullptr, 0, &down) < 0) {
    result = FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to unload top layer of space type [%X] of space [%s]", type,
                       space->szPath);
  } else {
    std::string base;
    acted = body(*row, context, std::string(found.data()), &base) == 0;
    if (!acted) result = -1;
    if (ReloadTopLayer(type, base.c_str(), context.UUID(), space, &context.Hash(), down, top.data(), kDeviceSize) < 0) {
      result = FAIL("failed to reload layer for [%X] on device [%s] of space [%s]", type, base.c_str(), space->szPath);
    }
  }

  // A space without a UUID loses its line once its last layer is removed; while one stands, the line is written
  // under the key it was read under.
  const bool dropLine = act.action == VSPACE_ACTION_DELETE && acted && !*context.UUID() && !context.HasLayer();
  if ((dropLine ? context.RemoveLine() : context.WriteLine()) < 0) {
    LOG(LOG_ERR, "Failed to write layer status [%s] (UUID: %s) " ERRSLOT_FMT, space->szReference, context.UUID(),
        ERRSLOT);
    result = FAIL_SILENT(OLIBC_ERR_NO_INFO);
  } else if (act.refresh && FillVSpace(context.Hash(), space) < 0) {
    LOG(LOG_ERR, "Failed to check space info of [%s]", space->szPath);
  }
  // The top device is answered whenever the upper layers were brought back, also after a failed act.
  if (top[0] != '\0') vs::AnswerDone(out, size, top.data());
  return result < 0 ? -1 : 0;
}

// The configuration entry of a kind for the space: the caller's, or, when it gave none, the one found in the row's
// configuration, which is held for the step.
struct EntryOf {
  EntryOf(const VSpaceImp& row, SpaceInfo* space, void* given) : entry(given) {
    if (entry) return;
    config.emplace(row);
    entry = config->Entry(space);
  }
  std::optional<vs::RowConfig> config;
  void* entry;
};

}  // namespace

int ORVAVSpaceCreate(SpaceInfo* pSpace, uint32_t type, void* pEntry, char* szOut, int cbOut) try {
  return OnOneLayer(
      kCreate, pSpace, type, szOut, cbOut,
      [&](const VSpaceImp& row, vs::Context& context, const std::string& under, std::string* base) -> int {
        const EntryOf entry(row, pSpace, pEntry);
        Device made{};
        if (CreateLayer(type, under.c_str(), pSpace, entry.entry, &context.Hash(), made.data(), kDeviceSize) < 0) {
          *base = under;
          return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to create layer [%s] of space [%s]", row.name, pSpace->szPath);
        }
        *base = made.data();
        return 0;
      });
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceDelete(SpaceInfo* pSpace, uint32_t type, char* szOut, int cbOut, uint32_t blFastRemove) try {
  return OnOneLayer(
      kDelete, pSpace, type, szOut, cbOut,
      [&](const VSpaceImp& row, vs::Context& context, const std::string& device, std::string* base) -> int {
        Device left{};
        const int answer =
            DeleteLayer(type, device.c_str(), pSpace, &context.Hash(), left.data(), kDeviceSize, blFastRemove);
        *base = left.data();
        if (answer < 0) {
          return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to delete layer [%s] of space [%s]", row.name, pSpace->szPath);
        }
        return 0;
      });
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceLoad(SpaceInfo* pSpace, uint32_t type, void* pEntry, char* szOut, int cbOut) try {
  return OnOneLayer(
      kLoad, pSpace, type, szOut, cbOut,
      [&](const VSpaceImp& row, vs::Context& context, const std::string& under, std::string* base) -> int {
        const EntryOf entry(row, pSpace, pEntry);
        Device loaded{};
        if (LoadLayer(type, pSpace, under.c_str(), entry.entry, &context.Hash(), loaded.data(), kDeviceSize) < 0) {
          *base = under;
          return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to load layer [%s] of space [%s]", row.name, pSpace->szPath);
        }
        *base = loaded.data();
        return 0;
      });
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceUnload(SpaceInfo* pSpace, uint32_t type, char* szOut, int cbOut) try {
  return OnOneLayer(kUnload, pSpace, type, szOut, cbOut,
                    [&](const VSpaceImp&, vs::Context& context, const std::string& device, std::string* base) -> int {
                      Device under{};
                      if (UnLoadLayer(type, device.c_str(), pSpace, &context.Hash(), under.data(), kDeviceSize) < 0) {
                        *base = device;
                        return FAIL_WITH(OLIBC_ERR_NO_INFO,
                                         "Failed to unload layer [%X] of flashcache on [%s] of space [%s]", type,
                                         device.c_str(), pSpace->szPath);
                      }
                      *base = under.data();
                      return 0;
                    });
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceReload(SpaceInfo* pSpace, uint32_t type, char* szOut, int cbOut) try {
  return OnOneLayer(
      kReload, pSpace, type, szOut, cbOut,
      [&](const VSpaceImp& row, vs::Context& context, const std::string& device, std::string* base) -> int {
        Device under{};
        if (UnLoadLayer(type, device.c_str(), pSpace, &context.Hash(), under.data(), kDeviceSize) < 0) {
          *base = device;
          return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to unload layer [%s] of space [%s]", row.name, pSpace->szPath);
        }
        // After a failed load the layer is out of the hash, so the line no longer names it.
        const EntryOf entry(row, pSpace, nullptr);
        Device loaded{};
        if (LoadLayer(type, pSpace, under.data(), entry.entry, &context.Hash(), loaded.data(), kDeviceSize) < 0) {
          *base = under.data();
          return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to load layer [%s] of space [%s]", row.name, pSpace->szPath);
        }
        *base = loaded.data();
        return 0;
      });
}
CATCH_NO_MEMORY(-1)
