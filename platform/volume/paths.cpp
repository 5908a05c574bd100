// Volume paths: "/volume<N>" on the unit's own disks, "/volumeUSB<n>" and "/volumeSATA<n>" for external disks, whose
// shares are mounted at "<volume>/usbshare<m>". Numbers are decimal, from 1, without leading zeros.
#include "volume/paths.h"

#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/volume.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace orva::platform::volume {

namespace {

// Also a prefix of both external names, yet "volumeUSB1" never passes as internal: what follows
// "volume" is then "USB1", which is no number.
constexpr std::string_view kVolume = "volume";
constexpr std::string_view kShare = "usbshare";

struct ExternalKind {
  std::string_view prefix;
  int location;
};
constexpr ExternalKind kExternalKinds[] = {
    {"volumeUSB", VOLUME_LOCATION_USB},
    {"volumeSATA", VOLUME_LOCATION_ESATA},
};

// "<prefix><number>", the number as the volume numbers are written; the share may go without one.
bool IsNumbered(std::string_view name, std::string_view prefix, bool numberOptional = false) {
  if (!StartsWith(name, prefix)) return false;
  const std::string_view number = name.substr(prefix.size());
  if (number.empty()) return numberOptional;
  // Refusing a leading zero gives each volume one spelling: "volume1" passes, "volume01" and
  // "volume0" do not.
  if (number.front() == '0') return false;
  const auto value = ParseUnsigned(number);
  // The digit check holds whatever else ParseUnsigned may accept; the parse itself refuses a
  // number out of its range.
  return value && *value > 0 && number.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// Keeps a stack of components, so "/volume1/./a//../b/" becomes "/volume1/b".
std::string Canonical(std::string_view path) {
  if (path.empty() || path.front() != '/') return {};
  std::vector<std::string> parts;
  for (auto& part : Split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to drop, so "/../volume1" is "/volume1".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string canonical;
  for (const auto& part : parts) canonical += "/" + part;
  return canonical.empty() ? "/" : canonical;
}

bool IsInside(std::string_view path, std::string_view folder) {
  // The root needs its own case, as its one character is already the slash that the test below
  // looks for after the folder.
  if (folder == "/") return StartsWith(path, "/");
  // The next character must end the component: "/volume10" starts with "/volume1" but has '0' at
  // index 8, so it is not inside.
  return StartsWith(path, folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Works on the text as given: ".." is not resolved and "//volume1" names nothing, so a caller that
// accepts such spellings passes the path through Canonical first.
std::optional<NamedVolume> VolumeNamed(std::string_view path) {
  const auto parts = Split(path, '/');
  // An absolute path splits into "" first.
  if (parts.size() < 2 || !parts[0].empty()) return std::nullopt;
  const std::string& first = parts[1];
  for (const auto& [prefix, location] : kExternalKinds) {
    if (!IsNumbered(first, prefix)) continue;
    NamedVolume named{.kind = VOLUME_PATH_EXTERNAL, .location = location, .root = "/" + first};
    // "/volumeUSB1/usbshare2/docs" has the root "/volumeUSB1/usbshare2", while "/volumeUSB1/docs"
    // has just "/volumeUSB1".
    if (parts.size() > 2 && IsNumbered(parts[2], kShare, true)) named.root += "/" + parts[2];
    return named;
  }
  if (IsNumbered(first, kVolume)) {
    return NamedVolume{.kind = VOLUME_PATH_INTERNAL, .location = VOLUME_LOCATION_INTERNAL, .root = "/" + first};
  }
  return std::nullopt;
}

}  // namespace orva::platform::volume

namespace volume = orva::platform::volume;

namespace {

int Fill(const std::optional<volume::NamedVolume>& named, VolumePathInfo* info) {
  *info = VolumePathInfo{};
  if (!named) return VOLUME_PATH_NONE;
  info->kind = named->kind;
  info->location = named->location;
  // A root that does not fit is answered as no volume, with the record emptied again so that no
  // half-filled one gets out.
  if (!orva::CopyText(info->szVolumePath, named->root)) {
    *info = VolumePathInfo{};
    return VOLUME_PATH_NONE;
  }
  return named->kind;
}

}  // namespace

int VolumePathParse(const char* path, VolumePathInfo* info) try {
  if (!path || !info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // The path is not made canonical here, and the kind itself is the return value.
  return Fill(volume::VolumeNamed(path), info);
}
CATCH_NO_MEMORY(-1)

int VolumePathParseEx(const char* path, VolumePathInfo* info) try {
  if (!path || !info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string canonical = volume::Canonical(path);
  if (canonical.empty()) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Not an absolute path: [%s]", path);
  // The kind is left in the record alone: a path that names no volume still returns 0.
  Fill(volume::VolumeNamed(canonical), info);
  return 0;
}
CATCH_NO_MEMORY(-1)
