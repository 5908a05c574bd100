// The appliance's recursive defragmentation of a folder: every regular file below it, file by file, without following
// links, without entering another mount or subvolume, and leaving the black-listed folders out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orva::defrag {

// What one pass is asked to do: "-r -E [-b <folder>]... <path>", the options as the appliance's tool takes them.
struct Request {
  std::string path;
  std::vector<std::string> blackList;  // folders (or files) left out, with everything below them
};

// The request of a command line without its program name, or nothing when it is not one.
std::optional<Request> ParseArguments(const std::vector<std::string>& arguments);

// What the pass does with each file it reaches, so that the walk can be tried without btrfs.
struct Actions {
  std::function<int(int fd)> defragment;           // 0, or the errno of the failure
  std::function<void(uint64_t files)> counted;     // after each file, with the files gone over so far
  std::function<bool()> stopRequested;             // asked before each file: true ends the pass at once
  std::function<void(const std::string&)> report;  // one line about a file or folder that could not be done
};

enum class End {
  kDone,        // every file gone over (some may have failed)
  kNoSpace,     // a file could not be defragmented for lack of room; the pass stopped there
  kStopped,     // stopRequested said so
  kCannotStart  // the path cannot be opened, or is neither a folder nor a regular file
};

struct Outcome {
  End end = End::kDone;
  uint64_t files = 0;     // regular files gone over, those that failed included
  uint64_t failures = 0;  // files and folders that could not be done, for another reason than room
};

Outcome Run(const Request& request, const Actions& actions);

}  // namespace orva::defrag
