/** @file
 *  Layers over a space (SSD cache, HA, migration, snapshot origin): what the space model asks of them. */
#ifndef ORVA_STORAGE_VIRTUAL_SPACE_H
#define ORVA_STORAGE_VIRTUAL_SPACE_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** What ORVAVSpaceChangeAll passes to every layer of a space. */
typedef struct VSpaceChangeInput {
  uint32_t flags; /**< VSpaceChangeFlags */
  SpaceInfo* pSpace;
  const char* szNewReference;
  const char* szNewRAIDUUID;
} VSpaceChangeInput;

/** VSpaceChangeInput.flags. */
enum VSpaceChangeFlags {
  VSPACE_CHANGE_REFERENCE = 1, /**< a new reference path */
  VSPACE_CHANGE_RAID_UUID = 2, /**< a new RAID UUID */
};

/** One layer kind and its configuration; an array of them ends with a pair of type 0. */
typedef struct VSpaceConfList {
  uint32_t type; /**< the layer type; 1 is the flash-cache layer, whose configuration is a FlashCacheConfig chain */
  void* pConfig;
} VSpaceConfList;

/** When a path is the device of a layer of some space, writes that space's path. Answers 0, else -1 with 0x0600. */
int ORVAVSpaceLayerSpacePathGet(const char* szDevice, char* szSpacePath, int cbSpacePath);

/** Clears and refills the top device and snapshot-origin device of a record from its layers. Answers 0, or a
 *  negative value with the error slot set. */
int ORVAVSpaceInfoCheck(SpaceInfo* pSpace);

/** Unloads the layers of a space from the top down. Answers 0, or -1 (NULL: 0x0D00). */
int ORVAVSpaceUnloadAll(SpaceInfo* pSpace, int reserved1, int reserved2);

/** Passes a new reference path or RAID UUID to every layer of a space. Answers 0, or -1. */
int ORVAVSpaceChangeAll(const VSpaceChangeInput* pInput);

/** Lists the configuration of every layer kind into a new array ended by a pair of type 0. Answers the number of
 *  pairs with the end pair, or -1 (NULL: 0x0D00). Free it with ORVAVSpaceConfFree. */
int ORVAVSpaceConfEnum(VSpaceConfList** ppList);
/** Frees a list of ORVAVSpaceConfEnum; NULL is allowed. */
void ORVAVSpaceConfFree(VSpaceConfList* pList);

ORVA_END_DECLS

#endif
