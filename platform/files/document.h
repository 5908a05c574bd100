// Key files and section files as values: parsing their lines, finding sections and keys, and rendering new lines.
// Nothing here touches the system.
//
// A line is a header ("[name]"), a pair ("key=value"; the separator may differ for foreign files), or other text
// (blank lines, comments starting with # or ;, anything else), which readers skip and writers keep verbatim.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::platform::files {

enum class LineKind { kOther, kHeader, kPair };

struct Line {
  std::string text;  // as in the file, without its line break
  LineKind kind = LineKind::kOther;
  std::string name;   // a header's section or a pair's key
  std::string value;  // a pair's value, trimmed and without one outer pair of double quotes
};

struct Document {
  std::vector<Line> lines;
};

// Lines from first up to, not including, last.
struct Range {
  std::size_t first = 0;
  std::size_t last = 0;
};

// Whether a text holds a line break, which no name, key or value within a line can.
bool HasLineBreak(std::string_view text);

// The reading of one line.
Line ParseLine(std::string_view text, std::string_view separator = "=");

// The lines of a file; nothing when it is damaged: a NUL byte, or a line longer than any this system writes.
std::optional<Document> Parse(std::string_view content, std::string_view separator = "=");

// The file's bytes: every line followed by a line break.
std::string Render(const Document& document);

Range Whole(const Document& document);

// The lines of the first section of that name, after its header; nothing when there is none.
std::optional<Range> FindSection(const Document& document, std::string_view section);

// The index of the first pair with that key within a range, or nothing.
std::optional<std::size_t> FindPair(const Document& document, std::string_view key, Range range);

// The distinct section names in file order.
std::vector<std::string> SectionNames(const Document& document);

// A caller's line pattern, checked: a printf pattern that takes exactly a key and a value (two %s, %% for a percent
// sign, no other conversion, no line break but at the end, where one is added when it is missing). NULL stands for
// key="value". Nothing when the pattern is not of that kind.
struct LinePattern {
  std::string before, between, after;
};
std::optional<LinePattern> ParsePattern(const char* pattern);

// The line of a pair, or nothing when it would not read back as this key and value (a line break, a key with the
// separator or outer blanks, a value that the pattern leaves unquoted with outer blanks or quotes, ...).
std::optional<Line> PairLine(const LinePattern& pattern, std::string_view key, std::string_view value);
// The header of a section, or nothing when it would not read back as that name.
std::optional<Line> HeaderLine(std::string_view section);

// Puts a pair line in place of the first pair with its key within the range, dropping that key's later pairs there,
// or inserts it after the range's last pair, or at the given index when the range has none.
void SetPair(Document& document, Range range, Line pair, std::size_t whenNone);
// Removes every pair with that key within the range. Answers how many.
std::size_t RemovePairs(Document& document, std::string_view key, Range range);

}  // namespace orva::platform::files
