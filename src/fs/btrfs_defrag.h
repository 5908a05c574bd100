// The pieces of a volume's defragmentation: the worker's pass over the shares and its end, the file counter's run and
// tally, how a forked child ends, and the ending of either process through its pid file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orva::btrfs {

// The worker waits this long before its first defragmentation, while the starter forks the counter.
constexpr std::chrono::seconds kDefragStartDelay{10};

// How the pass over the shares ended: every share was tried, or the volume ran out of space and the rest was left.
enum class DefragOutcome { kAllTried, kNoSpace };

// Defragments "<volume>/<share>" of each share in order, the black-listed folders left out.
DefragOutcome DefragShares(const std::string& volumePath, const std::vector<std::string>& shares);

// The worker's end: the notification and event once the tool says finished (or there was no share to do), then the
// counter ended, and the pid and progress files of the volume removed.
void DefragEnd(const std::string& volumePath, const std::string& uuid, DefragOutcome outcome, bool noShares);

// Forks the worker in a process group of its own, so that a cancel ends the tool it runs as well; its pid file is
// written before it begins. Answers 0 in the caller, -1 when it cannot fork.
int FSDefragChildRun(const std::string& volumePath, const std::vector<std::string>& shares, const std::string& uuid);

// Sends SIGTERM to the process that a pid file names (to its whole group when told so, which a process that leads no
// group reads as the process alone), then removes the file whatever it held.
void FSDefragProcessKill(const std::string& pidFile, bool group);

// The counter's whole run: total_files written as 0, then the regular files of each share's folder counted (links
// not followed, mount points not crossed), the count written each time their sizes reach another 100 MiB; at its
// end its pid file removed when it names this process.
void CountFiles(const std::string& volumePath, const std::vector<std::string>& shares, const std::string& uuid);

// Runs the body of a forked child and ends the process, never returning into the starter's code. When the body runs
// out of memory the ending runs in its place, so that a child that cannot finish still removes what names it.
[[noreturn]] void EndChild(const std::function<void()>& body, const std::function<void()>& ending);

// The counter's tally: every regular file counts; the count is due to be written each time the sizes added since it
// was last written reach 100 MiB.
struct FileTally {
  uint64_t files = 0;
  uint64_t bytesSinceWritten = 0;
};
// Adds a regular file of that size; true when the count is due to be written.
bool CountFile(FileTally& tally, uint64_t bytes);

}  // namespace orva::btrfs
