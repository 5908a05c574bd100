#include "files/document.h"

#include <algorithm>

#include "base/text.h"

namespace orva::platform::files {

namespace {

// State files hold short lines; a longer one, or a larger file, is not one of them.
constexpr std::size_t kLongestLine = 64 * 1024;

constexpr std::string_view kDefaultPattern = "%s=\"%s\"\n";

bool IsComment(std::string_view trimmed) { return StartsWith(trimmed, "#") || StartsWith(trimmed, ";"); }

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

Line ParseLine(std::string_view text, std::string_view separator) {
  Line line{.text = std::string(text)};
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const auto trimmed = Trim(text);
  if (trimmed.empty() || IsComment(trimmed)) return line;
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
    line.kind = LineKind::kHeader;
    line.name = Trim(trimmed.substr(1, trimmed.size() - 2));
    return line;
  }
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return line;
  const auto key = Trim(text.substr(0, at));
  if (key.empty()) return line;
  line.kind = LineKind::kPair;
  line.name = key;
  line.value = Unquote(Trim(text.substr(at + separator.size())));
  return line;
}

std::optional<Document> Parse(std::string_view content, std::string_view separator) {
  if (content.find('\0') != std::string_view::npos) return std::nullopt;
  Document document;
  while (!content.empty()) {
    const auto end = std::min(content.find('\n'), content.size());
    if (end > kLongestLine) return std::nullopt;
    document.lines.push_back(ParseLine(content.substr(0, end), separator));
    content.remove_prefix(std::min(end + 1, content.size()));
  }
  return document;
}

std::string Render(const Document& document) {
  std::string content;
  for (const auto& line : document.lines) content.append(line.text).push_back('\n');
  return content;
}

Range Whole(const Document& document) { return {0, document.lines.size()}; }

std::optional<Range> FindSection(const Document& document, std::string_view section) {
  const auto& lines = document.lines;
  const auto isHeader = [](const Line& line) { return line.kind == LineKind::kHeader; };
  const auto header = std::find_if(lines.begin(), lines.end(),
                                   [&](const Line& line) { return isHeader(line) && line.name == section; });
  if (header == lines.end()) return std::nullopt;
  const auto next = std::find_if(header + 1, lines.end(), isHeader);
  return Range{static_cast<std::size_t>(header - lines.begin()) + 1, static_cast<std::size_t>(next - lines.begin())};
}

std::optional<std::size_t> FindPair(const Document& document, std::string_view key, Range range) {
  for (auto i = range.first; i < range.last; ++i) {
    const auto& line = document.lines[i];
    if (line.kind == LineKind::kPair && line.name == key) return i;
  }
  return std::nullopt;
}

std::vector<std::string> SectionNames(const Document& document) {
  std::vector<std::string> names;
  for (const auto& line : document.lines) {
    if (line.kind == LineKind::kHeader && std::find(names.begin(), names.end(), line.name) == names.end()) {
      names.push_back(line.name);
    }
  }
  return names;
}

std::optional<LinePattern> ParsePattern(const char* pattern) {
  const std::string_view text = pattern ? pattern : kDefaultPattern;
  std::string pieces[3];
  int slots = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '\n' || c == '\r') && i + 1 != text.size()) return std::nullopt;
    if (c != '%') {
      pieces[slots].push_back(c);
      continue;
    }
    const char conversion = i + 1 < text.size() ? text[++i] : '\0';
    if (conversion == '%') {
      pieces[slots].push_back('%');
    } else if (conversion == 's' && slots < 2) {
      ++slots;
    } else {
      return std::nullopt;
    }
  }
  if (slots != 2) return std::nullopt;
  if (pieces[2].empty() || pieces[2].back() != '\n') pieces[2].push_back('\n');
  pieces[2].pop_back();
  return LinePattern{std::move(pieces[0]), std::move(pieces[1]), std::move(pieces[2])};
}

std::optional<Line> PairLine(const LinePattern& pattern, std::string_view key, std::string_view value) {
  if (HasLineBreak(key) || HasLineBreak(value)) return std::nullopt;
  std::string text = pattern.before;
  text.append(key).append(pattern.between).append(value).append(pattern.after);
  auto line = ParseLine(text);
  if (line.kind != LineKind::kPair || line.name != key || line.value != value) return std::nullopt;
  return line;
}

std::optional<Line> HeaderLine(std::string_view section) {
  if (HasLineBreak(section)) return std::nullopt;
  auto line = ParseLine("[" + std::string(section) + "]");
  if (line.kind != LineKind::kHeader || line.name != section || section.empty()) return std::nullopt;
  return line;
}

void SetPair(Document& document, Range range, Line pair, std::size_t whenNone) {
  auto& lines = document.lines;
  const auto found = FindPair(document, pair.name, range);
  if (found) {
    const std::string key = pair.name;
    lines[*found] = std::move(pair);
    RemovePairs(document, key, {*found + 1, range.last});
    return;
  }
  std::size_t at = whenNone;
  for (auto i = range.first; i < range.last; ++i) {
    if (lines[i].kind == LineKind::kPair) at = i + 1;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(pair));
}

std::size_t RemovePairs(Document& document, std::string_view key, Range range) {
  auto& lines = document.lines;
  const auto first = lines.begin() + static_cast<std::ptrdiff_t>(range.first);
  const auto last = lines.begin() + static_cast<std::ptrdiff_t>(range.last);
  const auto kept =
      std::remove_if(first, last, [&](const Line& line) { return line.kind == LineKind::kPair && line.name == key; });
  const auto removed = static_cast<std::size_t>(last - kept);
  lines.erase(kept, last);
  return removed;
}

}  // namespace orva::platform::files
