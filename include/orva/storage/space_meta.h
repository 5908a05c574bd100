/** @file
 *  The space meta registry: the descriptions and the reuse id of every space, kept at run time where readers find
 *  them without reading disks. Their lasting home is the space block of a top-level space, or the pool metadata of a
 *  pool's logical volume.
 *
 *  The registry is an ini-style text, one section per space named by the space path in brackets, with the keys
 *  desc, vol_desc and reuse_space_id, each value in double quotes. A full rewrite writes every key of every entry as
 *  "\t desc=\"...\"" (a tab and a blank), empty values included; single sections are written as "\tdesc=\"...\""
 *  (a tab only) with the empty values left out. Readers take both. A line break inside a value is written as a blank,
 *  so that no value can begin a key or a section of its own. */
#ifndef ORVA_STORAGE_SPACE_META_H
#define ORVA_STORAGE_SPACE_META_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** The registry file. */
#define SPACE_META_FILE "/run/space/space_meta.status"
/** The registry's keys. */
#define SPACE_META_KEY_DESC "desc"
#define SPACE_META_KEY_VOL_DESC "vol_desc"
#define SPACE_META_KEY_REUSE_ID "reuse_space_id"
/** The pattern of a pool's reuse id. */
#define SPACE_META_REUSE_ID_FORMAT "reuse_%d"

/** Room of the fields of a SpaceMeta, terminating zero included. */
enum SpaceMetaSize {
  SPACE_META_PATH_SIZE = 128,
  SPACE_META_REUSE_ID_SIZE = 128,
  SPACE_META_DESC_SIZE = 256,
  SPACE_META_VOL_DESC_SIZE = 256,
};

/** One registry entry; a list is linked through pNext. */
typedef struct SpaceMeta {
  char szPath[SPACE_META_PATH_SIZE];        /**< the space path; the section name */
  char szReuseId[SPACE_META_REUSE_ID_SIZE]; /**< "reuse_<N>" for a pool with a registered id, else empty */
  char szDesc[SPACE_META_DESC_SIZE];        /**< the space's description */
  char szVolDesc[SPACE_META_VOL_DESC_SIZE]; /**< the description of its volume */
  struct SpaceMeta* pNext;
} SpaceMeta;

/** Selects registry entries; each NULL field matches anything. */
typedef struct SpaceMetaFilter {
  const char* szPath;
  const char* szReuseId;
  const char* szDesc;
  const char* szVolDesc;
} SpaceMetaFilter;

/** A new zeroed entry, or NULL (0x0200). */
SpaceMeta* ORVASpaceMetaAlloc(void);
/** Frees every entry of a list; NULL does nothing. */
void ORVASpaceMetaFree(SpaceMeta* pList);
ORVA_FREED_BY(SpaceMeta, ORVASpaceMetaFree)

/** Appends an entry at the tail of a list. An entry pushed onto an empty list becomes the head with its pNext left as
 *  it is; otherwise its pNext is cleared. Answers 0, or -1 for NULL arguments (0x0D00). */
int ORVASpaceMetaPush(SpaceMeta** ppHead, SpaceMeta* pEntry);

/** Finds the first entry of a list whose path, desc and reuse id equal the filter's non-NULL selectors (szVolDesc is
 *  not used). Answers 1 with *ppFound set when ppFound is not NULL, or 0: not found, an empty list, or a NULL filter
 *  (0x0D00). */
int ORVASpaceMetaSearch(const SpaceMetaFilter* pFilter, const SpaceMeta* pList, const SpaceMeta** ppFound);

/** Reads the registry's entries that match the filter (NULL: all) into a new list in file order (*ppList must be
 *  NULL; with ppList NULL they are only counted). A selector matches only an entry that has the key with an equal
 *  value. A missing registry has no entries. Answers their number, or -1. Free the list with ORVASpaceMetaFree. */
int ORVASpaceMetaEnum(const SpaceMetaFilter* pFilter, SpaceMeta** ppList);

/** Reads the entry of one space path into a new entry (*ppEntry must be NULL). Answers 0; -1 when there is none
 *  (0x2200), the read fails, or for NULL arguments (0x0D00). The caller frees the entry. */
int ORVASpaceMetaGet(const char* szPath, SpaceMeta** ppEntry);

/** Adds the section of a space path with those of the entry's desc, vol_desc and reuse id that are not empty.
 *  Answers 0; -1 when the section exists already (0x2300), on failure, or for NULL arguments (0x0D00). */
int ORVASpaceMetaRegister(const char* szPath, const SpaceMeta* pEntry);

/** Removes the section of a space path. Answers 0; -1 when there is no such section (0x2300), on failure, or for NULL
 *  (0x0D00). */
int ORVASpaceMetaUnregister(const char* szPath);

/** Stores an entry's texts where the space keeps them and in the registry (SpaceMetaSetEx). Answers 0, or -1 (NULL
 *  arguments: 0x0D00). */
int ORVASpaceMetaSet(const SpaceInfo* pSpace, const SpaceMeta* pEntry);

/** Removes a space's texts (SpaceMetaSetEx with no entry): its registry section, and a pool logical volume's
 *  pool-metadata key. Answers 0, or -1 (NULL: 0x0D00). */
int ORVASpaceMetaRemove(const SpaceInfo* pSpace);

/** Reads the space's current entry, overwrites each of desc, vol_desc and reuse id that is not empty in the given
 *  entry, and stores the result (ORVASpaceMetaSet). Answers 0; -1 when the space has no entry, on failure, or for NULL
 *  arguments (0x0D00). */
int ORVASpaceMetaUpdate(const SpaceInfo* pSpace, const SpaceMeta* pEntry);

/** Rewrites the whole registry from a list (NULL: an empty registry), every key of every entry, through a fresh
 *  sibling file and a rename, so that readers see the old registry or the new one. It takes the writers' lock of the
 *  single-section functions, so a section added or removed meanwhile lands wholly before or after the rewrite; callers
 *  also hold the space lock (platform file lock 0x400000). Answers 0, or -1 with the old registry left as it was. */
int ORVASpaceMetaDump2File(const SpaceMeta* pList);

/** 1 when a space of this SpaceType may carry a reuse id: pools and unused spaces always, volumes and LUNs only when
 *  bChild is 0 (a pool's logical volume passes 1); else 0. */
int ORVASpaceMetaCanHaveReuseID(uint32_t spaceType, int bChild);

/** Reads N out of "reuse_<N>". Answers 0 with *pId set; -1 when the text does not parse, or for NULL arguments
 *  (0x0D00). */
int ORVASpaceReuseIDParse(const char* szText, int* pId);

ORVA_END_DECLS

#endif
