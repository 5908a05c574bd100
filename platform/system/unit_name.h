// Unit names and unit files as the service manager reads them, for starting a unit with or without it. Nothing here
// touches the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::platform {

// A text as systemd-escape writes it for a unit name: "/" becomes "-", and every byte but letters, digits, ":", "_"
// and a "." that does not lead is written "\xNN" ("-" too). "/dev/vg1" is "-dev-vg1"; "vg-1" is "vg\x2d1".
std::string EscapeUnitText(std::string_view text);

// A unit named by the appliance: "data-scrubbing@/dev/vg1" is the instance "/dev/vg1" of the template
// "data-scrubbing@.service", started as "data-scrubbing@-dev-vg1.service". A name without a type is a service.
struct UnitName {
  std::string full;      // the name that the service manager knows: "data-scrubbing@-dev-vg1.service"
  std::string file;      // the unit file that describes it: "data-scrubbing@.service"
  std::string prefix;    // "data-scrubbing"
  std::string instance;  // "/dev/vg1", as given; empty for a unit that is no instance
  bool templated = false;
};
UnitName UnitNameOf(std::string_view unit);

// The command line of a unit file's one ExecStart in its [Service] section, its words split as systemd splits them
// (blanks; double and single quotes; a backslash keeps the next byte), its specifiers put in (%i the escaped
// instance, %I the instance as given, %n, %N, %p, %P and %%), "$$" read as "$" unless the prefix ":" keeps it, and
// its prefixes "-", "+", "!", "!!", ":" dropped. Nothing when there is no ExecStart, when there is more than one, or
// when it uses what is not read here ("@", another specifier, an environment variable, a program that is not an
// absolute path, a line continued by "\").
std::optional<std::vector<std::string>> ExecStartOf(std::string_view unitFile, const UnitName& unit);

}  // namespace orva::platform
