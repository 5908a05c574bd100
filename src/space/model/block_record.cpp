// The space block record, its tags and tests, and the list of SSD caches that serve a space.
#include "space/model/block_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <orva/platform/errors.h>
#include <orva/storage/space_disk.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace block = orva::space::block;

namespace {

// The entries of a block's RAID UUID list hold this many characters.
constexpr int kRAIDUUIDRoom = SPACE_BLOCK_RAID_UUID_SIZE;

struct TagOfLimit {
  int limit;
  const char* tag;
};
constexpr TagOfLimit kTags[] = {{6, SPACE_BLOCK_TAG_06}, {12, SPACE_BLOCK_TAG_12}, {24, SPACE_BLOCK_TAG_24}};

BlockCacheEntry** TailLink(BlockCacheEntry** head) {
  BlockCacheEntry** link = head;
  while (*link) link = &(*link)->pNext;
  return link;
}

BlockCacheEntry* NewEntry(const block::CacheEntry& values) {
  BlockCacheEntry* entry = OrvaBlockCacheListAlloc();
  if (!entry) throw std::bad_alloc();
  block::CutText(entry->szCacheUUID, values.uuid);
  entry->mode = values.mode;
  entry->ullSize = values.size;
  entry->skipSeqIO = values.skipSeqIO;
  entry->maxDegradeFlush = values.maxDegradeFlush;
  entry->apmFlushDone = values.apmFlushDone;
  entry->cacheId = values.cacheId;
  return entry;
}

}  // namespace

namespace orva::space::block {

void PushText(OLIBCSzList** list, const char* text) {
  if (OLIBCSzListPush(list, text) < 0) throw std::bad_alloc();
}

void ReplaceRAIDUUIDs(SpaceBlock* record, const OLIBCSzList* uuids) {
  Owned<OLIBCSzList> copy(OLIBCSzListAlloc(kRAIDUUIDRoom));
  if (!copy) throw std::bad_alloc();
  OLIBCSzList* raw = copy.get();
  for (int i = 0; uuids && i < uuids->count; ++i) PushText(&raw, uuids->items[i]);
  OLIBCSzListFree(record->pslRAIDUUIDs);
  record->pslRAIDUUIDs = copy.release();
}

void FillRecord(const Block& values, bool extension, SpaceBlock* record) {
  CutText(record->szMagic, values.magic);
  record->newVersion = values.newVersion;
  if (extension) {
    record->capability = values.capability;
    record->feature = values.feature;
  }
  record->spaceType = values.spaceType;
  CutText(record->szReference, values.reference);
  CutText(record->szReuseSpaceId, values.reuseId);
  CutText(record->szDesc, values.desc);
  CutText(record->szVolDesc, values.volDesc);
  record->blCrossEUnit = values.crossEUnit;
  record->blHasLVM = values.hasLVM;
  CutText(record->szVGName, values.vgName);
  CutText(record->szVGUUID, values.vgUUID);
  record->designedPVCount = values.designedPVCount;
  for (const auto& uuid : values.raidUUIDs) PushText(&record->pslRAIDUUIDs, uuid.c_str());
  CutText(record->szRaidGroupLimit, values.tag);
  BlockCacheEntry** tail = TailLink(&record->pCacheList);
  for (const auto& entry : values.caches) {
    *tail = NewEntry(entry);
    tail = &(*tail)->pNext;
  }
}

uint32_t CrossEUnitOf(const OLIBCSzList* disks) {
  SpaceDiskContainerInfo info{};
  if (ORVASpaceDiskListContainerType(disks, &info) < 0) {
    LOG(LOG_ERR, "Failed to get disk container type");
    return 0;
  }
  return info.type == SPACE_CONTAINER_CROSS ? 1 : 0;
}

}  // namespace orva::space::block

