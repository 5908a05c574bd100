/*
 * Copies text into bounded buffers, formats it, cuts it up and turns it into numbers. A misfit is
 * a plain false from CopyText, which CopyOut turns into a recorded and logged error. Trimming
 * returns views into the caller's text, which must outlive them, while splitting returns strings
 * of its own. Both number parsers share one template that accepts a text only when the number uses
 * it up.
 */
#include "base/text.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/log.h"

namespace orva {

bool CopyText(char* buffer, std::size_t size, std::string_view text) {
  // Equality is refused too, since the NUL needs a byte: 8 characters take a size of 9.
  if (!buffer || text.size() >= size) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

int CopyOut(char* buffer, std::size_t size, std::string_view text) {
  if (CopyText(buffer, size, text)) return 0;
  // The length goes along because a string_view need not end in a NUL.
  return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "'%.*s' does not fit in %zu bytes", static_cast<int>(text.size()),
                   text.data(), size);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The extra byte lets the NUL land on the string's own terminator.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

namespace {

std::string_view TrimOf(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string_view Trim(std::string_view text) { return TrimOf(text, " \t"); }

std::string_view TrimLine(std::string_view text) { return TrimOf(text, " \t\r\n"); }

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    // For the last piece end is npos, and substr cuts the huge length down to what remains. "a,,b"
    // gives "a", "" and "b"; an empty text gives one empty piece.
    pieces.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string Join(const std::vector<std::string>& pieces, char separator) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += separator;
    text += pieces[i];
  }
  return text;
}

std::vector<std::string> Fields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while ((start = text.find_first_not_of(" \t\r\n", start)) != std::string_view::npos) {
    const auto end = text.find_first_of(" \t\r\n", start);
    fields.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end;
  }
  return fields;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

namespace {

template <class Int>
std::optional<Int> ParseWhole(std::string_view text) {
  Int value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "12x", and a number out of range sets error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> ParseInt(std::string_view text) { return ParseWhole<int64_t>(text); }

// A minus sign is not read for an unsigned type, so "-1" gives nothing.
std::optional<uint64_t> ParseUnsigned(std::string_view text) { return ParseWhole<uint64_t>(text); }

}  // namespace orva
