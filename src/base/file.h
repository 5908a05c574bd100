// Whole files: reading one, and replacing one atomically so that no reader ever sees it half-written.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace orva {

// The whole content of a file, or nothing when it cannot be opened or read (errno tells why).
std::optional<std::string> ReadFile(const std::string& path);

// Writes the content into a fresh temporary sibling (never through a link or an old file), flushes it, renames it
// onto the path and flushes the directory. When writing or renaming fails, the path is unchanged, the sibling is gone
// and errno tells why; when only the final flush of the directory fails, the file is in place but false is answered,
// since its survival of a power cut is not assured. The temporary name is the path with ".tmp" unless one is given.
bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode = 0644,
                 const std::string& temporary = {});

// The directory part of a path: "." for a bare name, "/" for a name at the root.
std::string DirectoryOf(std::string_view path);

// Whether a path exists (without following a final link when told so).
bool Exists(const std::string& path, bool followLink = true);

}  // namespace orva
