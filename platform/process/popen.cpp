#include <fcntl.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <orva/platform/process.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "process/spawn.h"

namespace orva::platform {

namespace {

enum class Capture { kOutput, kOutputAndErrors };

std::optional<Capture> CaptureOf(const char* mode) {
  if (!mode) return std::nullopt;
  if (std::strcmp(mode, "r") == 0) return Capture::kOutput;
  if (std::strcmp(mode, "rE") == 0 || std::strcmp(mode, "rB") == 0) return Capture::kOutputAndErrors;
  return std::nullopt;
}

// The program behind each open stream: its pid while it is still to be reaped, else 0 and its wait status.
struct Child {
  FILE* stream;
  pid_t pid;
  int status;
};
constinit std::mutex childrenLock;
constinit std::vector<Child> children;

// Hands a descriptor to read to a stream that OLIBCPclose will know.
FILE* Keep(Fd output, pid_t pid, int status) {
  Stream stream(::fdopen(output.Get(), "r"));
  if (!stream) {
    output.Close();
    if (pid) WaitStatus(pid);
    return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open a stream on the output: %m");
  }
  output.Release();
  Guard reap([&] {
    stream.reset();
    if (pid) WaitStatus(pid);
  });
  const std::scoped_lock lock(childrenLock);
  children.push_back({stream.get(), pid, status});
  reap.Dismiss();
  return stream.release();
}

// Standard output through a pipe, read while the program runs.
FILE* ThroughPipe(const Argv& argv) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to make a pipe: %m");
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);
  const pid_t pid = Spawn(argv, {.out = writeEnd.Get()});
  if (pid < 0) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to run '%s': %m", TextOf(argv).c_str());
  writeEnd.Close();
  return Keep(std::move(readEnd), pid, 0);
}

// The first bytes of a file in a fresh one of its own, to be read from the start.
Fd CopyOf(const Fd& file, off_t size) {
  Fd copy(::memfd_create("orva-output", MFD_CLOEXEC));
  if (!copy) return copy;
  off_t offset = 0;
  while (offset < size) {
    const ssize_t sent = orva::RetryOnInterrupt(
        [&] { return ::sendfile(copy.Get(), file.Get(), &offset, static_cast<size_t>(size - offset)); });
    if (sent < 0) return Fd();
    if (sent == 0) break;  // cut short meanwhile: what is left is all there is
  }
  if (::lseek(copy.Get(), 0, SEEK_SET) != 0) return Fd();
  return copy;
}

// Standard output and error in an unlinked file, handed over once the program has exited: a process that it leaves
// behind (mdadm's monitor during a reshape) may hold the output open for hours, and the reader must not wait for it.
// What such a process writes after the exit is not the program's output: the reader gets a copy of what the file
// held when the program was reaped, which no late line lengthens, and whose offset (unlike the file's, which that
// process shares and moves with every line it appends) is the reader's own.
FILE* ThroughFile(const Argv& argv) {
  Fd file(::memfd_create("orva-output", MFD_CLOEXEC));
  if (!file) return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to make a file for the output: %m");
  // Whatever such a process writes later goes to the end, never over what the reader has still to read.
  if (::fcntl(file.Get(), F_SETFL, O_APPEND) != 0) return FAIL_WITH(OLIBC_ERR_CREATE, "Failed to set O_APPEND: %m");
  const pid_t pid = Spawn(argv, {.out = file.Get(), .err = file.Get()});
  if (pid < 0) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to run '%s': %m", TextOf(argv).c_str());
  const int status = WaitStatus(pid);
  if (status < 0) return FAIL("Failed to wait for '%s': %m", TextOf(argv).c_str());
  struct stat written;
  if (::fstat(file.Get(), &written) != 0) return FAIL_WITH(OLIBC_ERR_READ, "Failed to measure the output: %m");
  Fd output = CopyOf(file, written.st_size);
  if (!output) return FAIL_WITH(OLIBC_ERR_READ, "Failed to keep the output of '%s': %m", TextOf(argv).c_str());
  return Keep(std::move(output), 0, status);
}

FILE* Open(const Argv& argv, const char* mode) {
  const auto capture = CaptureOf(mode);
  if (!capture) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad mode '%s'", mode ? mode : "(null)");
  const auto stock = Adapt(argv);
  if (!stock) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "'%s' is not supported here", TextOf(argv).c_str());
  return *capture == Capture::kOutput ? ThroughPipe(*stock) : ThroughFile(*stock);
}

}  // namespace

}  // namespace orva::platform

FILE* OLIBCPopen(const char* path, const char* mode, ...) try {
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  va_list arguments;
  va_start(arguments, mode);
  orva::Guard end([&] { va_end(arguments); });
  return orva::platform::Open(orva::platform::ArgvOf(path, arguments), mode);
}
CATCH_NO_MEMORY(nullptr)

FILE* OLIBCPopenv(const char* path, const char* mode, char* const argv[]) try {
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return orva::platform::Open(orva::platform::ArgvOf(path, argv), mode);
}
CATCH_NO_MEMORY(nullptr)

int OLIBCPclose(FILE* stream) {
  using orva::platform::children;
  orva::platform::Child child;
  {
    const std::scoped_lock lock(orva::platform::childrenLock);
    const auto found = std::ranges::find(children, stream, &orva::platform::Child::stream);
    if (!stream || found == children.end()) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Not a stream of OLIBCPopen");
    child = *found;
    children.erase(found);
  }
  ::fclose(stream);
  return child.pid ? orva::WaitStatus(child.pid) : child.status;
}
