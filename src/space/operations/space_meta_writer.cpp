// Where the descriptions and the reuse id of a space are stored: the space block of a top-level space, the pool
// metadata of a pool's volume, and the run-time registry for every space.
#include <cstring>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_meta.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_meta_text.h"

namespace {

using orva::space::CopyTruncated;
using orva::space::kMetaEntryHashHint;
using orva::space::kMetaSectionLine;
using orva::space::OneLine;

constexpr std::size_t kLvNameSize = 128;
constexpr int kFound = 1;
constexpr int kDone = 1;

// A fixed field of a record, which need not end in a NUL when full.
std::string_view FieldText(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

// Takes the size from the array type, so a call cannot pass a length that disagrees with the
// field.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// The null test comes first because the later tests read through the pointer; SpaceMetaSetEx
// dereferences the space only once this has answered false.
bool Refused(const SpaceInfo* space) {
  return !space || space->deviceType == SPACE_DEVICE_EUNIT_OLD || space->deviceType == SPACE_DEVICE_EUNIT_OLD_2 ||
         space->type == SPACE_TYPE_SSD_CACHE;
}

// A top-level space is its own parent, with equal paths; any difference marks a volume inside a
// pool.
bool IsPoolVolume(const SpaceInfo& space) { return std::strcmp(space.szPath, space.szParent) != 0; }

// A volume's record holds its description; a LUN's holds the LUN's path, the only record of it, and is no place for
// a description.
int StorePoolRecord(const SpaceInfo& space, const SpaceMeta* entry) {
  // Copies, because the query takes writable pointers while the space is const.
  std::string reference(space.szReference);
  std::string pool(space.szParent);
  SpacePoolLvNameInput question{reference.data(), pool.data(), nullptr};
  char lvName[kLvNameSize] = "";
  if (ORVASpacePoolLvNameGet(&question, lvName, sizeof lvName) < 0) {
    return FAIL("Failed to get lv name of path [%s]", space.szPath);
  }
  // Leaving before the delete keeps a LUN's path record when only descriptions change. Without an
  // entry the LUN goes on, and its record is deleted like a volume's.
  if (entry && space.type == SPACE_TYPE_LUN) return 0;
  // The old record goes before the new one is added. A failed delete is only logged: with an entry
  // the add is still tried, without one the call still answers 0.
  if (ORVASpacePoolMetaDelete(pool.c_str(), lvName) < 0) {
    LOG(LOG_ERR, "failed to delete pool meta (%s,%s) of pool", pool.c_str(), lvName);
  }
  if (!entry) return 0;
  // The copy ends in a NUL even when the field is full, as c_str() below needs.
  const std::string description(FieldText(entry->szVolDesc));
  if (ORVASpacePoolMetaAdd(pool.c_str(), lvName, description.c_str()) < 0) {
    return FAIL("failed to update pool meta (%s,%s) of pool: %s", lvName, description.c_str(), pool.c_str());
  }
  return 0;
}

// Reads the whole block, replaces three texts and writes it back, so the block's other fields keep
// the values just read.
int StoreInBlock(const SpaceInfo& space, const SpaceMeta& entry) {
  orva::Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  if (!block) return FAIL("failed to alloc orvablock for space path [%s]", space.szPath);
  // An empty block written back would wipe every member's record of the space.
  if (ORVASpaceBlockGet(&space, block.get()) != kFound) {
    return FAIL("failed to get orvablock of space path [%s]", space.szPath);
  }
  CopyTruncated(block->szReuseSpaceId, FieldText(entry.szReuseId));
  CopyTruncated(block->szDesc, FieldText(entry.szDesc));
  CopyTruncated(block->szVolDesc, FieldText(entry.szVolDesc));
  if (ORVASpaceBlockSet(&space, block.get()) < 0)
    return FAIL("failed to set orvablock of space path [%s]", space.szPath);
  return 0;
}

int WriteSection(const std::string& section, const SpaceMeta& entry) {
  orva::Owned<OLIBCSzHash> pairs(OLIBCSzHashAlloc(kMetaEntryHashHint));
  if (!pairs) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  OLIBCSzHash* raw = pairs.get();
  const std::pair<const char*, std::string> values[] = {
      {SPACE_META_KEY_DESC, OneLine(FieldText(entry.szDesc))},
      {SPACE_META_KEY_VOL_DESC, OneLine(FieldText(entry.szVolDesc))},
      {SPACE_META_KEY_REUSE_ID, OneLine(FieldText(entry.szReuseId))},
  };
  // A value that cannot be set is logged and left out; the section is still written with the
  // others.
  for (const auto& [key, value] : values) {
    if (OLIBCSzHashSetValue(&raw, key, value.c_str()) < 0) {
      LOG(LOG_ERR, "Failed to set hash value %s: %s", key, value.c_str());
    }
  }
  // The add is tried only when the set does not answer 1, as for a space that has no section yet;
  // the call fails only when neither answers 1.
  if (OLIBCFileSetSection(SPACE_META_FILE, section.c_str(), pairs.get(), kMetaSectionLine) == kDone) return 0;
  if (OLIBCFileAddSection(SPACE_META_FILE, section.c_str(), pairs.get(), kMetaSectionLine) == kDone) return 0;
  return FAIL("Failed to add section [%s] on [%s] " ERRSLOT_FMT, section.c_str(), SPACE_META_FILE, ERRSLOT);
}

int RemoveSection(const std::string& section) {
  if (OLIBCFileRemoveSection(SPACE_META_FILE, section.c_str()) < 0) {
    return FAIL("Failed to delete section [%s]" ERRSLOT_FMT, section.c_str(), ERRSLOT);
  }
  return 0;
}

}  // namespace

// A null pMeta removes the entry. The lasting store comes first and its failure ends the call, so
// the registry is not touched; a failure in the registry leaves the first store already changed.
// Removing a top-level space's entry leaves its space block alone and drops only the registry
// section.
int SpaceMetaSetEx(const SpaceInfo* pSpace, const SpaceMeta* pMeta) try {
  if (Refused(pSpace)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const SpaceInfo& space = *pSpace;
  if (IsPoolVolume(space)) {
    if (StorePoolRecord(space, pMeta) < 0) return -1;
  } else if (pMeta && StoreInBlock(space, *pMeta) < 0) {
    return -1;
  }

  // Writing and removal share this one section name, so a removal looks for the name that the
  // write used.
  const std::string section = OneLine(space.szPath);
  if ((pMeta ? WriteSection(section, *pMeta) : RemoveSection(section)) < 0) return -1;
  // Reached only after both stores have succeeded; the result of the call is not looked at, so it
  // cannot fail the change.
  if (ORVAHAIsActive() == 1) ORVAHASpaceMetaSetDL(&space);
  return 0;
}
CATCH_NO_MEMORY(-1)
