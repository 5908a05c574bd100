// The space meta registry: entries, their lists, and the run-time registry file.
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_meta.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_ids.h"
#include "space/model/space_meta_text.h"

namespace {

// The line pattern of a full rewrite.
constexpr const char* kDumpLine = "\t %s=\"%s\"\n";
constexpr int kSectionListHint = 128;
constexpr int kSectionHashHint = 1024;
using orva::space::CopyTruncated;
using orva::space::kMetaEntryHashHint;
using orva::space::kMetaSectionLine;
using orva::space::kReuseIdPrefix;
using orva::space::OneLine;

// The keys in the order a full rewrite writes them, with the entry field each holds.
struct Key {
  const char* name;
  std::size_t offset;
  std::size_t size;
};
constexpr Key kKeys[] = {
    {SPACE_META_KEY_DESC, offsetof(SpaceMeta, szDesc), sizeof(SpaceMeta::szDesc)},
    {SPACE_META_KEY_VOL_DESC, offsetof(SpaceMeta, szVolDesc), sizeof(SpaceMeta::szVolDesc)},
    {SPACE_META_KEY_REUSE_ID, offsetof(SpaceMeta, szReuseId), sizeof(SpaceMeta::szReuseId)},
};

const char* FieldOf(const SpaceMeta& entry, const Key& key) {
  return reinterpret_cast<const char*>(&entry) + key.offset;
}
char* FieldOf(SpaceMeta& entry, const Key& key) { return reinterpret_cast<char*>(&entry) + key.offset; }

bool Equal(const char* selector, const char* value) {
  return !selector || (value && std::strcmp(selector, value) == 0);
}

// The registry's text as a full rewrite writes it.
std::string RenderRegistry(const SpaceMeta* list) {
  std::string text;
  for (const SpaceMeta* entry = list; entry; entry = entry->pNext) {
    text += orva::Format("[%s]\n", OneLine(entry->szPath).c_str());
    for (const Key& key : kKeys) text += orva::Format(kDumpLine, key.name, OneLine(FieldOf(*entry, key)).c_str());
  }
  return text;
}

// The entry of one section, when it is read and its keys pass the filter.
orva::Owned<SpaceMeta> ReadEntry(const char* section, const SpaceMetaFilter* filter) {
  orva::Owned<OLIBCSzHash> pairs(OLIBCSzHashAlloc(kSectionHashHint));
  if (!pairs) throw std::bad_alloc();
  OLIBCSzHash* raw = pairs.get();
  if (OLIBCFileGetSection(SPACE_META_FILE, section, &raw) < 1) return nullptr;
  const char* desc = OLIBCSzHashGetValue(pairs.get(), SPACE_META_KEY_DESC);
  const char* volDesc = OLIBCSzHashGetValue(pairs.get(), SPACE_META_KEY_VOL_DESC);
  const char* reuseId = OLIBCSzHashGetValue(pairs.get(), SPACE_META_KEY_REUSE_ID);
  if (filter &&
      (!Equal(filter->szDesc, desc) || !Equal(filter->szVolDesc, volDesc) || !Equal(filter->szReuseId, reuseId))) {
    return nullptr;
  }
  orva::Owned<SpaceMeta> entry(ORVASpaceMetaAlloc());
  if (!entry) {
    LOG(LOG_ERR, "failed to alloc space meta");
    return nullptr;
  }
  CopyTruncated(entry->szPath, sizeof entry->szPath, section);
  for (const Key& key : kKeys) {
    if (const char* value = OLIBCSzHashGetValue(pairs.get(), key.name))
      CopyTruncated(FieldOf(*entry, key), key.size, value);
  }
  return entry;
}

}  // namespace

SpaceMeta* ORVASpaceMetaAlloc(void) {
  auto* entry = static_cast<SpaceMeta*>(std::calloc(1, sizeof(SpaceMeta)));
  if (!entry) SET_ERROR(OLIBC_ERR_NO_MEMORY);
  return entry;
}

void ORVASpaceMetaFree(SpaceMeta* pList) {
  while (pList) std::free(std::exchange(pList, pList->pNext));
}

int ORVASpaceMetaPush(SpaceMeta** ppHead, SpaceMeta* pEntry) {
  if (!ppHead || !pEntry) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!*ppHead) {
    *ppHead = pEntry;
    return 0;
  }
  SpaceMeta* tail = *ppHead;
  while (tail->pNext) tail = tail->pNext;
  pEntry->pNext = nullptr;
  tail->pNext = pEntry;
  return 0;
}

int ORVASpaceMetaSearch(const SpaceMetaFilter* pFilter, const SpaceMeta* pList, const SpaceMeta** ppFound) {
  if (!pFilter) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  for (const SpaceMeta* entry = pList; entry; entry = entry->pNext) {
    if (Equal(pFilter->szPath, entry->szPath) && Equal(pFilter->szDesc, entry->szDesc) &&
        Equal(pFilter->szReuseId, entry->szReuseId)) {
      if (ppFound) *ppFound = entry;
      return 1;
    }
  }
  return 0;
}

