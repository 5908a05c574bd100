#include "partition/table_command.h"

#include "util/program.h"

namespace orva::partition {

std::string ToolLine::Text() const {
  std::string text = program;
  for (const auto& arg : args) text += " " + arg;
  return text;
}

int ToolLine::Run() const { return orva::RunCommand(program, args); }

}  // namespace orva::partition
