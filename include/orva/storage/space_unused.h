/** @file
 *  Unused spaces (finished arrays kept aside, type 16, reference "@unused"): deploying one as a volume or LUN,
 *  turning a volume or LUN back into one, and the clean-up of block devices that no space owns. */
#ifndef ORVA_STORAGE_SPACE_UNUSED_H
#define ORVA_STORAGE_SPACE_UNUSED_H

#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** The request of a deployment; undeploying reads only the path and the record. */
typedef struct SpaceUnusedRAIDDeployIn {
  const char* szSpacePath;     /**< used when no record is given */
  const char* szReferencePath; /**< the new reference path */
  SpaceInfo* pSpace;           /**< or NULL */
  uint32_t spaceType;          /**< the new SpaceType */
  uint32_t fsType;             /**< the file-system type for the layer builder */
} SpaceUnusedRAIDDeployIn;

/** Gives an unused space its reference path and type and builds its layers; the top device path goes into the
 *  buffer. Answers 0, or -1. */
int ORVASpaceUnusedRAIDDeploy(const SpaceUnusedRAIDDeployIn* pInput, char* szOut, int cbOut);
/** Turns a top-level volume or LUN space back into an unused one: layers removed, type 16, "@unused". The caller
 *  unmounts first. Answers 0, or -1. */
int ORVASpaceUnusedRAIDUnDeploy(const SpaceUnusedRAIDDeployIn* pInput, char* szOut, int cbOut);
/** Removes the volume-group device trees and the empty device-mapper nodes that no space owns. */
void ORVASpaceUnusedBlockDeviceClean(void);

ORVA_END_DECLS

#endif
