// Calls into parts of the system that are not built yet, answering as a system that has no such thing.
#include <orva/storage/ha.h>
#include <orva/storage/snapshot_origin.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>
#include <orva/storage/ssd_cache.h>
#include <orva/storage/virtual_space.h>

#include "base/log.h"
#include "virtual_space/layers.h"

// No snapshot-origin device is made by this system yet, so no record gains one.
int ORVASnapOriginCheck(SpaceInfo* pList) { return pList ? 0 : -1; }

// No SSD cache serves a space, so no space block holds an entry of one, and none can be recorded or prepared.
int OLIBSpaceCacheInfoSet(const SpaceInfo* pSpace, const FlashCacheConfig* pConfig) {
  if (!pSpace || !pConfig) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "No SSD cache can be recorded on [%s]", pSpace->szPath);
}
int ORVASpaceSSDCacheDiskInit(const OLIBCSzList* pslDisks, OLIBCSzList** ppParts) {
  if (!pslDisks || !ppParts) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "SSD caches cannot be made yet");
}
int OLIBSpaceCacheInfoDelete(const SpaceInfo* pSpace) { return pSpace ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }

// No SSD cache serves a pool.
int ORVASpaceSSDCacheInfoGetByPoolPath(const char* szPoolPath, SpaceInfo** ppList) {
  return szPoolPath && ppList && !*ppList ? 0 : -1;
}

// No appliance feature of a layer kind is installed yet: no kind is supported or applies, so no layer is ever made,
// loaded or asked about, and a space is its own top device.
namespace orva::vspace {

int FlashCache_Create(VSpaceBuildIn*, char*) { return VSPACE_NOT_IMPLEMENTED; }
int FlashCache_Delete(VSpaceDeleteIn*) { return VSPACE_NOT_IMPLEMENTED; }
int FlashCache_Load(VSpaceBuildIn*, char*) { return VSPACE_NOT_IMPLEMENTED; }
int FlashCache_Unload(VSpaceUnloadIn*) { return VSPACE_NOT_IMPLEMENTED; }
int FlashCache_Change(VSpaceLayerChangeIn*) { return VSPACE_NOT_IMPLEMENTED; }
int FlashCache_OnlineResize(VSpaceResizeIn*) { return VSPACE_NOT_IMPLEMENTED; }
int FlashCache_Status(VSpaceStatusIn*, uint32_t*) { return -1; }
int FlashCache_IsApplicable(VSpaceLayerQuery*) { return 0; }
int FlashCache_IsSupported(void) { return 0; }
int FlashCache_ConfSearch(VSpaceConfSearchIn*, void**) { return 0; }
void* FlashCache_GetConfig(void) { return nullptr; }
void FlashCache_FreeConfig(void*) {}
int FlashCache_DeleteConfig(VSpaceDeleteConfIn*) { return 0; }
int FlashCache_CanMountVolume(VSpaceMountCheckIn*) { return 1; }

int HA_Create(VSpaceBuildIn*, char*) { return VSPACE_NOT_IMPLEMENTED; }
int HA_Delete(VSpaceDeleteIn*) { return VSPACE_NOT_IMPLEMENTED; }
int HA_Load(VSpaceBuildIn*, char*) { return VSPACE_NOT_IMPLEMENTED; }
int HA_UnLoad(VSpaceUnloadIn*) { return VSPACE_NOT_IMPLEMENTED; }
int HA_OnlineResize(VSpaceResizeIn*) { return VSPACE_NOT_IMPLEMENTED; }
int HA_IsApplicable(VSpaceLayerQuery*) { return 0; }
int HA_IsSupported(void) { return 0; }
int HA_CanMountVolume(VSpaceMountCheckIn*) { return 1; }

int Migration_Create(VSpaceBuildIn*, char*) { return VSPACE_NOT_IMPLEMENTED; }
int Migration_Delete(VSpaceDeleteIn*) { return VSPACE_NOT_IMPLEMENTED; }
int Migration_Load(VSpaceBuildIn*, char*) { return VSPACE_NOT_IMPLEMENTED; }
int Migration_Unload(VSpaceUnloadIn*) { return VSPACE_NOT_IMPLEMENTED; }
int Migration_IsApplicable(VSpaceLayerQuery*) { return 0; }
int Migration_IsSupported(void) { return 0; }

int SnapOrigin_Create(VSpaceBuildIn*, char*) { return VSPACE_NOT_IMPLEMENTED; }
int SnapOrigin_Delete(VSpaceDeleteIn*) { return VSPACE_NOT_IMPLEMENTED; }
int SnapOrigin_Load(VSpaceBuildIn*, char*) { return VSPACE_NOT_IMPLEMENTED; }
int SnapOrigin_Unload(VSpaceUnloadIn*) { return VSPACE_NOT_IMPLEMENTED; }
int SnapOrigin_OnlineResize(VSpaceResizeIn*) { return VSPACE_NOT_IMPLEMENTED; }
int SnapOrigin_TriggerEvent(uint32_t) { return 0; }
int SnapOrigin_IsApplicable(VSpaceLayerQuery*) { return 0; }
int SnapOrigin_IsSupported(void) { return 0; }

}  // namespace orva::vspace
