#include "progress.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include <orva/platform/files.h>

#include "base/text.h"

namespace orva::defrag {
namespace {

constexpr const char* kCountKey = "total_defragged_files";
constexpr const char* kStatusKey = "status";
constexpr const char* kRunning = "running";
constexpr const char* kAborted = "aborted";
constexpr const char* kFinished = "finished";
constexpr auto kCountInterval = std::chrono::seconds(1);
// A decimal 64-bit count and its terminating zero.
constexpr std::size_t kCountRoom = 24;
constexpr std::array kStopSignals{SIGTERM, SIGINT};
// An exit status as the shell reports a process ended by a signal, should raising it fail.
constexpr int kSignalExitBase = 128;

volatile sig_atomic_t stopSignal = 0;

void OnStop(int signal) { stopSignal = signal; }

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

// Holds the stop signals back for the length of a write, so that no write is cut in half and no temporary file is
// left behind.
class HeldStop {
 public:
  HeldStop() {
    const sigset_t set = StopSet();
    ::sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~HeldStop() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldStop(const HeldStop&) = delete;
  HeldStop& operator=(const HeldStop&) = delete;

  static bool Pending() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (const int signal : kStopSignals) {
      if (sigismember(&pending, signal) == 1) return true;
    }
    return false;
  }

 private:
  sigset_t before_;
};

}  // namespace

void CatchStop() {
  struct sigaction stop{};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  // No SA_RESTART: a defragmentation under way in the kernel gives up at the signal.
  for (const int signal : kStopSignals) ::sigaction(signal, &stop, nullptr);
}

int StopSignal() { return stopSignal; }

void EndByStop() {
  const int signal = stopSignal ? static_cast<int>(stopSignal) : SIGTERM;
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(kSignalExitBase + signal);
}

ProgressFile::ProgressFile(std::string path) : path_(std::move(path)) {
  std::array<char, kCountRoom> count{};
  if (OLIBCFileGetKeyValue(path_.c_str(), kCountKey, count.data(), count.size(), 0) == 1) {
    before_ = ParseUnsigned(count.data()).value_or(0);
  }
}

void ProgressFile::Running() {
  Write(0, kRunning);
  last_ = std::chrono::steady_clock::now();
}

void ProgressFile::Counted(uint64_t files) {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < kCountInterval) return;
  last_ = now;
  Write(files, nullptr);
}

void ProgressFile::Finished(uint64_t files) { Write(files, kFinished); }

void ProgressFile::Aborted(uint64_t files) { Write(files, kAborted); }

void ProgressFile::Write(uint64_t files, const char* status) {
  const HeldStop held;
  if (stopSignal || HeldStop::Pending()) return;
  const std::string count = std::to_string(before_ + files);
  bool written = OLIBCFileSetKeyValue(path_.c_str(), kCountKey, count.c_str(), nullptr) == 1;
  if (status) written = OLIBCFileSetKeyValue(path_.c_str(), kStatusKey, status, nullptr) == 1 && written;
  if (HeldStop::Pending()) {
    // Whoever stopped the pass may have removed the file before this write put it back.
    ::unlink(path_.c_str());
    return;
  }
  if (!written) {
    written_ = false;
    std::fprintf(stderr, "btrfs-defrag: cannot write %s\n", path_.c_str());
  }
}

}  // namespace orva::defrag
