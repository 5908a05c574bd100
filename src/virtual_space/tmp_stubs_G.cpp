// Temporary stand-ins for the stack operations, answering as a system that has none of them.
#include <cstdlib>

#include <orva/storage/virtual_space.h>

#include "base/log.h"

namespace {

// Weak fallbacks for the layer operations let the program link when a function has no strong
// definition; where one is linked in, it replaces the fallback without a duplicate-symbol error.
// Most of them end here: they leave their arguments untouched and fail with
// OLIBC_ERR_NOT_SUPPORTED, without a log line. The others answer with an empty result or do
// nothing, except the one that frees its arguments.
int Missing() { return FAIL_SILENT(OLIBC_ERR_NOT_SUPPORTED); }

}  // namespace

[[gnu::weak]] int ORVAVSpaceCommonInputGet(SpaceInfo*, char**, VSpaceLayerConf*) { return Missing(); }
// Really releases both arguments, so neither may be used afterwards; szUUID must come from the
// malloc family, and free accepts a null one.
[[gnu::weak]] void ORVAVSpaceCommonInputFree(char* szUUID, VSpaceLayerConf hash) {
  free(szUUID);
  OLIBCSzHashFree(hash);
}
[[gnu::weak]] const VSpaceImp* FindImp(uint32_t) { return nullptr; }
[[gnu::weak]] void FreeConfig(uint32_t, void*) {}
[[gnu::weak]] int CreateLayer(uint32_t, const char*, SpaceInfo*, void*, VSpaceLayerConf*, char*, int) {
  return Missing();
}
[[gnu::weak]] int LoadLayer(uint32_t, SpaceInfo*, const char*, void*, VSpaceLayerConf*, char*, int) {
  return Missing();
}
[[gnu::weak]] int LoadOrCreateLayer(const VSpaceImp*, const char*, SpaceInfo*, void*, VSpaceLayerConf*, char*, int) {
  return Missing();
}
[[gnu::weak]] int GetUnderDevPath(uint32_t, VSpaceLayerConf, char*, int) { return Missing(); }
[[gnu::weak]] int UnLoadLayer(uint32_t, const char*, SpaceInfo*, VSpaceLayerConf*, char*, int) { return Missing(); }
[[gnu::weak]] int UnLoadLayerByImp(const VSpaceImp*, const char*, SpaceInfo*, VSpaceLayerConf*) { return Missing(); }
[[gnu::weak]] int DeleteLayer(uint32_t, const char*, SpaceInfo*, VSpaceLayerConf*, char*, int, uint32_t) {
  return Missing();
}
[[gnu::weak]] int DoOnlineResizeAll(SpaceInfo*, uint32_t, VSpaceLayerConf, char*, int) { return Missing(); }
[[gnu::weak]] int DoChangeAll(SpaceInfo*, uint32_t, const char*, const char*, const char*) { return Missing(); }
// With this fallback linked, ORVAVSpaceInfoCheck fails for a space that has a status line but
// still returns 0 for one without, as it returns before this call.
[[gnu::weak]] int FillVSpace(VSpaceLayerConf, SpaceInfo*) { return Missing(); }
// Zero is an answer here, not an error, and neither int pointer is written.
[[gnu::weak]] int IsMatchStage(int, uint32_t, uint32_t, int*, int*) { return 0; }
[[gnu::weak]] int CommonOutput(const char*, VSpaceLayerConf, SpaceInfo*, char*, int) { return Missing(); }
[[gnu::weak]] int ORVAVSpaceCanDo(SpaceInfo*, uint32_t, uint32_t, uint32_t*) { return Missing(); }
// status_file.cpp defines this function and the next two strongly, and status_queries.cpp the last
// one.
[[gnu::weak]] int ORVAVSpaceLayerConfSet(const char*, VSpaceLayerConf) { return Missing(); }
[[gnu::weak]] int LayerConfDelete(const char*, int) { return Missing(); }
[[gnu::weak]] int LayerConfInit(const SpaceInfo*, VSpaceLayerConf*) { return Missing(); }
[[gnu::weak]] int ORVAVSpaceLayerNumGet(SpaceInfo*, uint32_t*) { return Missing(); }
