// Key files: key=value lines. The functions here see every pair of the file, also those under a section header, so
// that a section file can be read as a key file; a key's first pair is its value.
#include <algorithm>

#include <orva/platform/files.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "containers/store.h"
#include "files/access.h"

namespace files = orva::platform::files;

namespace {

// The value of a key in a loaded file, or nothing.
const std::string* ValueOf(const files::Document& document, const char* key) {
  const auto at = files::FindPair(document, key, files::Whole(document));
  return at ? &document.lines[*at].value : nullptr;
}

// Adds the first value of every key of the file, as the file's lines are read with that separator, to the hash.
// With only, the keys already in the hash alone. Answers the number of keys read, as OLIBCFileGetPair and GetKeys.
int ReadPairs(const char* file, const char* separator, OLIBCSzHash** hash, bool only) {
  if (!file || !separator || !*separator || files::HasLineBreak(separator) || !hash) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto breaks = [](const auto& entry) { return files::HasLineBreak(entry.first); };
  if (only && *hash && std::ranges::any_of((*hash)->entries, breaks)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "A key to read from '%s' holds a line break", file);
  }
  const auto loaded = files::Load(file, separator);
  if (const auto answer = files::Unloaded(loaded, file)) return *answer;
  if (only && !*hash) return 0;
  auto* pairs = orva::platform::HashToFill(hash);
  std::unordered_map<std::string_view, const std::string*> first;
  for (const auto& line : loaded.document.lines) {
    if (line.kind == files::LineKind::kPair) first.try_emplace(line.name, &line.value);
  }
  int read = 0;
  if (only) {
    for (auto& [key, value] : pairs->entries) {
      if (const auto found = first.find(key); found != first.end()) {
        value = *found->second;
        ++read;
      }
    }
    return read;
  }
  for (const auto& line : loaded.document.lines) {
    if (line.kind == files::LineKind::kPair && first[line.name] == &line.value) {
      pairs->Set(line.name, line.value);
      ++read;
    }
  }
  return read;
}

}  // namespace

int OLIBCFileGetKeyValue(const char* file, const char* key, char* buffer, size_t size, int /*flags*/) try {
  if (!file || !key || !buffer || size == 0 || files::HasLineBreak(key)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto loaded = files::Load(file);
  if (const auto answer = files::Unloaded(loaded, file)) return *answer;
  const auto* value = ValueOf(loaded.document, key);
  if (!value) return Answer(files::Outcome{.error = OLIBC_ERR_NO_KEY});
  if (!orva::CopyText(buffer, size, *value)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "The value of '%s' in '%s' does not fit %zu bytes", key, file, size);
  }
  return 1;
}
CATCH_NO_MEMORY(-1)

int OLIBCFileSetKeyValue(const char* file, const char* key, const char* value, const char* linePattern) try {
  if (!file || !key || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto pattern = files::ParsePattern(linePattern);
  if (!pattern) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad line pattern");
  auto line = files::PairLine(*pattern, key, value);
  if (!line) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Key '%s' cannot be written as given", key);
  const auto outcome = files::EditFile(file, [&](std::optional<files::Document>& document) {
    if (!document) document.emplace();
    files::SetPair(*document, files::Whole(*document), std::move(*line), document->lines.size());
    return files::Outcome{.answer = 1, .write = true};
  });
  if (outcome.answer < 0) return FAIL_WITH(outcome.error, "Failed to set '%s' in '%s'", key, file);
  return outcome.answer;
}
CATCH_NO_MEMORY(-1)

int OLIBCFileRemoveKey(const char* file, const char* key) try {
  if (!file || !key || files::HasLineBreak(key)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto outcome = files::EditFile(file, [&](std::optional<files::Document>& document) {
    if (!document || files::RemovePairs(*document, key, files::Whole(*document)) == 0) {
      return files::Outcome{.error = OLIBC_ERR_NO_KEY};
    }
    return files::Outcome{.answer = 1, .write = true};
  });
  if (outcome.answer < 0) return FAIL_WITH(outcome.error, "Failed to remove '%s' from '%s'", key, file);
  return Answer(outcome);
}
CATCH_NO_MEMORY(-1)

int OLIBCFileCheckKeyValue(const char* file, const char* key, const char* value, int /*flags*/) try {
  if (!file || !key || !value) return 0;
  const auto loaded = files::Load(file);
  const auto* found = loaded.error ? nullptr : ValueOf(loaded.document, key);
  return found && *found == value ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int OLIBCFileGetPair(const char* file, OLIBCSzHash** pairs) try { return ReadPairs(file, "=", pairs, false); }
CATCH_NO_MEMORY(-1)

int OLIBCFileGetKeys(const char* file, const char* separator, OLIBCSzHash** keys) try {
  return ReadPairs(file, separator, keys, true);
}
CATCH_NO_MEMORY(-1)
