#include "files/access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/syscall.h"

namespace orva::platform::files {

namespace {

// No state file is this large; a larger one has run away.
constexpr std::size_t kLargestFile = 16 * 1024 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kPermissionBits = 07777;
// The sibling of a whole replacement: never the editors' own, whatever else writes beside the lock.
constexpr const char* kWholeSuffix = ".whole.tmp";

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

Fd OpenForReading(const std::string& path) {
  // O_NONBLOCK keeps a FIFO planted at the path from hanging the open; it changes nothing for a regular file.
  return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

// Reads a whole regular file into a document. Answers 0 or an error code as Load.
int ReadDocument(int fd, const std::string& path, std::string_view separator, Document& document) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    LOG(LOG_ERR, "'%s' is not a readable file", path.c_str());
    return OLIBC_ERR_READ;
  }
  std::string content;
  while (content.size() <= kLargestFile) {
    const auto had = content.size();
    content.resize(had + kReadChunk);
    const ssize_t got = orva::RetryOnInterrupt([&] { return ::read(fd, content.data() + had, kReadChunk); });
    if (got < 0) {
      LOG(LOG_ERR, "Failed to read '%s': %m", path.c_str());
      return OLIBC_ERR_READ;
    }
    content.resize(had + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  auto parsed = content.size() <= kLargestFile ? Parse(content, separator) : std::nullopt;
  if (!parsed) {
    LOG(LOG_ERR, "'%s' is damaged: not text, or a line or the file too long", path.c_str());
    return OLIBC_ERR_STATE_FILE;
  }
  document = std::move(*parsed);
  return 0;
}

int Flock(int fd, int operation) {
  return orva::RetryOnInterrupt([&] { return ::flock(fd, operation); });
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The writers' lock is an exclusive flock on the file itself. A writer that held it before may have renamed a new
// file over the path, so once granted it is checked to be on the file that the path names now, else taken again.
// While the file is missing, the lock is on its directory, so that two creators do not race.
struct WriterLock {
  Fd fd;  // the locked file, or the locked directory while the file is missing
  bool missing = false;
  int error = 0;  // 0x0A00 when it could not be taken
};

WriterLock LockForWriting(const std::string& path) {
  for (;;) {
    Fd file = OpenForReading(path);
    if (!file && !IsMissing(errno)) {
      LOG(LOG_ERR, "Failed to open '%s': %m", path.c_str());
      return {.error = OLIBC_ERR_READ};
    }
    if (!file) {
      Fd directory(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!directory) return {.missing = true};  // nothing can be created there, and nobody else writes it
      if (Flock(directory.Get(), LOCK_EX) != 0) {
        LOG(LOG_ERR, "Failed to lock the directory of '%s': %m", path.c_str());
        return {.error = OLIBC_ERR_READ};
      }
      if (!Exists(path, false)) return {.fd = std::move(directory), .missing = true};
      continue;  // created meanwhile
    }
    if (Flock(file.Get(), LOCK_EX) != 0) {
      LOG(LOG_ERR, "Failed to lock '%s': %m", path.c_str());
      return {.error = OLIBC_ERR_READ};
    }
    struct stat locked, named;
    if (::fstat(file.Get(), &locked) == 0 && ::stat(path.c_str(), &named) == 0 && SameFile(locked, named)) {
      return {.fd = std::move(file)};
    }
  }
}

mode_t ModeOf(const WriterLock& lock) {
  struct stat status;
  if (!lock.missing && ::fstat(lock.fd.Get(), &status) == 0) return status.st_mode & kPermissionBits;
  return kNewFileMode;
}

// Writes the file's new content under the lock taken for it, through that sibling (empty: "<path>.tmp").
Outcome Write(const std::string& path, std::string_view content, const WriterLock& lock,
              const std::string& temporary = {}) {
  if (ReplaceFile(path, content, ModeOf(lock), temporary)) return {};
  const int cause = errno;
  LOG(LOG_ERR, "Failed to write '%s': %m", path.c_str());
  errno = cause;
  return {.answer = -1, .error = lock.missing ? OLIBC_ERR_CREATE : OLIBC_ERR_WRITE};
}

}  // namespace

Loaded Load(const std::string& path, std::string_view separator) {
  Loaded loaded;
  Fd fd = OpenForReading(path);
  if (!fd) {
    if (IsMissing(errno)) return {.error = OLIBC_ERR_OPEN};
    LOG(LOG_ERR, "Failed to open '%s': %m", path.c_str());
    return {.error = OLIBC_ERR_READ};
  }
  loaded.error = ReadDocument(fd.Get(), path, separator, loaded.document);
  return loaded;
}

std::optional<int> Unloaded(const Loaded& loaded, const char* path, Missing missing) {
  if (!loaded.error) return std::nullopt;
  if (loaded.error == OLIBC_ERR_OPEN) return Answer({.answer = static_cast<int>(missing), .error = OLIBC_ERR_OPEN});
  return FAIL_WITH(loaded.error, "Failed to read '%s'", path);
}

Outcome EditFile(const std::string& path, const Edit& edit) {
  const WriterLock lock = LockForWriting(path);
  if (lock.error) return {.answer = -1, .error = lock.error};
  std::optional<Document> document;
  if (!lock.missing) {
    document.emplace();
    if (const int error = ReadDocument(lock.fd.Get(), path, "=", *document)) return {.answer = -1, .error = error};
  }
  Outcome outcome = edit(document);
  if (!outcome.write || !document) return outcome;
  const Outcome written = Write(path, Render(*document), lock);
  return written.answer < 0 ? written : outcome;
}

Outcome ReplaceWhole(const std::string& path, std::string_view content) {
  const WriterLock lock = LockForWriting(path);
  if (lock.error) return {.answer = -1, .error = lock.error};
  return Write(path, content, lock, path + kWholeSuffix);
}

int Answer(const Outcome& outcome) {
  if (outcome.error) SET_ERROR(outcome.error);
  return outcome.answer;
}

}  // namespace orva::platform::files
