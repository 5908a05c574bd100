/*
 * Reads, replaces and inspects files, directories and block devices through raw descriptors,
 * giving results as values and leaving the cause of most failures in errno. A replacement is
 * written in full to a temporary file, flushed, renamed over the path, and then the directory is
 * flushed, so a reader of the path finds the old content or the new but no mixture. Whole-file
 * reads share one loop up to the end of the file; positioned reads and writes share another that
 * carries on after partial transfers.
 */
#include "base/file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/log.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace orva {

namespace {

constexpr std::size_t kReadChunk = 8192;

std::optional<std::string> ReadAll(int fd) {
  std::string content;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(fd, chunk, sizeof chunk); });
    if (got == 0) return content;
    // What was read before the failure is dropped, so a caller never takes a partial content for
    // the whole.
    if (got < 0) return std::nullopt;
    content.append(chunk, static_cast<std::size_t>(got));
  }
}

// Nothing read, with errno set to why, after a warning about what was found at the path.
std::optional<std::string> Refuse(const std::string& path, int cause, const char* found) {
  LOG(LOG_WARNING, "ignoring %s: %s", path.c_str(), found);
  // Set after the log call, which may change errno itself.
  errno = cause;
  return std::nullopt;
}

// Moves the bytes from `done` on, one positioned call at a time, until all are moved or a call moves none.
template <class Transfer>
std::size_t Whole(std::size_t size, Transfer transfer) {
  // With a size of 10 and a first call that moves 4, the next call is asked for the 6 bytes from
  // position 4.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t moved = RetryOnInterrupt([&] { return transfer(done); });
    if (moved < 0) break;
    if (moved == 0) {
      // A short count with errno 0 means that no more bytes could be moved, as at the end of a
      // file; after a failed call errno keeps its cause.
      errno = 0;
      break;
    }
    done += static_cast<std::size_t>(moved);
  }
  return done;
}

// Makes a rename in the directory durable. A failure is only logged, because the new file is
// already in place by then.
void SyncDirectory(const std::string& directory) {
  Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.Get()) != 0 || !fd.Close()) {
    LOG(LOG_WARNING, "failed to flush directory %s: %m", directory.c_str());
  }
}

// A planted link or a stale file at the temporary name is removed, never written through; so is an empty directory,
// which would otherwise make every later replacement fail.
bool ClearTemporary(const std::string& sibling) {
  if (::unlink(sibling.c_str()) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR) return false;
  // rmdir removes only an empty directory; for one with entries the caller gets EISDIR rather than
  // the error of rmdir.
  if (::rmdir(sibling.c_str()) == 0) return true;
  errno = EISDIR;
  return false;
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return ReadAll(fd.Get());
}

std::optional<std::string> ReadStream(FILE* stream) {
  std::string content;
  char chunk[kReadChunk];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream);
    content.append(chunk, got);
    // fread gives a short count only at the end or on an error, and ferror below tells the two
    // apart.
    if (got < sizeof chunk) break;
  }
  if (std::ferror(stream)) return std::nullopt;
  return content;
}

std::optional<std::string> ReadOwnFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type check
  // below then refuses it.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    // O_NOFOLLOW refuses a final link with ELOOP; a socket cannot be opened at all.
    if (errno == ELOOP) return Refuse(path, EPERM, "it is a symbolic link");
    if (errno == ENXIO) return Refuse(path, EPERM, "it is not a regular file");
    return std::nullopt;
  }
  struct stat status;
  // Type and owner are taken from the open descriptor, so they belong to the very file that is
  // read even if the path is replaced meanwhile.
  if (::fstat(fd.Get(), &status) != 0) return std::nullopt;
  if (S_ISDIR(status.st_mode)) return Refuse(path, EISDIR, "it is a directory");
  if (!S_ISREG(status.st_mode)) return Refuse(path, EPERM, "it is not a regular file");
  if (status.st_uid != ::geteuid()) {
    const std::string owner = Format("it belongs to user %u, not to %u", status.st_uid, ::geteuid());
    return Refuse(path, EPERM, owner.c_str());
  }
  return ReadAll(fd.Get());
}

