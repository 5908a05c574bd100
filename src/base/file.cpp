#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/owned.h"

namespace orva {

std::optional<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string content;
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
    if (got == 0) return content;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(chunk, static_cast<std::size_t>(got));
  }
}

namespace {

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t put = ::write(fd, content.data(), content.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool SyncDirectory(const std::string& directory) {
  Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::fsync(fd.Get()) == 0 && fd.Close();
}

}  // namespace

bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode, const std::string& temporary) {
  const std::string sibling = temporary.empty() ? path + ".tmp" : temporary;
  // A planted link or a stale file at the temporary name is removed, never written through.
  if (::unlink(sibling.c_str()) != 0 && errno != ENOENT) return false;
  Fd fd(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return false;
  const bool written = WriteAll(fd.Get(), content) && ::fchmod(fd.Get(), mode) == 0 && ::fsync(fd.Get()) == 0;
  if (!fd.Close() || !written || ::rename(sibling.c_str(), path.c_str()) != 0) {
    const int cause = errno;
    ::unlink(sibling.c_str());
    errno = cause;
    return false;
  }
  return SyncDirectory(DirectoryOf(path));
}

std::string DirectoryOf(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool Exists(const std::string& path, bool followLink) {
  struct stat status;
  return (followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) == 0;
}

}  // namespace orva
