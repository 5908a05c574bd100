// What the array operations share: running mdadm from an argument list, the marker files in /tmp, the names of
// reshape backup and progress files.
#pragma once

#include <string>

#include "raid/array_plan.h"

namespace orva::raid {

// Runs a program with the arguments through the platform's pipe, logging the command line (cut to room characters)
// and its output. Its exit code, or -1 when it could not start or was killed.
int RunTool(const char* program, const Args& args, std::size_t room = kWholeLine);

// Whether a marker file in /tmp counts (see TrustedMarker); links are not followed.
bool MarkerCounts(const std::string& path);

// "md<N>" of "/dev/md<N>".
std::string MdName(const char* mdPath);

// A fresh timestamped file name in a folder made with "/bin/mkdir -p": "<folder>/<md name>_<YYYYmmdd_HHMMSS>";
// empty when the folder cannot be made.
std::string TimestampedFile(const char* folder, const char* mdPath);

inline constexpr const char* kReshapeBackupFolder = "/etc/raid/bkp_reshape";
inline constexpr const char* kRepairProgressFolder = "/etc/raid/progress_repair";

}  // namespace orva::raid