SpaceBlock* ORVASpaceBlockAlloc(void) {
  orva::Owned<SpaceBlock> created(static_cast<SpaceBlock*>(std::calloc(1, sizeof(SpaceBlock))));
  if (!created) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "failed to alloc ORVA_BLOCK, errno=%m");
  created->pslRAIDUUIDs = OLIBCSzListAlloc(kRAIDUUIDRoom);
  if (!created->pslRAIDUUIDs) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "failed to alloc ORVA_BLOCK, errno=%m");
  return created.release();
}

void ORVASpaceBlockFree(SpaceBlock* pBlock) {
  if (!pBlock) return;
  OLIBCSzListFree(pBlock->pslRAIDUUIDs);
  OrvaBlockCacheListFree(pBlock->pCacheList);
  std::free(pBlock);
}

int ORVASpaceBlockClean(SpaceBlock* pBlock) {
  if (!pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const uint32_t capability = pBlock->capability;
  const uint32_t feature = pBlock->feature;
  OLIBCSzList* uuids = pBlock->pslRAIDUUIDs;
  OrvaBlockCacheListFree(pBlock->pCacheList);
  *pBlock = SpaceBlock{};
  pBlock->newVersion = SPACE_BLOCK_NEW_VERSION;
  pBlock->capability = capability;
  pBlock->feature = feature;
  if (uuids) OLIBCSzListRemoveAll(uuids);
  pBlock->pslRAIDUUIDs = uuids;
  return 0;
}

const char* ORVASpaceRaidGroupLimitMagicGet(int limit) {
  for (const auto& [known, tag] : kTags) {
    if (known == limit) return tag;
  }
  return SPACE_BLOCK_TAG_UNKNOWN;
}

int ORVASpaceBlockIsValid(const SpaceBlock* pBlock, const OLIBCSzList* pslUUIDs) {
  if (!pBlock || !pslUUIDs) {
    LOG(LOG_ERR, "Bad parameters");
    return 0;
  }
  const OLIBCSzList* own = pBlock->pslRAIDUUIDs;
  if (!own || own->count == 0) return 1;
  for (int i = 0; i < pslUUIDs->count; ++i) {
    if (OLIBCSzListFind(own, pslUUIDs->items[i]) >= 0) return 1;
  }
  return 0;
}

int ORVASpaceBlockIsCompatible(const SpaceBlock* pBlock) {
  if (!pBlock) {
    LOG(LOG_ERR, "Bad parameters");
    return 0;
  }
  return (pBlock->capability & ~static_cast<uint32_t>(SPACE_BLOCK_CAPABILITIES_KNOWN)) == 0 ? 1 : 0;
}

int ORVASpaceBlockCacheInfoAdd(SpaceBlock* pBlock, const BlockCacheEntry* pEntry) {
  if (!pBlock || !pEntry) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (OrvaBlockCacheListInsert(&pBlock->pCacheList, pEntry) < 0) {
    return FAIL("Failed to insert cache info (%s) to orvablock", pEntry->szCacheUUID);
  }
  return 0;
}

int ORVASpaceBlockCacheInfoRemove(SpaceBlock* pBlock, const char* szCacheUUID) {
  if (!pBlock || !szCacheUUID) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return OrvaBlockCacheListRemoveByUUID(&pBlock->pCacheList, szCacheUUID);
}

int ORVASpaceBlockCacheInfoRemoveAll(SpaceBlock* pBlock) {
  if (!pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return OrvaBlockCacheListRemoveAll(&pBlock->pCacheList);
}

BlockCacheEntry* OrvaBlockCacheListAlloc(void) {
  auto* entry = static_cast<BlockCacheEntry*>(std::calloc(1, sizeof(BlockCacheEntry)));
  if (!entry) return FAIL("failed to alloc ORVA_BLOCK, errno=%m");
  entry->mode = BLOCK_CACHE_MODE_NONE;
  return entry;
}

void OrvaBlockCacheListFree(BlockCacheEntry* pHead) {
  for (auto& entry : orva::Each(pHead)) std::free(&entry);
}

BlockCacheEntry* OrvaBlockCacheListSearch(BlockCacheEntry* pHead, const char* szUUID) {
  // An empty list is a NULL head: nothing is found there, which is worth no log line.
  if (!pHead || !szUUID) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  for (auto& entry : orva::Each(pHead)) {
    if (std::strcmp(entry.szCacheUUID, szUUID) == 0) return &entry;
  }
  return nullptr;
}

int OrvaBlockCacheListRemoveAll(BlockCacheEntry** ppHead) {
  if (!ppHead) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  OrvaBlockCacheListFree(*ppHead);
  *ppHead = nullptr;
  return 0;
}

int OrvaBlockCacheListRemoveByUUID(BlockCacheEntry** ppHead, const char* szUUID) {
  if (!ppHead || !szUUID) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (BlockCacheEntry** link = ppHead; *link;) {
    BlockCacheEntry* entry = *link;
    if (std::strcmp(entry->szCacheUUID, szUUID) != 0) {
      link = &entry->pNext;
      continue;
    }
    *link = entry->pNext;
    std::free(entry);
  }
  return 0;
}

int OrvaBlockCacheListPush(BlockCacheEntry** ppHead, BlockCacheEntry* pEntry) {
  if (!ppHead || !pEntry) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *TailLink(ppHead) = pEntry;
  return 0;
}

void OrvaBlockCacheCopy(const BlockCacheEntry* pSrc, BlockCacheEntry* pDst) {
  if (!pSrc || !pDst) return;
  block::CutText(pDst->szCacheUUID,
                 std::string_view(pSrc->szCacheUUID, strnlen(pSrc->szCacheUUID, sizeof(pSrc->szCacheUUID))));
  pDst->mode = pSrc->mode;
  pDst->ullSize = pSrc->ullSize;
  pDst->skipSeqIO = pSrc->skipSeqIO;
  pDst->maxDegradeFlush = pSrc->maxDegradeFlush;
  pDst->apmFlushDone = pSrc->apmFlushDone;
  pDst->cacheId = pSrc->cacheId;
}

int OrvaBlockCacheListInsert(BlockCacheEntry** ppHead, const BlockCacheEntry* pEntry) {
  if (!ppHead || !pEntry) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  for (auto& entry : orva::Each(*ppHead)) {
    if (std::strncmp(entry.szCacheUUID, pEntry->szCacheUUID, sizeof(entry.szCacheUUID)) == 0) {
      OrvaBlockCacheCopy(pEntry, &entry);
      return 0;
    }
  }
  BlockCacheEntry* copy = OrvaBlockCacheClone(pEntry);
  if (!copy) return -1;
  *TailLink(ppHead) = copy;
  return 0;
}

BlockCacheEntry* OrvaBlockCacheClone(const BlockCacheEntry* pEntry) {
  if (!pEntry) return nullptr;
  BlockCacheEntry* copy = OrvaBlockCacheListAlloc();
  if (!copy) return FAIL_SILENT(OLIBC_ERR_NO_MEMORY);
  OrvaBlockCacheCopy(pEntry, copy);
  return copy;
}

int OrvaBlockCacheListClone(const BlockCacheEntry* pSrc, BlockCacheEntry** ppDst) {
  if (!ppDst) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<BlockCacheEntry> copy;
  BlockCacheEntry** tail = nullptr;
  for (const BlockCacheEntry* entry = pSrc; entry; entry = entry->pNext) {
    BlockCacheEntry* clone = OrvaBlockCacheClone(entry);
    if (!clone) return FAIL("Failed to clone orva_block_cache" ERRSLOT_FMT, ERRSLOT);
    if (!copy) {
      copy.reset(clone);
      tail = &clone->pNext;
    } else {
      *tail = clone;
      tail = &clone->pNext;
    }
  }
  *ppDst = copy.release();
  return 0;
}

int OrvaBlockCacheListSizeGet(const BlockCacheEntry* pHead) { return static_cast<int>(orva::CountOf(pHead)); }
