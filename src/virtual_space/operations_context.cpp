// The context of one layer operation and the pieces the operations share.
#include <cstddef>
#include <string_view>

#include <orva/platform/errors.h>

#include "base/log.h"
#include "base/text.h"
#include "virtual_space/operations.h"

namespace orva::vspace {

namespace {

constexpr const char* kUUIDKey = "UUID";

}  // namespace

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

const char* Context::Value(const char* key) const {
  const char* value = hash_ ? OLIBCSzHashGetValue(hash_, key) : nullptr;
  return value && *value ? value : nullptr;
}

bool Context::HasLayer() const {
  for (const VSpaceImp& row : Rows()) {
    if (Recorded(row)) return true;
  }
  return false;
}

const char* Context::LineKey() const {
  if (uuid_ && *uuid_) return uuid_;
  return Value(kUUIDKey);
}

int Context::WriteLine() {
  const char* key = LineKey();
  if (!key) {
    if (!HasLayer()) return 0;
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "No UUID to record the layers of space [%s]", Value("SPACE"));
  }
  return ORVAVSpaceLayerConfSet(key, hash_);
}

int Context::RemoveLine() {
  const char* key = LineKey();
  return key ? LayerConfDelete(key, 1) : 0;
}

void* RowConfig::Entry(SpaceInfo* space) const {
  if (!config_ || !row_.ConfSearch) return nullptr;
  VSpaceConfSearchIn in{space, config_};
  void* entry = nullptr;
  return row_.ConfSearch(&in, &entry) ? entry : nullptr;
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

}  // namespace orva::vspace
