#include <cstdarg>
#include <string>
#include <vector>

#include <orva/storage/support.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "util/program.h"

int ORVAStgCoreSpaceExecl(const char* szPath, ...) try {
  if (!szPath) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);

  std::vector<std::string> argv{szPath};
  va_list args;
  va_start(args, szPath);
  while (const char* arg = va_arg(args, const char*)) argv.emplace_back(arg);
  va_end(args);

  // When the program cannot start, the slot keeps why.
  return orva::RunCommand(argv);
}
CATCH_NO_MEMORY(-1)
