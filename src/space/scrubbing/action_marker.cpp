/*
 * Touches a marker file named after the space's UUID, then stores the given word in it under the
 * space's path; the second step runs even when the touch failed.
 */
#include "space/scrubbing/action_marker.h"

#include <string>

#include <orva/platform/files.h>

#include "base/log.h"

namespace orva::scrubbing {

void WriteActionMarker(const SpaceInfo& space, const char* word) {
  const std::string marker = std::string("/run/space/ScrubbingAction-") + space.szUUID;
  if (OLIBCFileTouch(marker.c_str()) < 0) LOG(LOG_ERR, "Failed to touch %s", marker.c_str());
  if (OLIBCFileSetKeyValue(marker.c_str(), space.szPath, word, nullptr) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set %s to key %s of file %s", word, space.szPath, marker.c_str());
  }
}

}  // namespace orva::scrubbing
