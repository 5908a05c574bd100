#include <cstddef>
#include <string>

#include <orva/storage/support.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr std::size_t kReadChunk = 4096;

// The first characters of the output with its line ends made blanks; the rest is read and dropped, so that the
// program never blocks on a full pipe.
std::string KeptOutput(FILE* stream) {
  std::string kept;
  char chunk[kReadChunk];
  for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, stream)) > 0;) {
    const std::size_t room = ORVA_COMMAND_LOG_TEXT_MAX - kept.size();
    kept.append(chunk, got < room ? got : room);
  }
  for (char& c : kept) {
    if (c == '\n') c = ' ';
  }
  return kept;
}

}  // namespace

int ORVAStgCoreSpaceErrorLog(FILE* stream, const char* szCommand) try {
  if (!stream) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);

  const std::string output = KeptOutput(stream);
  std::string text = orva::Format("command=\"%s\" Error=\"%s\"", szCommand ? szCommand : "", output.c_str());
  if (text.size() > ORVA_COMMAND_LOG_TEXT_MAX) text.resize(ORVA_COMMAND_LOG_TEXT_MAX);
  LOG(LOG_INFO, "SpaceCommand:%s", text.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)
