// The adapter table: the appliance's program and options in, the stock program and options out. Every command that
// the platform runs, and every existence test of a program path, passes through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::platform {

// A command line: the program's path first, then its arguments.
using Argv = std::vector<std::string>;

// Where this system keeps the program that the appliance keeps at that path; the path itself when no row names it.
std::string StockPath(std::string_view appliancePath);

// The stock command line for an appliance's one, or nothing when this system cannot do what it asks (not supported).
std::optional<Argv> Adapt(Argv argv);

}  // namespace orva::platform
