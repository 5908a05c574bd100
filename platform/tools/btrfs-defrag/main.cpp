// The appliance's defragmentation of a folder ("btrfs filesystem defragment -r -E [-b <folder>]... <path>"), which
// stock btrfs refuses: "btrfs-defrag -r -E [-b <folder>]... <path>" defragments every regular file below the path,
// one at a time (BTRFS_IOC_DEFRAG_RANGE), without following links or entering another mount or subvolume, and leaves
// each black-listed folder out. It counts the files into "/tmp/.btrfs_defrag.progress.<fsid>" as it goes, the fsid
// being that of the btrfs holding the path, and marks the file "finished" at the end. Exit 0 when every file was done;
// 28 when the file system ran out of room, after which it stops (the file says "finished" then too); 1 with a message
// when a file or folder could not be done, or the path cannot be (the file then says "aborted"). SIGTERM or SIGINT
// stops it after the file under way; it then writes nothing more and ends by that signal.
#include <linux/btrfs.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <orva/platform/fs.h>

#include "pass.h"
#include "progress.h"

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
constexpr int kNoSpace = 28;
constexpr const char* kProgressBase = "/tmp/.btrfs_defrag.progress";
// A UUID in text and its terminating zero, with room to spare.
constexpr std::size_t kUuidRoom = 64;
// Extents already this long are left as they are, as stock btrfs leaves them.
constexpr uint32_t kTargetExtentBytes = 32u << 20;

int Defragment(int fd) {
  btrfs_ioctl_defrag_range_args range{};
  range.len = std::numeric_limits<uint64_t>::max();
  range.extent_thresh = kTargetExtentBytes;
  return ::ioctl(fd, BTRFS_IOC_DEFRAG_RANGE, &range) == 0 ? 0 : errno;
}

void Report(const std::string& line) { std::fprintf(stderr, "btrfs-defrag: %s\n", line.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  namespace defrag = orva::defrag;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto request = defrag::ParseArguments(arguments);
  if (!request) {
    Report("usage: btrfs-defrag -r -E [-b <folder>]... <path>");
    return kFailed;
  }
  std::array<char, kUuidRoom> uuid{};
  if (ORVAFSGetBTRFSUuid(request->path.c_str(), uuid.data(), uuid.size()) != 0) {
    Report(request->path + ": not in a mounted btrfs");
    return kFailed;
  }

  defrag::CatchStop();
  defrag::ProgressFile progress(std::string(kProgressBase) + "." + uuid.data());
  progress.Running();
  const defrag::Outcome outcome = defrag::Run(*request, {
                                                            .defragment = Defragment,
                                                            .counted = [&](uint64_t files) { progress.Counted(files); },
                                                            .stopRequested = [] { return defrag::StopSignal() != 0; },
                                                            .report = Report,
                                                        });
  if (outcome.end == defrag::End::kCannotStart) {
    progress.Aborted(outcome.files);
  } else if (outcome.end != defrag::End::kStopped) {
    progress.Finished(outcome.files);
  }
  if (defrag::StopSignal()) defrag::EndByStop();
  if (outcome.end == defrag::End::kNoSpace) return kNoSpace;
  return outcome.failures == 0 && progress.Written() ? kSucceeded : kFailed;
}
