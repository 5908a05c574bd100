// How a name is put together from a kind's word and numbers: pure rules over values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "space/model/name_words.h"

namespace orva::space::names {

// "<drive> <N>", a disk inside the unit.
std::string InternalDriveName(Form form, int number);
// "<drive> <N> (<unit>)", a disk of a unit by its number there.
std::string DriveInUnitName(Form form, int number, std::string_view unitName);
// "<drive> <position + 1> (<unit>)", a disk of an expansion unit at its position from 0; a position of -1 means the
// unit could not name the disk, and the unit's word stands for its name.
std::string UnitDriveName(Form form, int position, std::string_view unitName);
// A disk in a cache slot: "<cache> <N - 10>" for a negative sub-number, "<cache> <N>" for 0, "<cache> <sub>-<N>".
std::string CacheSlotName(Form form, int number, int subNumber);
// From what was kept of a disk: "<drive> <id>", or "<drive> <id> (<container>)"; nothing for an id that is not a
// number other than 0.
std::optional<std::string> KeptDriveName(Form form, std::string_view id, std::string_view container);

}  // namespace orva::space::names
