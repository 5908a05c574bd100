// Whole files: reading one, and replacing one atomically so that no reader ever sees it half-written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// The whole content of a file, or nothing when it cannot be opened or read (errno tells why).
std::optional<std::string> ReadFile(const std::string& path);

// What is left of an open stream, read to its end; nothing when a read fails (errno tells why).
std::optional<std::string> ReadStream(FILE* stream);

// The whole content of a file that this process's effective user owns, for state files in directories where any
// user may create files (such as one that is sticky and open to all): what another user planted there is never
// trusted. The final name is not followed, and opening does not wait on a FIFO. Answers nothing with errno:
//   ENOENT  nothing is there;
//   EPERM   a symbolic link, a FIFO, a socket or a device, or a regular file of another user: nothing to read, and
//           a rename onto the path replaces it (in a sticky directory too, for root);
//   EISDIR  a directory, which no rename of a file can replace;
//   another open or read error, as the system gave it.
// The EPERM and EISDIR cases are logged at LOG_WARNING; the others are left to the caller.
std::optional<std::string> ReadOwnFile(const std::string& path);

// Writes the content into a fresh temporary sibling (never through a link or an old file), flushes it, renames it
// onto the path and flushes the directory. A file or link found at the temporary name is removed first, and so is an
// empty directory; anything else there fails. When writing or renaming fails, the path is unchanged, the sibling is
// gone and errno tells why. Once the rename is done, true is answered: the new content is what readers see. A failed
// flush of the directory is then only logged at LOG_WARNING, since the rename itself may not survive a power cut.
// The temporary name is the path with ".tmp" unless one is given.
bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode = 0644,
                 const std::string& temporary = {});

// The step at which a replacement failed, for callers whose logs name it.
enum class ReplaceStep {
  kDone,    // the new content is in place
  kOpen,    // the temporary sibling could not be made
  kWrite,   // writing, flushing or closing it failed
  kRename,  // it could not be renamed onto the path
};
// As ReplaceFile, answering the step that failed, or kDone.
ReplaceStep ReplaceFileAt(const std::string& path, std::string_view content, mode_t mode = 0644,
                          const std::string& temporary = {});

// The whole span at an offset of an open file or device, read or written through interruptions and short transfers:
// the bytes moved. Fewer than asked stop at a failure, errno telling why, or at the end of the file, errno 0.
std::size_t ReadAt(int fd, void* bytes, std::size_t size, uint64_t offset);
std::size_t WriteAt(int fd, const void* bytes, std::size_t size, uint64_t offset);

// Makes a directory with exactly that mode, whatever the umask. One that exists already must be a directory, not a
// link to one; its mode is put right when told so. False, with errno telling why, when no such directory is there.
bool MakeDirectory(const std::string& path, mode_t mode, bool fixMode = false);

// The directory part of a path: "." for a bare name, "/" for a name at the root.
std::string DirectoryOf(std::string_view path);

// A device's path: "/dev/" put before a bare name.
std::string DevPath(std::string_view name);

// "<directory>/<name>".
std::string PathIn(std::string_view directory, std::string_view name);

// The names in a directory, without "." and "..", sorted; none when it cannot be opened.
std::vector<std::string> EntriesOf(const std::string& directory);

// Whether a path exists (without following a final link when told so).
bool Exists(const std::string& path, bool followLink = true);

// The size in bytes of a block device, or of a regular file (an image standing in for one); nothing when it cannot
// be opened or measured, errno telling why (ENOTBLK for anything else).
std::optional<uint64_t> DeviceBytes(const std::string& path);

}  // namespace orva
