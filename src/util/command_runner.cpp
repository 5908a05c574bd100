#include <sys/wait.h>

#include <cstdarg>
#include <string>
#include <vector>

#include <orva/platform/process.h>
#include <orva/storage/support.h>

#include "base/log.h"
#include "base/no_memory.h"

namespace {

// Output and errors of the program come through one stream.
constexpr const char* kOutputAndErrors = "rE";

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

  const std::string line = CommandLine(argv);
  FILE* stream = OLIBCPopenv(szPath, kOutputAndErrors, argv.data());
  if (!stream) return -1;  // the slot keeps why the program could not start
  ORVAStgCoreSpaceErrorLog(stream, line.c_str());
  const int status = OLIBCPclose(stream);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
CATCH_NO_MEMORY(-1)
