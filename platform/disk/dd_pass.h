// Where a full-device pass keeps what others learn of it, one pair of files per device in /run/orvadd:
//   "<name>.pid"       the pass's pid; the pass holds a write lock on it for as long as it runs, so a file that is
//                      not locked is left from a pass that has ended;
//   "<name>.progress"  "<done> <total>\n", in 512-byte sectors, replaced whole every few seconds.
// <name> is the device's path with its links resolved, without "/dev/" and with "!" for "/" ("md2"; "dm-3" for
// "/dev/mapper/vg1-lv1", a link to it). Both files are root's alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva::platform::ddpass {

inline constexpr const char* kFolder = "/run/orvadd";
inline constexpr uint64_t kSectorBytes = 512;

struct Files {
  std::string pid;
  std::string progress;
};

// The files of the pass over a device, however the device is named.
Files FilesOf(std::string_view device);

struct Progress {
  uint64_t done = 0;
  uint64_t total = 0;
};

std::string FormatProgress(const Progress& progress);
// Nothing for a text that is not a progress line.
std::optional<Progress> ParseProgress(std::string_view text);

// The pid of the pass that holds the lock on an open pid file, or nothing when none does (errno 0) or the lock cannot
// be tested (errno tells why).
std::optional<pid_t> HolderOf(int pidFile);

}  // namespace orva::platform::ddpass
