// Running a program through the platform's pipe: reading what it prints, or sending its output and errors to the
// command log.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/process.h>
#include <orva/storage/support.h>

namespace orva {

// Closes a stream of the platform's pipe, for a std::unique_ptr that owns one.
struct ClosePipe {
  void operator()(FILE* stream) const { OLIBCPclose(stream); }
};

// What a program printed on its standard output, and its wait status.
struct ProgramOutput {
  std::string text;
  int status = -1;
  bool Succeeded() const;
};

// Runs a program (path first) through the platform's pipe, mode "r", and reads its output to the end. Nothing when
// it cannot be started.
std::optional<ProgramOutput> ReadProgram(const std::vector<std::string>& argv);

// Runs a program (path first) with its output and errors going to the command log under the elements joined by
// blanks, cut to room characters (std::string::npos keeps the whole line): its exit code, or -1 when there is no
// program, or it cannot be started or did not exit.
int RunCommand(const std::vector<std::string>& argv, std::size_t room = ORVA_COMMAND_LINE_LOG_MAX);
// The same for a program and its arguments apart.
int RunCommand(const char* program, const std::vector<std::string>& args, std::size_t room = ORVA_COMMAND_LINE_LOG_MAX);

}  // namespace orva
