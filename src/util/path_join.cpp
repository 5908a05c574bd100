#include <string>
#include <string_view>
#include <utility>

#include <orva/storage/support.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

// Device paths lose their leading "/dev" piece (and any first piece that begins so).
constexpr std::string_view kDevicePiece = "dev";

}  // namespace

int ORVASpaceFilePathGen(const char* szPrefix, const char* szPath, char* szBuffer, size_t cbBuffer) try {
  if (!szPrefix || !szPath || !szBuffer) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);

  std::string name = szPrefix;
  bool first = true;
  for (const std::string& piece : orva::Split(szPath, '/')) {
    if (piece.empty()) continue;
    if (std::exchange(first, false) && orva::StartsWith(piece, kDevicePiece)) continue;
    name += '.';
    name += piece;
  }
  if (first) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  return orva::CopyText(szBuffer, cbBuffer, name) ? 0 : -1;
}
CATCH_NO_MEMORY(-1)