int ORVASpaceMetaEnum(const SpaceMetaFilter* pFilter, SpaceMeta** ppList) try {
  if (ppList && *ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!orva::Exists(SPACE_META_FILE)) return 0;

  orva::Owned<OLIBCSzList> sections(OLIBCSzListAlloc(kSectionListHint));
  if (!sections) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  OLIBCSzList* raw = sections.get();
  if (OLIBCFileEnumSection(SPACE_META_FILE, &raw) < 0) {
    return FAIL("failed to enum file sections [%s] " ERRSLOT_FMT, SPACE_META_FILE, ERRSLOT);
  }

  orva::Owned<SpaceMeta> list;
  int count = 0;
  for (int i = 0; i < sections->count; ++i) {
    const char* section = OLIBCSzListGet(sections.get(), i);
    if (pFilter && pFilter->szPath && std::strcmp(pFilter->szPath, section) != 0) continue;
    auto entry = ReadEntry(section, pFilter);
    if (!entry) continue;
    SpaceMeta* head = list.release();
    ORVASpaceMetaPush(&head, entry.release());
    list.reset(head);
    ++count;
  }
  if (ppList) *ppList = list.release();
  return count;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceMetaGet(const char* szPath, SpaceMeta** ppEntry) try {
  if (!szPath || !ppEntry || *ppEntry) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const SpaceMetaFilter filter{.szPath = szPath};
  orva::Owned<SpaceMeta> found;
  const int count = ORVASpaceMetaEnum(&filter, orva::Out(found));
  if (count < 0) return -1;
  if (count == 0) return FAIL_SILENT(OLIBC_ERR_NO_SECTION);
  *ppEntry = found.release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceMetaRegister(const char* szPath, const SpaceMeta* pEntry) try {
  if (!szPath || !pEntry) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<OLIBCSzHash> pairs(OLIBCSzHashAlloc(kMetaEntryHashHint));
  if (!pairs) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  OLIBCSzHash* raw = pairs.get();
  for (const Key& key : kKeys) {
    const char* value = FieldOf(*pEntry, key);
    if (!*value) continue;
    if (OLIBCSzHashSetValue(&raw, key.name, OneLine(value).c_str()) < 0) {
      LOG(LOG_ERR, "Unable to set hash value of '%s' to '%s'", key.name, value);
    }
  }
  const std::string section = OneLine(szPath);
  const int added = OLIBCFileAddSection(SPACE_META_FILE, section.c_str(), pairs.get(), kMetaSectionLine);
  if (added < 0) {
    return FAIL("Failed to add section on " SPACE_META_FILE ":[%s], " ERRSLOT_FMT, section.c_str(), ERRSLOT);
  }
  if (added == 0) return FAIL_SILENT(OLIBC_ERR_SECTION);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceMetaUnregister(const char* szPath) try {
  if (!szPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string section = OneLine(szPath);
  const int removed = OLIBCFileRemoveSection(SPACE_META_FILE, section.c_str());
  if (removed < 0) {
    return FAIL("Failed to remove section on " SPACE_META_FILE ":[%s], " ERRSLOT_FMT, section.c_str(), ERRSLOT);
  }
  if (removed == 0) return FAIL_SILENT(OLIBC_ERR_SECTION);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceMetaSet(const SpaceInfo* pSpace, const SpaceMeta* pEntry) {
  if (!pSpace || !pEntry) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return SpaceMetaSetEx(pSpace, pEntry);
}

int ORVASpaceMetaRemove(const SpaceInfo* pSpace) {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return SpaceMetaSetEx(pSpace, nullptr);
}

int ORVASpaceMetaUpdate(const SpaceInfo* pSpace, const SpaceMeta* pEntry) try {
  if (!pSpace || !pEntry) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<SpaceMeta> current;
  if (ORVASpaceMetaGet(pSpace->szPath, orva::Out(current)) < 0) return -1;
  for (const Key& key : kKeys) {
    if (const char* value = FieldOf(*pEntry, key); *value) CopyTruncated(FieldOf(*current, key), key.size, value);
  }
  return ORVASpaceMetaSet(pSpace, current.get());
}
CATCH_NO_MEMORY(-1)

// Under the writers' lock of the section functions: a single section written meanwhile lands before or after the
// rewrite, and no reader ever finds the registry truncated.
int ORVASpaceMetaDump2File(const SpaceMeta* pList) try {
  if (OLIBCFileReplaceContent(SPACE_META_FILE, RenderRegistry(pList).c_str()) < 0) {
    return FAIL("failed to write space meta file [%s], errno=%m", SPACE_META_FILE);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceMetaCanHaveReuseID(uint32_t spaceType, int bChild) {
  switch (spaceType) {
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
      return 1;
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_LUN:
      return bChild == 0 ? 1 : 0;
    default:
      return 0;
  }
}

int ORVASpaceReuseIDParse(const char* szText, int* pId) {
  if (!szText || !pId) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string_view text(szText);
  // As "reuse_%d" reads it: the prefix, then a number that may stand before other text.
  if (orva::StartsWith(text, kReuseIdPrefix)) {
    auto number = text.substr(kReuseIdPrefix.size());
    while (!number.empty() && std::strchr(" \t\n\v\f\r", number.front())) number.remove_prefix(1);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    int id = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (error == std::errc() && end != number.data()) {
      *pId = id;
      return 0;
    }
  }
  return FAIL("failed to parse reuse id: [%s]", szText);
}
