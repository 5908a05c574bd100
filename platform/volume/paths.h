// Volume paths taken apart by their names alone, as values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orva::platform::volume {

// The volume that a path names by its first components, and where that volume lives.
struct NamedVolume {
  int kind = 0;      // a VolumePathKind
  int location = 0;  // a VolumeLocation
  std::string root;  // "/volume1", "/volumeUSB1/usbshare1"
};

// The volume of an absolute path by its name ("/volume<N>[/...]", "/volumeUSB<n>[/usbshare<m>][/...]",
// "/volumeSATA<n>[/usbshare<m>][/...]"); nothing for any other path.
std::optional<NamedVolume> VolumeNamed(std::string_view path);

// An absolute path with ".", ".." and repeated or trailing "/" removed, links not followed; empty when the path is
// not absolute.
std::string Canonical(std::string_view path);

// Whether a canonical path is the folder itself or lies below it.
bool IsInside(std::string_view path, std::string_view folder);

}  // namespace orva::platform::volume
