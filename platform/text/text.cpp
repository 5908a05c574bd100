/*
 * Offers C callers string splitting, trimming, replacing, line reading and list sorting. The
 * splitter and the sorter work on the store behind an OLIBCSzList, while the others write to
 * memory the caller provides. Arguments are checked before any work, and functions that allocate
 * end in CATCH_NO_MEMORY, so that running out of memory becomes a return value for the C caller.
 */
#include "base/text.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <orva/platform/text.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "containers/store.h"

int OLIBCStrTok(const char* text, const char* separators, OLIBCSzList** list) try {
  if (!text || !separators || !list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto* store = orva::platform::ListToFill(list);
  const std::string_view whole(text);
  int appended = 0;
  for (std::size_t start = 0; start < whole.size();) {
    // Clamped to the size because npos + 1 would wrap to 0 and start the loop again.
    const auto end = std::min(whole.find_first_of(separators, start), whole.size());
    // Neighbouring separators yield no empty entries: ",a,,b" split at "," appends "a" and "b" and
    // returns 2.
    if (end > start) {
      store->Append(whole.substr(start, end - start));
      ++appended;
    }
    start = end + 1;
  }
  return appended;
}
CATCH_NO_MEMORY(-1)

int OLIBCStrTrimSpace(char* text) {
  if (!text) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto trimmed = orva::TrimLine(text);
  // An all-blank text trims to an empty view without data, which memmove must not be given.
  if (!trimmed.empty()) memmove(text, trimmed.data(), trimmed.size());
  // The trimmed text is no longer than the original, so the terminator falls within the caller's
  // string.
  text[trimmed.size()] = '\0';
  return static_cast<int>(trimmed.size());
}

int OLIBCStrReplace(const char* text, const char* from, const char* to, char* buffer, size_t size) try {
  // An empty from is refused because it would match at every start without moving forward, and the
  // loop would not end.
  if (!text || !from || !*from || !to || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string_view whole(text), piece(from);
  std::string replaced;
  std::size_t start = 0;
  for (auto found = whole.find(piece); found != std::string_view::npos; found = whole.find(piece, start)) {
    replaced.append(whole.substr(start, found - start)).append(to);
    // Goes on behind the match in the source text, so the inserted text is not searched again: "a"
    // to "aa" turns "aa" into "aaaa".
    start = found + piece.size();
  }
  replaced.append(whole.substr(start));
  if (!orva::CopyText(buffer, size, replaced)) return FAIL_SILENT(OLIBC_ERR_NO_SPACE_LEFT);
  return static_cast<int>(replaced.size());
}
CATCH_NO_MEMORY(-1)

char* OLIBCFgets(char* buffer, int size, FILE* stream) {
  if (!buffer || size < 1 || !stream) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return fgets(buffer, size, stream);
}

int OLIBCSzListSort(OLIBCSzList* list) {
  if (!list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto& store = orva::platform::StoreOf(*list);
  // Sorts by byte value, so "B" comes before "a". The owning pointers change places, not the
  // texts, and Publish has to follow once the order is final.
  std::sort(store.entries.begin(), store.entries.end(),
            [](const auto& left, const auto& right) { return strcmp(left.get(), right.get()) < 0; });
  store.Publish();
  return 0;
}
