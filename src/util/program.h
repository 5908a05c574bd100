// Running a program through the platform's pipe: reading what it prints, or sending its output and errors to the
// command log.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orva {

// What a program printed on its standard output, and its wait status.
struct ProgramOutput {
  std::string text;
  int status = -1;
  bool Succeeded() const;
};

// Runs a program (path first) through the platform's pipe, mode "r", and reads its output to the end. Nothing when
// it cannot be started.
std::optional<ProgramOutput> ReadProgram(const std::vector<std::string>& argv);

// Runs a program (NULL-ended arguments, path first) with its output and errors going to the command log under the
// line: its exit code, or -1 when it cannot be started or did not exit.
int RunProgramLogged(char* const argv[], const char* line);

// Runs a program (path first) as ORVAStgCoreSpaceExecl does: through the command log, answering its exit code, or
// -1 when it cannot be started or did not exit.
int RunCommand(const std::vector<std::string>& argv);

}  // namespace orva
