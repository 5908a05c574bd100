// The file-system facts cache: one section per mounted volume, named by its device, which spares the size-limit code
// its slow queries. Its writer lives with the size limits; this is the reader and the nodes it hands out.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/volume_conf.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/sz_list.h"

namespace {

constexpr const char* kCacheFile = "/run/space/cache_filesystem_info";
constexpr int kSectionListHint = 512;
constexpr const char* kExpansibleKey = "is_expansible";
constexpr const char* kSixtyFourBitKey = "is_64bit";
constexpr const char* kLimitKey = "expansible_size_limit";

// A missing key, or one that does not parse, reads as 0.
int32_t FlagOf(const OLIBCSzHash* keys, const char* key) {
  const char* value = OLIBCSzHashGetValue(keys, key);
  const auto number = value ? orva::ParseInt(value) : std::nullopt;
  return number && *number >= std::numeric_limits<int32_t>::min() && *number <= std::numeric_limits<int32_t>::max()
             ? static_cast<int32_t>(*number)
             : 0;
}

uint64_t LimitOf(const OLIBCSzHash* keys) {
  const char* value = OLIBCSzHashGetValue(keys, kLimitKey);
  const auto number = value ? orva::ParseUnsigned(value) : std::nullopt;
  return number.value_or(0);
}

// Nodes are the C interface's: calloc'd, their names strdup'd, all released by ORVAVolFSCacheFree.
orva::Owned<VolFSCache> NodeOf(const char* name, const OLIBCSzHash* keys) {
  orva::Owned<VolFSCache> node(ORVAVolFSCacheAlloc());
  if (!node) throw std::bad_alloc();
  node->name = ::strdup(name);
  if (!node->name) throw std::bad_alloc();
  node->is_expansible = FlagOf(keys, kExpansibleKey);
  node->is_64bit = FlagOf(keys, kSixtyFourBitKey);
  node->expansible_size_limit = LimitOf(keys);
  return node;
}

// Without a filter or a name in it, every node matches.
bool Matches(const VolFSCache* filter, const char* name) {
  if (!filter || !filter->name) return true;
  return name && std::strcmp(filter->name, name) == 0;
}

}  // namespace

VolFSCache* ORVAVolFSCacheAlloc(void) {
  auto* node = static_cast<VolFSCache*>(std::calloc(1, sizeof(VolFSCache)));
  if (!node) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  return node;
}

void ORVAVolFSCacheFree(VolFSCache* pList) {
  while (pList) {
    VolFSCache* next = pList->next;
    std::free(pList->name);
    std::free(pList);
    pList = next;
  }
}

int ORVAVolFSCachePush(VolFSCache** ppHead, VolFSCache* pNode) {
  if (!ppHead || !pNode) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // A node that leads a chain of its own brings the whole chain along.
  VolFSCache* tail = pNode;
  while (tail->next) tail = tail->next;
  tail->next = *ppHead;
  *ppHead = pNode;
  return 0;
}

int ORVAVolFSCacheSearch(const VolFSCache* pFilter, VolFSCache* pList, VolFSCache** ppNode) {
  for (VolFSCache* node = pList; node; node = node->next) {
    if (!Matches(pFilter, node->name)) continue;
    if (ppNode) *ppNode = node;
    return 1;
  }
  return 0;
}

int ORVAVolFSCacheEnum(const VolFSCache* pFilter, VolFSCache** ppList) try {
  orva::Owned<OLIBCSzList> sections(OLIBCSzListAlloc(kSectionListHint));
  if (!sections) {
    LOG(LOG_ERR, "failed to alloc list. " ERRSLOT_FMT, ERRSLOT);
    return 0;
  }
  OLIBCSzList* raw = sections.get();
  if (OLIBCFileEnumSection(kCacheFile, &raw) < 1) return 0;

  orva::Owned<VolFSCache> list;
  int count = 0;
  for (const std::string& name : orva::ItemsOf(sections.get())) {
    if (!Matches(pFilter, name.c_str())) continue;
    orva::Owned<OLIBCSzHash> keys(OLIBCSzHashAlloc(0));
    if (!keys) {
      LOG(LOG_ERR, "failed to alloc hash for section (%s) of [%s]. " ERRSLOT_FMT, name.c_str(), kCacheFile, ERRSLOT);
      return 0;
    }
    OLIBCSzHash* rawKeys = keys.get();
    if (OLIBCFileGetSection(kCacheFile, name.c_str(), &rawKeys) < 1) {
      LOG(LOG_ERR, "failed to get section (%s) from [%s]. " ERRSLOT_FMT, name.c_str(), kCacheFile, ERRSLOT);
      continue;
    }
    orva::Owned<VolFSCache> node = NodeOf(name.c_str(), keys.get());
    node->next = list.release();
    list = std::move(node);
    ++count;
  }
  if (count > 0 && ppList) *ppList = list.release();
  return count;
}
CATCH_NO_MEMORY(0)
