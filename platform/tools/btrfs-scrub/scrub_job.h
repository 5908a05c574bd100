// The appliance's foreground scrub on stock btrfs: the stock scrub run to its end, with the progress file that the
// appliance's tool keeps, "/tmp/.btrfs_scrub.progress.<fsid>" (key=value lines):
//   total_scrubbed_bytes   the bytes scrubbed so far, the kernel's count over every device, while the scrub runs
//   status                 "finished" after a scrub that ran to its end (exit 0, or 3 with uncorrectable errors),
//                          "aborted" once a cancel has stopped it; left as the caller seeded it ("running") otherwise
//   resume_from_bytes      this helper's own: what a stopped scrub had scrubbed, which a resume counts on from
// Exit codes are the appliance's: 0 finished, 3 finished with uncorrectable errors, 125 really cancelled, and the
// stock code of a refusal or failure (1). Stock btrfs exits 1 after a cancel and after a refusal alike; the cancel,
// which passes through here too, marks the file "aborted" before it asks, under a lock that the ending scrub takes
// before it decides, so that the two are told apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "process/adapters.h"

namespace orva::platform::scrub {

enum class Verb { kStart, kResume };

// Exit codes, the appliance's and stock btrfs's.
constexpr int kFinished = 0;
constexpr int kFailed = 1;
constexpr int kNothingToResume = 2;  // stock only
constexpr int kUncorrectable = 3;
constexpr int kCancelled = 125;

constexpr std::string_view kStatusRunning = "running";
constexpr std::string_view kStatusAborted = "aborted";
constexpr std::string_view kStatusFinished = "finished";

// The stock program that does the scrub.
constexpr const char* kStockBtrfs = "/bin/btrfs";

std::string ProgressFile(std::string_view fsid);

// What an ended stock scrub means: the helper's exit code, the status to record (nothing: leave it), or a new start
// in its place.
struct Ending {
  int exitCode;
  std::optional<std::string_view> status;
  bool startAnew = false;
};
// From the stock exit code (-1: it did not run or was killed) and the status recorded when it ended.
Ending EndOf(Verb verb, int stockCode, std::string_view recorded);

// Runs the stock scrub with its options (those between the verb and the path) on the btrfs of that fsid mounted at
// the path, keeping the progress file; answers the exit code.
int Scrub(Verb verb, const Argv& options, const std::string& path, const std::string& fsid);
// Runs the stock cancel; answers its exit code.
int Cancel(const std::string& path, const std::string& fsid);

}  // namespace orva::platform::scrub