ReplaceStep ReplaceFileAt(const std::string& path, std::string_view content, mode_t mode,
                          const std::string& temporary) {
  // The temporary must be on the same file system as the path, as rename cannot cross to another;
  // the default, "<path>.tmp", lies in the same directory.
  const std::string sibling = temporary.empty() ? path + ".tmp" : temporary;
  if (!ClearTemporary(sibling)) return ReplaceStep::kOpen;
  // O_EXCL makes the open fail if something has appeared at the name since it was cleared.
  Fd fd(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return ReplaceStep::kOpen;
  // The mode given to open is cut by the umask, so fchmod sets it exactly. The fsync has to come
  // before the rename, or a crash could leave the new name on content that never reached the disk.
  const bool written = WriteAt(fd.Get(), content.data(), content.size(), 0) == content.size() &&
                       ::fchmod(fd.Get(), mode) == 0 && ::fsync(fd.Get()) == 0;
  // Closed whether or not the write succeeded; an error at close counts as a failed write and
  // prevents the rename.
  const bool closed = fd.Close();
  const ReplaceStep failed = !written || !closed                            ? ReplaceStep::kWrite
                             : ::rename(sibling.c_str(), path.c_str()) != 0 ? ReplaceStep::kRename
                                                                            : ReplaceStep::kDone;
  if (failed != ReplaceStep::kDone) {
    // Kept because unlink may overwrite errno, which the caller reads for the cause of the failed
    // step.
    const int cause = errno;
    ::unlink(sibling.c_str());
    errno = cause;
    return failed;
  }
  SyncDirectory(DirectoryOf(path));
  return ReplaceStep::kDone;
}

bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode, const std::string& temporary) {
  return ReplaceFileAt(path, content, mode, temporary) == ReplaceStep::kDone;
}

// Returns the bytes moved; fewer than the size means an error or the end of the file, told apart
// by errno. The position of the descriptor is neither used nor moved.
std::size_t ReadAt(int fd, void* bytes, std::size_t size, uint64_t offset) {
  auto* at = static_cast<char*>(bytes);
  return Whole(
      size, [&](std::size_t done) { return ::pread(fd, at + done, size - done, static_cast<off_t>(offset + done)); });
}

std::size_t WriteAt(int fd, const void* bytes, std::size_t size, uint64_t offset) {
  const auto* at = static_cast<const char*>(bytes);
  return Whole(
      size, [&](std::size_t done) { return ::pwrite(fd, at + done, size - done, static_cast<off_t>(offset + done)); });
}

bool MakeDirectory(const std::string& path, mode_t mode, bool fixMode) {
  constexpr mode_t kPermissionBits = 07777;
  const bool made = ::mkdir(path.c_str(), mode) == 0;
  if (!made && errno != EEXIST) return false;
  // Opened without following a link, so an existing file or link at the path makes the call fail,
  // and the mode is checked and changed on the directory that was opened.
  const Fd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  if (!directory || ::fstat(directory.Get(), &status) != 0) return false;
  // A new directory may lack bits taken by the umask: 0777 under umask 022 is made as 0755 and
  // then set to 0777. An existing one keeps its mode unless fixMode is set.
  if ((made || fixMode) && (status.st_mode & kPermissionBits) != mode) return ::fchmod(directory.Get(), mode) == 0;
  return true;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result can always be opened
// as a path.
std::string DirectoryOf(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string DevPath(std::string_view name) {
  constexpr std::string_view kDev = "/dev/";
  return name.starts_with(kDev) ? std::string(name) : std::string(kDev) + std::string(name);
}

std::string PathIn(std::string_view directory, std::string_view name) {
  std::string path(directory);
  path += '/';
  path += name;
  return path;
}

std::vector<std::string> EntriesOf(const std::string& directory) {
  std::vector<std::string> names;
  const Directory listing(::opendir(directory.c_str()));
  // A directory that cannot be opened gives the same empty list as one without entries.
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path, bool followLink) {
  struct stat status;
  // Without following, a link whose target is gone still exists.
  return (followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) == 0;
}

std::optional<uint64_t> DeviceBytes(const std::string& path) {
  const Fd fd(RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  struct stat status{};
  if (!fd || ::fstat(fd.Get(), &status) != 0) return std::nullopt;
  // A regular file, such as a disk image, answers with its length; for a block device st_size does
  // not give the capacity, so the kernel is asked below.
  if (S_ISREG(status.st_mode)) return static_cast<uint64_t>(status.st_size);
  if (!S_ISBLK(status.st_mode)) {
    errno = ENOTBLK;
    return std::nullopt;
  }
  uint64_t bytes = 0;
  if (::ioctl(fd.Get(), BLKGETSIZE64, &bytes) != 0) return std::nullopt;
  return bytes;
}

}  // namespace orva
