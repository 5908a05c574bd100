#include <string.h>

#include <cstddef>

#include <orva/platform/errors.h>

namespace {

// One slot per process. The library starts no thread; a forked child works on its own copy.
// Source file names are short; a longer one is kept cut.
constexpr std::size_t kFileNameSize = 64;

struct ErrorSlot {
  int code = 0;
  int line = 0;
  char file[kFileNameSize] = "";
};

ErrorSlot slot;

}  // namespace

void OLIBCErrSetEx(int code, const char* file, int line) {
  slot.code = code;
  slot.line = code ? line : 0;
  if (!code || !file) file = "";
  strncpy(slot.file, file, sizeof slot.file - 1);
  slot.file[sizeof slot.file - 1] = '\0';
}

int OLIBCErrGet(void) { return slot.code; }

const char* OLIBCErrorGetFile(void) { return slot.file; }

int OLIBCErrorGetLine(void) { return slot.line; }
