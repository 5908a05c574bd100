// The service action record and its file, /run/space/lock/service_action, shared with other programs:
//
//   [ALL]
//   status=<started|starting|stopped|stopping> <newline>
//   pid_list=<pids in decimal joined by ","> <newline>
//   <newline>
//
// Each value is followed by one blank; readers take the values without it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

enum ServiceStatus : int {
  kServiceStarted = 0,
  kServiceStarting = 1,
  kServiceStopped = 2,
  kServiceStopping = 3,
};

// Pids of the live processes that asked for the services to be stopped, at most this many.
constexpr std::size_t kServiceActionPidMax = 1024;
// Characters of the pid list in the file.
constexpr std::size_t kServicePidListTextMax = 511;

struct ServiceAction {
  int status = kServiceStarted;
  std::vector<pid_t> pids;
};

// The record in a file's text: the last section that has both keys counts; an unknown status word reads as started;
// only pids above 0 for which alive() holds are kept, the first kServiceActionPidMax of them. A text without such a
// section is the record of a missing file: started, no pids.
ServiceAction ParseServiceAction(std::string_view text, const std::function<bool(pid_t)>& alive);

// The status word, or nothing for a status outside the four.
std::optional<std::string_view> ServiceStatusWord(int status);

struct ServiceActionText {
  std::string text;
  std::size_t droppedPids = 0;  // listed pids that did not fit whole in the pid list
};

// The file's text; an unknown status is written empty. The pid list holds as many whole pids as fit.
ServiceActionText FormatServiceAction(const ServiceAction& action);

}  // namespace orva
