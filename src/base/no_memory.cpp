/*
 * Records and logs an allocation failure under the catching function's place, not its own.
 */
#include "base/no_memory.h"

#include "base/log.h"

namespace orva {

void NoMemory(const char* file, int line) noexcept {
  OLIBCErrSetEx(OLIBC_ERR_NO_MEMORY, file, line);
  syslog(LOG_ERR, "%s:%d Out of memory", file, line);
}

}  // namespace orva
