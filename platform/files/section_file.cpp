// Section files: "[name]" headers, each followed by its key=value lines. Pairs before the first header belong to no
// section. When a name appears twice, its first section is the one read and written.
#include <algorithm>
#include <vector>

#include <orva/platform/files.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "containers/store.h"
#include "files/access.h"

namespace files = orva::platform::files;

namespace {

using Lines = std::vector<files::Line>;

// The lines that a hash's keys are written as, in its order; nothing when one of them cannot be written.
std::optional<Lines> PairLines(const OLIBCSzHash* hash, const char* linePattern) {
  const auto pattern = files::ParsePattern(linePattern);
  if (!pattern) return std::nullopt;
  Lines lines;
  if (!hash) return lines;
  for (const auto& [key, value] : hash->entries) {
    auto line = files::PairLine(*pattern, key, value);
    if (!line) return std::nullopt;
    lines.push_back(std::move(*line));
  }
  return lines;
}

void InsertAt(files::Document& document, std::size_t at, Lines lines) {
  document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(at),
                        std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

// Replaces the pairs of a section by new lines, which take the place of its first pair (or follow the header).
void ReplacePairs(files::Document& document, files::Range section, Lines lines) {
  auto& all = document.lines;
  const auto isPair = [](const files::Line& line) { return line.kind == files::LineKind::kPair; };
  const auto first = all.begin() + static_cast<std::ptrdiff_t>(section.first);
  const auto last = all.begin() + static_cast<std::ptrdiff_t>(section.last);
  const auto firstPair = std::find_if(first, last, isPair);
  // Only other lines come before the first pair, so removing the pairs leaves that point where it is.
  const auto at = static_cast<std::size_t>((firstPair == last ? first : firstPair) - all.begin());
  all.erase(std::remove_if(first, last, isPair), last);
  InsertAt(document, at, std::move(lines));
}

// Adds a section with the hash's keys; the body of OLIBCFileAddSection and its atomic name.
int AddSection(const char* file, const char* section, const OLIBCSzHash* hash, const char* linePattern) {
  if (!file || !section) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto header = files::HeaderLine(section);
  auto lines = PairLines(hash, linePattern);
  if (!header || !lines) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Section '%s' cannot be written as given", section);
  const auto outcome = files::EditFile(file, [&](std::optional<files::Document>& document) {
    if (!document) document.emplace();
    if (files::FindSection(*document, section)) return files::Outcome{.error = OLIBC_ERR_KEY_EXISTS};
    document->lines.push_back(std::move(*header));
    InsertAt(*document, document->lines.size(), std::move(*lines));
    return files::Outcome{.answer = 1, .write = true};
  });
  if (outcome.answer < 0) return FAIL_WITH(outcome.error, "Failed to add section '%s' to '%s'", section, file);
  return Answer(outcome);
}

}  // namespace

int OLIBCFileGetSection(const char* file, const char* section, OLIBCSzHash** hash) try {
  if (!file || !section || !hash || files::HasLineBreak(section)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto loaded = files::Load(file);
  if (const auto answer = files::Unloaded(loaded, file)) return *answer;
  const auto range = files::FindSection(loaded.document, section);
  if (!range) return Answer(files::Outcome{.error = OLIBC_ERR_NO_SECTION});
  auto* pairs = orva::platform::HashToFill(hash);
  for (auto i = range->first; i < range->last; ++i) {
    const auto& line = loaded.document.lines[i];
    if (line.kind == files::LineKind::kPair && files::FindPair(loaded.document, line.name, *range) == i) {
      pairs->Set(line.name, line.value);
    }
  }
  return 1;
}
CATCH_NO_MEMORY(-1)

int OLIBCFileSetSection(const char* file, const char* section, const OLIBCSzHash* hash, const char* linePattern) try {
  if (!file || !section || files::HasLineBreak(section)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto lines = PairLines(hash, linePattern);
  if (!lines) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Section '%s' cannot be written as given", section);
  const auto outcome = files::EditFile(file, [&](std::optional<files::Document>& document) {
    if (!document) return files::Outcome{.error = OLIBC_ERR_OPEN};
    const auto range = files::FindSection(*document, section);
    if (!range) return files::Outcome{.error = OLIBC_ERR_NO_SECTION};
    ReplacePairs(*document, *range, std::move(*lines));
    return files::Outcome{.answer = 1, .write = true};
  });
  if (outcome.answer < 0) return FAIL_WITH(outcome.error, "Failed to set section '%s' of '%s'", section, file);
  return Answer(outcome);
}
CATCH_NO_MEMORY(-1)

int OLIBCFileAddSection(const char* file, const char* section, const OLIBCSzHash* hash, const char* linePattern) try {
  return AddSection(file, section, hash, linePattern);
}
CATCH_NO_MEMORY(-1)

int OLIBCFileAddSectionAtomic(const char* file, const char* section, const OLIBCSzHash* hash,
                              const char* linePattern) try {
  return AddSection(file, section, hash, linePattern);
}
CATCH_NO_MEMORY(-1)

int OLIBCFileRemoveSection(const char* file, const char* section) try {
  if (!file || !section || files::HasLineBreak(section)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto outcome = files::EditFile(file, [&](std::optional<files::Document>& document) {
    const auto range = document ? files::FindSection(*document, section) : std::nullopt;
    if (!range) return files::Outcome{.error = OLIBC_ERR_NO_SECTION};
    auto& lines = document->lines;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
                lines.begin() + static_cast<std::ptrdiff_t>(range->last));
    return files::Outcome{.answer = 1, .write = true};
  });
  if (outcome.answer < 0) return FAIL_WITH(outcome.error, "Failed to remove section '%s' from '%s'", section, file);
  return Answer(outcome);
}
CATCH_NO_MEMORY(-1)

int OLIBCFileEnumSection(const char* file, OLIBCSzList** list) try {
  if (!file || !list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto loaded = files::Load(file);
  if (const auto answer = files::Unloaded(loaded, file)) return *answer;
  const auto names = files::SectionNames(loaded.document);
  auto* store = orva::platform::ListToFill(list);
  for (const auto& name : names) store->Append(name);
  return static_cast<int>(names.size());
}
CATCH_NO_MEMORY(-1)

int OLIBCFileGetSectionValue(const char* file, const char* section, const char* key, char* buffer, size_t size) try {
  if (!file || !section || !key || !buffer || size == 0 || files::HasLineBreak(section) || files::HasLineBreak(key)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto loaded = files::Load(file);
  if (const auto answer = files::Unloaded(loaded, file, files::Missing::kFailure)) return *answer;
  const auto range = files::FindSection(loaded.document, section);
  const auto at = range ? files::FindPair(loaded.document, key, *range) : std::nullopt;
  if (!at) return FAIL_SILENT(OLIBC_ERR_NO_KEY);
  if (!orva::CopyText(buffer, size, loaded.document.lines[*at].value)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "The value of '%s' in '%s' does not fit %zu bytes", key, file, size);
  }
  return 1;
}
CATCH_NO_MEMORY(-1)

int OLIBCFileSetSectionValue(const char* file, const char* section, const char* key, const char* value,
                             const char* linePattern) try {
  if (!file || !section || !key || !value || files::HasLineBreak(section)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto pattern = files::ParsePattern(linePattern);
  auto line = pattern ? files::PairLine(*pattern, key, value) : std::nullopt;
  if (!line) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Key '%s' cannot be written as given", key);
  const auto outcome = files::EditFile(file, [&](std::optional<files::Document>& document) {
    if (!document) return files::Outcome{.answer = -1, .error = OLIBC_ERR_OPEN};
    const auto range = files::FindSection(*document, section);
    if (!range) return files::Outcome{.answer = -1, .error = OLIBC_ERR_NO_SECTION};
    files::SetPair(*document, *range, std::move(*line), range->first);
    return files::Outcome{.answer = 1, .write = true};
  });
  if (outcome.answer < 0 && outcome.error != OLIBC_ERR_OPEN && outcome.error != OLIBC_ERR_NO_SECTION) {
    return FAIL_WITH(outcome.error, "Failed to set '%s' in section '%s' of '%s'", key, section, file);
  }
  return Answer(outcome);
}
CATCH_NO_MEMORY(-1)
