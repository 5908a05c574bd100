/*
 * Turns a unit's given name into the names the service manager uses, and extracts from a unit file
 * the command that would start it. UnitNameOf comes first, since its result supplies the values
 * that specifiers stand for. ExecStartOf then finds the one effective ExecStart line, strips its
 * prefixes, splits it into words, and puts specifiers and then "$$" into each word. The helpers
 * return nothing for input they do not handle, and that refusal ends the whole parse instead of
 * yielding a partly read command. No state is kept between calls.
 */
#include "system/unit_name.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/text.h"

namespace orva::platform {

namespace {

constexpr std::string_view kServiceSuffix = ".service";
constexpr char kInstanceMark = '@';
constexpr std::string_view kService = "[Service]";
constexpr std::string_view kExecStart = "ExecStart";

bool Plain(unsigned char c, bool leading) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         (c == '.' && !leading);
}

// The reverse of EscapeUnitText: "-" is "/" and "\xNN" the byte NN.
std::string Unescaped(std::string_view text) {
  constexpr std::string_view kByteMark = "\\x";
  // The length of one whole "\xNN" sequence: backslash, x and two digits.
  constexpr size_t kByteCode = 4;
  constexpr int kHex = 16;
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, kByteMark.size()) == kByteMark && i + kByteCode <= text.size()) {
      const std::string digits(text.substr(i + kByteMark.size(), kByteCode - kByteMark.size()));
      char* end = nullptr;
      const long byte = std::strtol(digits.c_str(), &end, kHex);
      // Only a sequence whose two characters were both consumed is decoded: "\x2d" gives "-" and
      // skips three more bytes, the loop stepping over the fourth. Something like "\xzz" stays as
      // text.
      if (end == digits.c_str() + digits.size()) {
        plain += static_cast<char>(byte);
        i += kByteCode - 1;
        continue;
      }
    }
    plain += text[i] == '-' ? '/' : text[i];
  }
  return plain;
}

// The word's specifiers put in; nothing for one that is not read here.
std::optional<std::string> Expand(std::string_view word, const UnitName& unit) {
  std::string expanded;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      expanded += word[i];
      continue;
    }
    // A "%" that ends the word has no specifier letter, so the word is refused.
    if (++i == word.size()) return std::nullopt;
    switch (word[i]) {
      case 'i':
        // The instance is kept as it was given, so the escaped form is made anew here: "/dev/vg1"
        // goes in as "-dev-vg1".
        expanded += EscapeUnitText(unit.instance);
        break;
      case 'I':
        expanded += unit.instance;
        break;
      case 'n':
        expanded += unit.full;
        break;
      case 'N':
        // Relies on full ending in ".service", as UnitNameOf builds it; a shorter name would make
        // the subtraction wrap.
        expanded += unit.full.substr(0, unit.full.size() - kServiceSuffix.size());
        break;
      case 'p':
        expanded += unit.prefix;
        break;
      case 'P':
        expanded += Unescaped(unit.prefix);
        break;
      case '%':
        expanded += '%';
        break;
      default:
        return std::nullopt;
    }
  }
  return expanded;
}

// The word's environment variables put in: there are none here, so only "$$", a "$", is read.
std::optional<std::string> Substitute(std::string_view word) {
  std::string substituted;
  for (size_t i = 0; i < word.size(); ++i) {
    // The zero stands for the end of the word, so a lone "$" there is kept as it is.
    const char next = i + 1 < word.size() ? word[i + 1] : '\0';
    if (word[i] == '$' && next == '$') {
      // Skips the first "$" and lets the append below add the second: "a$$b" becomes "a$b".
      ++i;
    } else if (word[i] == '$' && (next == '{' || next == '_' || std::isalpha(static_cast<unsigned char>(next)))) {
      return std::nullopt;
    }
    substituted += word[i];
  }
  return substituted;
}

// The words of a command line: blanks part them, quotes keep blanks in, and a backslash keeps the next byte.
std::optional<std::vector<std::string>> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Tracked apart from the word's text, so that a quoted empty string still counts as a word.
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Tested before the quotes, so a backslash keeps the next byte inside single and double quotes
    // too.
    if (c == '\\') {
      if (++i == line.size()) return std::nullopt;
      word += line[i];
      inWord = true;
    } else if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // A quote left open refuses the line, since where its last word ends is unknown.
  if (quote) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::string EscapeUnitText(std::string_view text) {
  std::string escaped;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that a byte above 0x7f prints as two hex digits and not as a sign-extended
    // number that would overrun code.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '/') {
      escaped += '-';
    } else if (Plain(c, i == 0)) {
      escaped += static_cast<char>(c);
    } else {
      // Backslash, x, two digits and the terminating zero.
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      escaped += code;
    }
  }
  return escaped;
}

UnitName UnitNameOf(std::string_view unit) {
  // Dropped first, so that a name given with or without the suffix leads to the same result.
  if (EndsWith(unit, kServiceSuffix)) unit.remove_suffix(kServiceSuffix.size());
  UnitName name;
  // The first "@" parts prefix and instance. A later one belongs to the instance: "a@b@c" has the
  // instance "b@c", and its full name is "a@b\x40c.service".
  const size_t mark = unit.find(kInstanceMark);
  if (mark == std::string_view::npos) {
    name.prefix = unit;
    name.full = std::string(unit) + std::string(kServiceSuffix);
    name.file = name.full;
    return name;
  }
  name.templated = true;
  name.prefix = unit.substr(0, mark);
  name.instance = unit.substr(mark + 1);
  const std::string head = std::string(unit.substr(0, mark + 1));
  name.full = head + EscapeUnitText(name.instance) + std::string(kServiceSuffix);
  name.file = head + std::string(kServiceSuffix);
  return name;
}

std::optional<std::vector<std::string>> ExecStartOf(std::string_view unitFile, const UnitName& unit) {
  std::optional<std::string> command;
  int commands = 0;
  bool inService = false;
  for (const auto& raw : Split(unitFile, '\n')) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // Any other section header switches this off again, so an ExecStart outside [Service] is
      // ignored.
      inService = line == kService;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inService || equals == std::string_view::npos || Trim(line.substr(0, equals)) != kExecStart) continue;
    if (line.back() == '\\') return std::nullopt;
    const std::string_view value = Trim(line.substr(equals + 1));
    // An empty ExecStart drops those before it, as in a drop-in.
    if (value.empty()) {
      command.reset();
      commands = 0;
      continue;
    }
    command = std::string(value);
    ++commands;
  }
  // The count starts over at an empty ExecStart, so one command after such a line is accepted
  // while two in a row are not.
  if (!command || commands != 1) return std::nullopt;

  std::string_view line = *command;
  bool substitute = true;
  while (!line.empty() && std::string_view("-+!:@").find(line.front()) != std::string_view::npos) {
    if (line.front() == '@') return std::nullopt;
    // The ":" only switches off the reading of "$"; specifiers are still put in.
    if (line.front() == ':') substitute = false;
    line.remove_prefix(1);
  }
  auto words = Words(line);
  if (!words || words->empty()) return std::nullopt;
  // Specifiers go in after the split, so an instance containing blanks stays within its word. A
  // "$" that a specifier brings in is then judged by Substitute like any other.
  for (auto& word : *words) {
    auto expanded = Expand(word, unit);
    if (expanded && substitute) expanded = Substitute(*expanded);
    if (!expanded) return std::nullopt;
    word = std::move(*expanded);
  }
  // Checked on the expanded word, so a program path may itself contain specifiers.
  if (words->front().empty() || words->front().front() != '/') return std::nullopt;
  return words;
}

}  // namespace orva::platform
