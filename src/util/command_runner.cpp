#include <cstdarg>
#include <string>
#include <vector>

#include <orva/storage/support.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "util/program.h"

namespace {

// The command line as the log shows it: the elements joined by blanks, cut to the log's room.
std::string CommandLine(const std::vector<char*>& argv) {
  std::string line;
  for (const char* element : argv) {
    if (!element) break;
    if (!line.empty()) line += ' ';
    line += element;
    if (line.size() >= ORVA_COMMAND_LINE_LOG_MAX) break;
  }
  if (line.size() > ORVA_COMMAND_LINE_LOG_MAX) line.resize(ORVA_COMMAND_LINE_LOG_MAX);
  return line;
}

}  // namespace

int ORVAStgCoreSpaceExecl(const char* szPath, ...) try {
  if (!szPath) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);

  std::vector<char*> argv{const_cast<char*>(szPath)};
  va_list args;
  va_start(args, szPath);
  while (char* arg = va_arg(args, char*)) argv.push_back(arg);
  va_end(args);
  argv.push_back(nullptr);

  // When the program cannot start, the slot keeps why.
  return orva::RunProgramLogged(argv.data(), CommandLine(argv).c_str());
}
CATCH_NO_MEMORY(-1)
