#include "partition/table_command.h"

#include <orva/storage/support.h>

#include "util/program.h"

namespace orva::partition {

std::string ToolLine::Text() const {
  std::string text = program;
  for (const auto& arg : args) text += " " + arg;
  return text;
}

int ToolLine::Run() const {
  // The command runner's own path, without its fixed list of arguments: the output and errors go to the command log.
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::string line = Text();
  if (line.size() > ORVA_COMMAND_LINE_LOG_MAX) line.resize(ORVA_COMMAND_LINE_LOG_MAX);
  return orva::RunProgramLogged(argv.data(), line.c_str());
}

}  // namespace orva::partition
