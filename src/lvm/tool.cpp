#include "lvm/tool.h"

#include <array>
#include <string>

#include <orva/storage/support.h>

#include "base/log.h"
#include "base/text.h"
#include "util/program.h"

namespace orva::lvm {
namespace {

// Characters of a command line that the command log keeps.
constexpr std::size_t kCommandLineRoom = 2047;

std::vector<char*> Vector(const std::vector<std::string>& argv) {
  std::vector<char*> vector;
  vector.reserve(argv.size() + 1);
  for (const std::string& element : argv) vector.push_back(const_cast<char*>(element.c_str()));
  vector.push_back(nullptr);
  return vector;
}

}  // namespace

std::optional<ToolOutput> Query(const std::vector<std::string>& argv) { return ReadProgram(argv); }

int Run(const std::vector<std::string>& argv) {
  // The runner takes a NULL-ended list; none of these commands has more than the arguments passed here.
  constexpr std::size_t kMostArguments = 8;
  if (argv.empty()) return -1;
  if (argv.size() - 1 > kMostArguments) {
    LOG(LOG_ERR, "Too many arguments (%zu) for '%s'", argv.size() - 1, CommandText(argv).c_str());
    return -1;
  }
  auto vector = Vector(argv);
  std::array<char*, kMostArguments + 1> args{};
  for (std::size_t i = 1; i < vector.size() && i - 1 < kMostArguments; ++i) args[i - 1] = vector[i];
  return ORVAStgCoreSpaceExecl(vector[0], args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                               args[8]);
}

int RunLogged(const std::vector<std::string>& argv) { return RunCommand(argv, kCommandLineRoom); }

std::string CommandText(const std::vector<std::string>& argv) { return Join(argv, ' '); }

}  // namespace orva::lvm
