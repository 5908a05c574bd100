// A weak stand-in for the platform's stop of a full-device pass that space deletion calls, answering as a system
// where none runs, until the real one lands.
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>

#include "base/log.h"

[[gnu::weak]] int DiskDDKill(const char* device) { return device ? 0 : FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER); }
