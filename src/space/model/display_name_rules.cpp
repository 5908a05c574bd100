/*
 * Builds drive and cache names by formatting the word of the requested form together with numbers
 * and an optional unit name, without asking the platform anything.
 */
#include "space/model/display_name_rules.h"

#include <cstdint>

#include "base/text.h"

namespace orva::space::names {

namespace {

// A cache-slot disk without a position inside its slot is numbered 10 above its slot.
constexpr int kCacheSlotNumberBase = 10;
constexpr int kUnnamedPosition = -1;

}  // namespace

std::string InternalDriveName(Form form, int number) { return Format("%s %d", WordOf(form, Word::kDrive), number); }

std::string DriveInUnitName(Form form, int number, std::string_view unitName) {
  return Format("%s %d (%s)", WordOf(form, Word::kDrive), number, std::string(unitName).c_str());
}

// Positions count from 0 and shown numbers from 1, so position 2 becomes 3. The unknown position
// -1 becomes 0.
std::string UnitDriveName(Form form, int position, std::string_view unitName) {
  return DriveInUnitName(form, position + 1,
                         position == kUnnamedPosition ? std::string_view(WordOf(form, Word::kUnit)) : unitName);
}

std::string CacheSlotName(Form form, int number, int subNumber) {
  const char* word = WordOf(form, Word::kCache);
  // Number 12 with sub-number -1 gives 2.
  if (subNumber < 0) return Format("%s %d", word, number - kCacheSlotNumberBase);
  if (subNumber == 0) return Format("%s %d", word, number);
  return Format("%s %d-%d", word, subNumber, number);
}

std::optional<std::string> KeptDriveName(Form form, std::string_view id, std::string_view container) {
  const auto number = ParseInt(Trim(id));
  // The range check keeps the cast below from changing the value.
  if (!number || *number == 0 || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
  const int value = static_cast<int>(*number);
  // No container means the disk sat inside the main unit.
  return container.empty() ? InternalDriveName(form, value) : DriveInUnitName(form, value, container);
}

}  // namespace orva::space::names
