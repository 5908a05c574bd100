// The full-device pass: "orvadd -r <device>" reads the whole device through, "orvadd -w <device>" writes zeroes over
// all of it, unless something holds it. Large aligned transfers, past the page cache where the device allows; every
// write is checked and the zeroes are flushed to the device before success. While it runs it keeps its progress and its
// locked pid file in /run/orvadd, and SIGTERM stops it after the transfer under way. Exit 0 on success; 1 with a
// message on standard error, also when stopped.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/guard.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "disk/dd_pass.h"

namespace {

using namespace orva::platform;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kArguments = 3;
// Transfers of 4 MiB, aligned for direct I/O on any logical block size.
constexpr size_t kChunkBytes = size_t{4} << 20;
constexpr size_t kAlignment = 4096;
constexpr auto kReportEvery = std::chrono::seconds(2);
constexpr mode_t kFolderMode = 0755;
// Only root reads them: anyone who could open the pid file could hold a lock on it and so refuse every later pass.
constexpr mode_t kFileMode = 0600;
// A claim lost to the end of another pass over the device (see Claim) is tried again, this many times in all.
constexpr int kClaimAttempts = 8;

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

int Fail(const std::string& message) {
  fprintf(stderr, "orvadd: %s\n", message.c_str());
  return kExitFailure;
}

std::string Why() { return strerror(errno); }

struct FreeBuffer {
  void operator()(std::byte* buffer) const { free(buffer); }
};
using Buffer = std::unique_ptr<std::byte, FreeBuffer>;

// The device's size in bytes: a block device's, or a regular file's.
std::optional<uint64_t> SizeOf(int fd) {
  struct stat status{};
  if (fstat(fd, &status) != 0) return std::nullopt;
  if (S_ISREG(status.st_mode)) return static_cast<uint64_t>(status.st_size);
  uint64_t bytes = 0;
  if (S_ISBLK(status.st_mode) && ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
  errno = S_ISBLK(status.st_mode) ? errno : ENOTBLK;
  return std::nullopt;
}

// Whether a file's type is one a pass goes over: opening anything else may block (a FIFO) or act (a device node).
bool IsDevice(const struct stat& status) { return S_ISBLK(status.st_mode) || S_ISREG(status.st_mode); }

// Opens past the page cache when the device allows it, else through it. Zeroes are written only to a block device
// that nothing holds (no mounted file system, array or mapping: O_EXCL); a regular file is never held. The type is
// known before the open, and confirmed after it, in case the path was replaced between.
orva::Fd OpenDevice(const char* device, bool write, bool& direct) {
  struct stat status{};
  if (stat(device, &status) != 0) return orva::Fd();
  if (!IsDevice(status)) {
    errno = ENOTBLK;
    return orva::Fd();
  }
  const int flags = (write ? O_WRONLY | O_EXCL : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  orva::Fd fd(open(device, flags | O_DIRECT));
  direct = static_cast<bool>(fd);
  if (!fd && errno == EINVAL) fd = orva::Fd(open(device, flags));
  if (fd && (fstat(fd.Get(), &status) != 0 || !IsDevice(status))) {
    errno = ENOTBLK;
    return orva::Fd();
  }
  return fd;
}

bool DropDirect(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

// Whether an open file is still the one at its path.
bool StillAt(int fd, const std::string& path) {
  struct stat open{};
  struct stat named{};
  return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The pass's claim on the device: its pid, in the file it holds locked until it ends. A pass that ends unlinks its
// pid file while it holds the lock: the file opened before that and locked after it is no longer the one others look
// at, and is opened again.
std::optional<orva::Fd> Claim(const ddpass::Files& files) {
  if (!orva::MakeDirectory(ddpass::kFolder, kFolderMode)) return std::nullopt;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    orva::Fd fd(open(files.pid.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode));
    if (!fd) return std::nullopt;
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd.Get(), F_SETLK, &lock) != 0) return std::nullopt;
    if (!StillAt(fd.Get(), files.pid)) continue;
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd.Get(), 0) != 0 || orva::WriteAt(fd.Get(), pid.data(), pid.size(), 0) != pid.size()) {
      return std::nullopt;
    }
    return fd;
  }
  errno = EAGAIN;
  return std::nullopt;
}

void Report(const ddpass::Files& files, uint64_t doneBytes, uint64_t totalBytes) {
  const ddpass::Progress progress{doneBytes / ddpass::kSectorBytes, totalBytes / ddpass::kSectorBytes};
  // Only others' view of the pass depends on it: a failure is told, and the pass goes on.
  if (!orva::ReplaceFile(files.progress, ddpass::FormatProgress(progress), kFileMode)) {
    fprintf(stderr, "orvadd: cannot write %s: %s\n", files.progress.c_str(), Why().c_str());
  }
}

int Pass(const char* device, bool write) {
  bool direct = false;
  orva::Fd fd = OpenDevice(device, write, direct);
  if (!fd) return Fail(std::string("cannot open ") + device + ": " + Why());
  const auto size = SizeOf(fd.Get());
  if (!size) return Fail(std::string("cannot learn the size of ") + device + ": " + Why());

  const auto files = ddpass::FilesOf(device);
  const auto claim = Claim(files);
  if (!claim) return Fail(std::string("cannot claim ") + device + " (a pass may run over it): " + Why());
  const orva::Guard cleanUp([&] {
    unlink(files.progress.c_str());
    unlink(files.pid.c_str());
  });

  const Buffer buffer(static_cast<std::byte*>(aligned_alloc(kAlignment, kChunkBytes)));
  if (!buffer) return Fail("out of memory");
  memset(buffer.get(), 0, kChunkBytes);

  Report(files, 0, *size);
  auto reported = std::chrono::steady_clock::now();
  for (uint64_t offset = 0; offset < *size;) {
    if (stopRequested) return Fail(std::string("stopped at byte ") + std::to_string(offset) + " of " + device);
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, *size - offset));
    // The end of a device whose size is no multiple of the alignment is moved through the page cache.
    if (direct && length % kAlignment != 0) direct = !DropDirect(fd.Get());
    const size_t moved = write ? orva::WriteAt(fd.Get(), buffer.get(), length, offset)
                               : orva::ReadAt(fd.Get(), buffer.get(), length, offset);
    if (moved != length) {
      if (direct && errno == EINVAL && DropDirect(fd.Get())) {
        direct = false;
        continue;
      }
      const std::string why = errno ? Why() : "the device ended early";
      return Fail(std::string(write ? "cannot write " : "cannot read ") + device + " at byte " +
                  std::to_string(offset + moved) + ": " + why);
    }
    offset += length;
    if (std::chrono::steady_clock::now() - reported >= kReportEvery) {
      Report(files, offset, *size);
      reported = std::chrono::steady_clock::now();
    }
  }
  if (write && orva::RetryOnInterrupt([&] { return fsync(fd.Get()); }) != 0) {
    return Fail(std::string("cannot flush ") + device + ": " + Why());
  }
  if (!fd.Close()) return Fail(std::string("cannot close ") + device + ": " + Why());
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == kArguments ? argv[1] : "";
  if (mode != "-r" && mode != "-w") {
    fprintf(stderr, "usage: orvadd -r|-w <device>\n");
    return kExitFailure;
  }
  struct sigaction stop{};
  stop.sa_handler = RequestStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  return Pass(argv[2], mode == "-w");
}
