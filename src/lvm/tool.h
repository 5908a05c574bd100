// Running the LVM tools: reading a query's output, and running a command through the command runner.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "util/program.h"

namespace orva::lvm {

// What a query printed on its standard output, and its wait status.
using ToolOutput = ProgramOutput;

// Runs a program (path first) through the platform's pipe, mode "r". Nothing when it cannot be started.
std::optional<ToolOutput> Query(const std::vector<std::string>& argv);

// Runs a program (path first) through the command runner: its exit code, or -1.
int Run(const std::vector<std::string>& argv);

// Runs a program (path first) with its output and errors going to the command log, for argument lists of any
// length: its exit code, or -1.
int RunLogged(const std::vector<std::string>& argv);

// The command line as logs show it: the elements joined by blanks.
std::string CommandText(const std::vector<std::string>& argv);

}  // namespace orva::lvm
