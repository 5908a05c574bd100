// The back ends of the rows of the layer table: what each kind of layer does in each slot. The slot contracts are
// those of VSpaceImp in the public header.
#pragma once

#include <orva/storage/virtual_space.h>

namespace orva::vspace {

// The flash cache, directly on the space device.
int FlashCache_Create(VSpaceBuildIn* pIn, char* szOut);
int FlashCache_Delete(VSpaceDeleteIn* pIn);
int FlashCache_Load(VSpaceBuildIn* pIn, char* szOut);
int FlashCache_Unload(VSpaceUnloadIn* pIn);
int FlashCache_Change(VSpaceLayerChangeIn* pIn);
int FlashCache_OnlineResize(VSpaceResizeIn* pIn);
int FlashCache_Status(VSpaceStatusIn* pIn, uint32_t* pOut);
int FlashCache_IsApplicable(VSpaceLayerQuery* pQuery);
int FlashCache_IsSupported(void);
int FlashCache_ConfSearch(VSpaceConfSearchIn* pIn, void** ppEntry);
void* FlashCache_GetConfig(void);
void FlashCache_FreeConfig(void* pConfig);
int FlashCache_DeleteConfig(VSpaceDeleteConfIn* pIn);
int FlashCache_CanMountVolume(VSpaceMountCheckIn* pIn);

// The DRBD device that mirrors the space to the high-availability peer.
int HA_Create(VSpaceBuildIn* pIn, char* szOut);
int HA_Delete(VSpaceDeleteIn* pIn);
int HA_Load(VSpaceBuildIn* pIn, char* szOut);
int HA_UnLoad(VSpaceUnloadIn* pIn);
int HA_OnlineResize(VSpaceResizeIn* pIn);
int HA_IsApplicable(VSpaceLayerQuery* pQuery);
int HA_IsSupported(void);
int HA_CanMountVolume(VSpaceMountCheckIn* pIn);

// The DRBD device that carries the space to another unit during storage migration.
int Migration_Create(VSpaceBuildIn* pIn, char* szOut);
int Migration_Delete(VSpaceDeleteIn* pIn);
int Migration_Load(VSpaceBuildIn* pIn, char* szOut);
int Migration_Unload(VSpaceUnloadIn* pIn);
int Migration_IsApplicable(VSpaceLayerQuery* pQuery);
int Migration_IsSupported(void);

// The snapshot-origin device on top of the stack.
int SnapOrigin_Create(VSpaceBuildIn* pIn, char* szOut);
int SnapOrigin_Delete(VSpaceDeleteIn* pIn);
int SnapOrigin_Load(VSpaceBuildIn* pIn, char* szOut);
int SnapOrigin_Unload(VSpaceUnloadIn* pIn);
int SnapOrigin_OnlineResize(VSpaceResizeIn* pIn);
int SnapOrigin_TriggerEvent(uint32_t event);
int SnapOrigin_IsApplicable(VSpaceLayerQuery* pQuery);
int SnapOrigin_IsSupported(void);

}  // namespace orva::vspace
