#include "space/scrubbing/round_sections.h"

#include <new>

#include <orva/platform/containers.h>
#include <orva/storage/data_scrubbing.h>

#include "base/owned.h"

namespace orva::scrubbing {
namespace {

constexpr int kHashSize = 512;

}  // namespace

std::optional<std::string> ReadValue(const char* section, const char* key, std::size_t room) {
  std::string buffer(room, '\0');
  if (ORVASpaceDataScrubbingGetSectionValue(section, key, buffer.data(), buffer.size()) < 0) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  return buffer;
}

bool WriteKeys(const char* section, std::initializer_list<std::pair<const char*, std::string>> keys) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) throw std::bad_alloc();
  OLIBCSzHash* raw = hash.get();
  for (const auto& [key, value] : keys) {
    if (OLIBCSzHashSetValue(&raw, key, value.c_str()) < 0) throw std::bad_alloc();
  }
  return ORVASpaceDataScrubbingSetSection(section, raw) == 0;
}

}  // namespace orva::scrubbing
