// The context of one layer operation and the pieces the operations share.
#include <cstddef>
#include <string_view>

#include <orva/platform/errors.h>

#include "base/log.h"
#include "base/text.h"
#include "virtual_space/operations.h"
#include "virtual_space/status_line.h"

namespace orva::vspace {

std::span<VSpaceImp> Rows() {
  std::size_t count = 0;
  while (count < std::size(gVSpaceImp) && gVSpaceImp[count].type != 0) ++count;
  return {gVSpaceImp, count};
}

int Context::Read(SpaceInfo* space, bool withUUID) {
  if (ORVAVSpaceCommonInputGet(space, withUUID ? &uuid_ : nullptr, &hash_) < 0) {
    return FAIL("Failed to get space info " ERRSLOT_FMT, ERRSLOT);
  }
  return 0;
}

const char* Context::Recorded(const VSpaceImp& row) const { return LayerValue(hash_, row.name); }

bool Context::HasLayer() const {
  for (const VSpaceImp& row : Rows()) {
    if (Recorded(row)) return true;
  }
  return false;
}

const char* Context::LineKey() const {
  if (uuid_ && *uuid_) return uuid_;
  return LayerValue(hash_, kUUIDKey);
}

int Context::RequireKey(const SpaceInfo& space) const {
  if (LineKey()) return 0;
  return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "No UUID to record the layers of space [%s]", space.szPath);
}

int Context::WriteLine() {
  const char* key = LineKey();
  if (!key) {
    if (!HasLayer()) return 0;
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "No UUID to record the layers of space [%s]",
                     LayerValue(hash_, kSpaceKey));
  }
  return ORVAVSpaceLayerConfSet(key, hash_);
}

int Context::RemoveLine() {
  const char* key = LineKey();
  return key ? LayerConfDelete(key, 1) : 0;
}

void* EntryIn(const VSpaceImp& row, SpaceInfo* space, void* config) {
  if (!config || !row.ConfSearch) return nullptr;
  VSpaceConfSearchIn in{space, config};
  void* entry = nullptr;
  return row.ConfSearch(&in, &entry) ? entry : nullptr;
}

void* ListedConfig(const VSpaceConfList* list, uint32_t type) {
  for (; list && list->type != 0; ++list) {
    if (list->type == type) return list->pConfig;
  }
  return nullptr;
}

int Answer(char* out, int size, std::string_view device) {
  if (!out || size <= 0) return 0;
  return CopyOut(out, static_cast<std::size_t>(size), device);
}

void AnswerDone(char* out, int size, std::string_view device) {
  if (Answer(out, size, device) < 0) {
    *out = '\0';
    LOG(LOG_ERR, "The device [%.*s] left by a finished act does not fit the caller's %d bytes",
        static_cast<int>(device.size()), device.data(), size);
  }
}

}  // namespace orva::vspace
