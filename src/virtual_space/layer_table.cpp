// The layer table: one row per kind of layer, bottom of the stack first, ended by an all-zero row. A cell that only
// answers a fixed value is one of the small functions below.
#include <orva/storage/virtual_space.h>

#include "virtual_space/layers.h"

namespace {

using namespace orva::vspace;

int AnswerZero(uint32_t) { return 0; }
int AnswerOne() { return 1; }
int AnswerZeroNoArgs() { return 0; }
int NoResize(VSpaceResizeIn*) { return 0; }
int NoStatus(VSpaceStatusIn*, uint32_t*) { return -1; }
int AlwaysAlive(VSpaceStatusIn*, uint32_t* pOut) {
  if (pOut) *pOut = 1;
  return 0;
}
int NoEntry(VSpaceConfSearchIn*, void**) { return 0; }
int AnyEntry(VSpaceConfSearchIn*, void**) { return 1; }
void* NoConfig() { return nullptr; }
void NothingToFree(void*) {}

}  // namespace

// clang-format off
VSpaceImp gVSpaceImp[5] = {
    {VSPACE_FCACHE, "FCACHE", FlashCache_Create, FlashCache_Delete, FlashCache_Load, FlashCache_Unload,
     FlashCache_Change, FlashCache_OnlineResize, FlashCache_Status, AnswerZero, FlashCache_IsApplicable,
     FlashCache_IsSupported, FlashCache_ConfSearch, FlashCache_GetConfig, FlashCache_FreeConfig, AnswerOne,
     FlashCache_DeleteConfig, AnswerZeroNoArgs, FlashCache_CanMountVolume},
    {VSPACE_HA, "HA", HA_Create, HA_Delete, HA_Load, HA_UnLoad, nullptr, HA_OnlineResize, NoStatus, AnswerZero,
     HA_IsApplicable, HA_IsSupported, NoEntry, NoConfig, NothingToFree, nullptr, nullptr, AnswerOne,
     HA_CanMountVolume},
    {VSPACE_MIGRATION, "MIGRATION", Migration_Create, Migration_Delete, Migration_Load, Migration_Unload, nullptr,
     NoResize, NoStatus, AnswerZero, Migration_IsApplicable, Migration_IsSupported, AnyEntry, NoConfig,
     NothingToFree, nullptr, nullptr, AnswerOne, nullptr},
    {VSPACE_SNAPSHOT_ORG, "SNAPSHOT_ORG", SnapOrigin_Create, SnapOrigin_Delete, SnapOrigin_Load, SnapOrigin_Unload,
     nullptr, SnapOrigin_OnlineResize, AlwaysAlive, SnapOrigin_TriggerEvent, SnapOrigin_IsApplicable,
     SnapOrigin_IsSupported, NoEntry, NoConfig, NothingToFree, nullptr, nullptr, AnswerOne, nullptr},
    {},
};
// clang-format on
