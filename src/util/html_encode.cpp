#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include <orva/storage/support.h>

#include "base/log.h"

namespace {

std::string_view Encoded(const char& c, bool blankAsNbsp) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case ' ':
      return blankAsNbsp ? "&nbsp;" : " ";
    default:
      return std::string_view(&c, 1);
  }
}

}  // namespace

int ORVASpaceHtmlEncode(const char* szInput, char* szOutput, int cchMax, int blAsNbsp) {
  if (!szInput || !szOutput || cchMax < 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");

  char* end = szOutput + strlen(szOutput);
  std::size_t produced = 0;
  for (const char* c = szInput; *c; ++c) {
    const std::string_view piece = Encoded(*c, blAsNbsp);
    if (produced + piece.size() > static_cast<std::size_t>(cchMax)) return FAIL("Exceed the size of the output array");
    end = std::copy(piece.begin(), piece.end(), end);
    *end = '\0';
    produced += piece.size();
  }
  return 0;
}
