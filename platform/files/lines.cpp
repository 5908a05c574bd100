// Line files: plain lines, kept verbatim, found by their whole text or by one blank-separated field, and files
// replaced whole; and the first line of a file, as kernel files are read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <orva/platform/files.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "files/access.h"
#include "fs/mount_options.h"

namespace files = orva::platform::files;

namespace {

// Field 0 is the whole line.
bool Matches(const files::Line& line, int field, std::string_view match) {
  if (field == 0) return line.text == match;
  const auto fields = orva::Fields(line.text);
  return static_cast<std::size_t>(field) <= fields.size() && fields[field - 1] == match;
}

files::Line PlainLine(std::string_view text) { return files::Line{.text = std::string(text)}; }

// `mount -o remount` reads a volume's line back, and the stock kernel refuses the whole remount over an option of the
// appliance's: an /etc/fstab line gets only options that a stock mount takes.
constexpr std::string_view kFstab = "/etc/fstab";

std::string WrittenLine(std::string_view file, std::string_view line) {
  return file == kFstab ? orva::platform::fs::StockFstabLine(line) : std::string(line);
}

// Puts the new line in place of the lines found (replacing), or drops them (no new line). Answers how many.
int EditMatching(files::Document& document, int field, std::string_view match, const std::string* line, int flags) {
  int found = 0;
  auto& lines = document.lines;
  for (auto it = lines.begin(); it != lines.end();) {
    if (((flags & OLIBC_LINE_FIRST) && found > 0) || !Matches(*it, field, match)) {
      ++it;
      continue;
    }
    ++found;
    if (line) {
      *it++ = PlainLine(*line);
    } else {
      it = lines.erase(it);
    }
  }
  return found;
}

// The body of OLIBCFileReplaceLine (a new line) and OLIBCFileRemoveLine (none).
int ChangeLines(const char* file, int field, const char* match, const char* line, int flags, const char* doing) {
  if (!file || !match || field < 0 || files::HasLineBreak(match) || (line && files::HasLineBreak(line))) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const std::string replacement = line ? WrittenLine(file, line) : "";
  const auto outcome = files::EditFile(file, [&](std::optional<files::Document>& document) {
    if (!document) return files::Outcome{.error = OLIBC_ERR_OPEN};
    const int changed = EditMatching(*document, field, match, line ? &replacement : nullptr, flags);
    if (changed == 0) return files::Outcome{.error = OLIBC_ERR_NOT_FOUND};
    return files::Outcome{.answer = changed, .write = true};
  });
  if (outcome.answer < 0) return FAIL_WITH(outcome.error, "Failed to %s line '%s' in '%s'", doing, match, file);
  return files::Answer(outcome);
}

}  // namespace

int OLIBCFileAddLine(const char* file, const char* line, int position, int /*flags*/) try {
  if (!file || !line || files::HasLineBreak(line)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto outcome = files::EditFile(file, [&](std::optional<files::Document>& document) {
    if (!document) document.emplace();
    auto& lines = document->lines;
    const auto at = position > 0 ? std::min(static_cast<std::size_t>(position - 1), lines.size()) : lines.size();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), PlainLine(WrittenLine(file, line)));
    return files::Outcome{.answer = 1, .write = true};
  });
  if (outcome.answer < 0) return FAIL_WITH(outcome.error, "Failed to add line '%s' to '%s'", line, file);
  return files::Answer(outcome);
}
CATCH_NO_MEMORY(-1)

int OLIBCFileReplaceLine(const char* file, int field, const char* match, const char* line, int flags) try {
  if (!line) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return ChangeLines(file, field, match, line, flags, "replace");
}
CATCH_NO_MEMORY(-1)

int OLIBCFileRemoveLine(const char* file, int field, const char* match, int flags) try {
  return ChangeLines(file, field, match, nullptr, flags, "remove");
}
CATCH_NO_MEMORY(-1)

int OLIBCFileReplaceContent(const char* file, const char* text) try {
  if (!file || !text) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return files::Answer(files::ReplaceWhole(file, text));
}
CATCH_NO_MEMORY(-1)

int OLIBCFileGetLine(const char* file, char* buffer, size_t size) try {
  if (!file || !buffer || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const orva::Fd fd(::open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open [%s]: %m", file);
  // Read no further than the first line, and no more of it than the buffer takes: a file may have no end.
  constexpr std::size_t kChunk = 4096;
  std::string line;
  char chunk[kChunk];
  while (line.size() < size && line.find('\n') == std::string::npos) {
    const ssize_t got = orva::RetryOnInterrupt([&] { return ::read(fd.Get(), chunk, sizeof chunk); });
    if (got < 0) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]: %m", file);
    if (got == 0) break;
    line.append(chunk, static_cast<std::size_t>(got));
  }
  line.erase(std::min(line.find('\n'), line.size()));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::size_t kept = std::min(line.size(), size - 1);
  line.copy(buffer, kept);
  buffer[kept] = '\0';
  return static_cast<int>(kept);
}
CATCH_NO_MEMORY(-1)
