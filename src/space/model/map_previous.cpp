// Reading what the previous space map held, for the arrays whose own record cannot be made now.
#include <orva/platform/errors.h>
#include <orva/storage/space.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_meta.h>

#include "base/file.h"
#include "base/log.h"
#include "base/owned.h"
#include "space/model/map_gather.h"

namespace orva::space {

// The listing counts only when both enumerations succeed; the marker or a failure of either turns
// to the map file instead. The registry is read in both cases.
PreviousMap ReadPreviousMap() {
  PreviousMap previous;
  if (Exists(SPACE_NO_VOLUME_MARKER)) {
    LOG(LOG_WARNING, "Spaces are not listed while %s exists", SPACE_NO_VOLUME_MARKER);
  } else {
    previous.listed = true;
    if (ORVASpaceInfoEnum(SPACE_TYPES_POOL_CACHE_UNUSED, Out(previous.pools)) < 0) {
      LOG(LOG_ERR, "failed to enum pool. " ERRSLOT_FMT, ERRSLOT);
      previous.listed = false;
    }
    if (ORVASpaceInfoEnum(SPACE_TYPES_VOLUME_LUN, Out(previous.volumes)) < 0) {
      LOG(LOG_ERR, "failed to enum volume/Lun. " ERRSLOT_FMT, ERRSLOT);
      previous.listed = false;
    }
  }
  // Pools read before the volumes failed stay in the result, so the flag and not the lists tells
  // whether the listing is complete. A missing map file parses as 0 spaces and also sets mapRead.
  if (!previous.listed) previous.mapRead = ORVASpaceMapFileParse(SPACE_MAP_FILE, Out(previous.mapped)) >= 0;
  if (ORVASpaceMetaEnum(nullptr, Out(previous.registry)) < 0) LOG(LOG_ERR, "Failed to read the space meta registry");
  return previous;
}

}  // namespace orva::space
