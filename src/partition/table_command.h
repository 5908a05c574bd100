// The command lines that write partition tables and member superblocks, run through the command runner.
#pragma once

#include <string>
#include <vector>

#include "partition/layout_parse.h"

namespace orva::partition {

constexpr const char* kMdadm = "/sbin/mdadm";

// A program and its arguments, as the runner takes them and the log lines show them.
struct ToolLine {
  const char* program;
  std::vector<std::string> args;

  // "<program> <arg> ...", as in the "Failed to [%s]" lines.
  std::string Text() const;
  // The program's exit code, or -1 when it could not start or was killed.
  int Run() const;
};

}  // namespace orva::partition
