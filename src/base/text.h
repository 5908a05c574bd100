// Bounded text: fixed character fields of the C records and callers' buffers, and the small parsing helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// Copies a text with its NUL into a buffer when it fits; otherwise leaves the buffer as it was and answers false.
bool CopyText(char* buffer, std::size_t size, std::string_view text);

template <std::size_t N>
bool CopyText(char (&field)[N], std::string_view text) {
  return CopyText(field, N, text);
}

// Copies a text with its NUL into a caller's buffer, answering 0; when it does not fit, the buffer is left as it was
// and -1 is answered with 0x2900 in the error slot and a line naming the text.
int CopyOut(char* buffer, std::size_t size, std::string_view text);

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Without blanks and tabs at either end.
std::string_view Trim(std::string_view text);
// Without blanks, tabs and line ends at either end.
std::string_view TrimLine(std::string_view text);

// The pieces between separators; empty pieces are kept.
std::vector<std::string> Split(std::string_view text, char separator);
// The pieces between runs of blanks and tabs; there are no empty pieces.
std::vector<std::string> Fields(std::string_view text);
// The pieces with the separator between each two.
std::string Join(const std::vector<std::string>& pieces, char separator);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// A whole decimal number, or nothing; blanks are not allowed.
std::optional<int64_t> ParseInt(std::string_view text);
std::optional<uint64_t> ParseUnsigned(std::string_view text);

}  // namespace orva
