// The action marker "/run/space/ScrubbingAction-<space uuid>": one key, the space's path, whose value is the word
// of what started the run; the program of the unit data-scrubbing@ reads it.
#pragma once

#include <orva/storage/space.h>

namespace orva::scrubbing {

// Writes the marker of the space with the word; a marker that cannot be written is logged and does not stop the
// start ("Failed to touch <marker>", "Scrubbing:Failed to set <word> to key <path> of file <marker>").
void WriteActionMarker(const SpaceInfo& space, const char* word);

}  // namespace orva::scrubbing
