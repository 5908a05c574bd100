// The entries of the tool's subvolume listing ("subvolume list -a ..."), taken from its output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orva::btrfs {

// The entries of the listing's lines, in order: with BTRFS_LIST_SUBVOL_DELETED in the mask a line that names a UUID
// gives the UUID; any other line must name a path below "@orva", which becomes that path below the volume root.
// With a filter text (NULL for none) only the entries that contain it are kept.
std::vector<std::string> SubvolListEntries(std::string_view output, std::string_view volumeRoot, int mask,
                                           const char* filter);

}  // namespace orva::btrfs
