#include "partition/table_command.h"

#include <array>

#include <orva/storage/support.h>

namespace orva::partition {

namespace {

// The most arguments a table or superblock command takes, and the runner's end mark after them.
constexpr size_t kMaxArgs = 11;

}  // namespace

std::string ToolLine::Text() const {
  std::string text = program;
  for (const auto& arg : args) text += " " + arg;
  return text;
}

int ToolLine::Run() const {
  if (args.size() > kMaxArgs) return -1;  // no line of this family is that long
  // Unused slots stay NULL, and the first NULL ends the list.
  std::array<const char*, kMaxArgs + 1> argv{};
  for (size_t i = 0; i < args.size(); ++i) argv[i] = args[i].c_str();
  return ORVAStgCoreSpaceExecl(program, argv[0], argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8],
                               argv[9], argv[10], argv[11]);
}

}  // namespace orva::partition
