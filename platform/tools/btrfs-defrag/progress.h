// The progress file that the appliance's tool keeps while it defragments, "/tmp/.btrfs_defrag.progress.<fsid>":
// key=value lines total_defragged_files (decimal) and status ("running", "aborted", "finished"). Whoever stops the
// pass with SIGTERM (or SIGINT) removes the file, so nothing is written once one has come.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orva::defrag {

// From now on SIGTERM and SIGINT only ask the pass to stop.
void CatchStop();
// The signal that asked the pass to stop, or 0.
int StopSignal();
// Ends the process by the signal that asked it to stop, as that signal would have ended it.
[[noreturn]] void EndByStop();

class ProgressFile {
 public:
  // The files counted in the file already (a pass of an earlier folder of the same job) are counted on from.
  explicit ProgressFile(std::string path);

  void Running();
  // Written at most once a second.
  void Counted(uint64_t files);
  void Finished(uint64_t files);
  void Aborted(uint64_t files);

  // False once a write has failed.
  bool Written() const { return written_; }

 private:
  void Write(uint64_t files, const char* status);

  std::string path_;
  uint64_t before_ = 0;
  std::chrono::steady_clock::time_point last_{};
  bool written_ = true;
};

}  // namespace orva::defrag
