#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <orva/platform/files.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "process/adapters.h"

namespace {

constexpr mode_t kTouchMode = 0644;

// The shape shared by OLIBCRead and OLIBCWrite: one call, repeated until count bytes are moved, end of file, or a
// failure other than an interruption.
template <class Transfer>
ssize_t Whole(size_t count, Transfer transfer) {
  size_t moved = 0;
  while (moved < count) {
    const ssize_t done = orva::RetryOnInterrupt([&] { return transfer(moved); });
    if (done < 0) return -1;
    if (done == 0) break;
    moved += static_cast<size_t>(done);
  }
  return static_cast<ssize_t>(moved);
}

}  // namespace

int OLIBCFileExist(const char* path) try { return path && orva::Exists(orva::platform::StockPath(path)) ? 1 : 0; }
CATCH_NO_MEMORY(0)

int OLIBCFileTouch(const char* path) {
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Fd fd(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kTouchMode));
  if (!fd && errno == EISDIR) return 0;
  if (!fd) return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to create '%s': %m", path);
  return 0;
}

ssize_t OLIBCRead(int fd, void* buffer, size_t count) {
  auto* bytes = static_cast<char*>(buffer);
  return Whole(count, [&](size_t moved) { return ::read(fd, bytes + moved, count - moved); });
}

ssize_t OLIBCWrite(int fd, const void* buffer, size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  const ssize_t moved = Whole(count, [&](size_t done) { return ::write(fd, bytes + done, count - done); });
  return moved == static_cast<ssize_t>(count) ? moved : -1;
}
