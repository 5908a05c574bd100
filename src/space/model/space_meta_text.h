// The text of the space meta registry as its writers put it: the line pattern of single sections, the size of an
// entry's hash, and the rule that keeps every value on its own line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace orva::space {

// The line pattern of a section added or replaced on its own.
inline constexpr const char* kMetaSectionLine = "\t%s=\"%s\"\n";
// An entry holds three keys.
inline constexpr int kMetaEntryHashHint = 3;

// A text as the registry holds it: its line breaks become blanks, so that no value can start a key or a section.
inline std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// Copies what fits of a text into a field.
inline void CopyTruncated(char* field, std::size_t size, std::string_view text) {
  orva::CopyText(field, size, text.substr(0, size - 1));
}

template <std::size_t N>
void CopyTruncated(char (&field)[N], std::string_view text) {
  CopyTruncated(field, N, text);
}

}  // namespace orva::space
