#include "util/program.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <orva/platform/process.h>
#include <orva/storage/support.h>

#include "base/text.h"

namespace orva {
namespace {

constexpr const char* kOutputOnly = "r";
// Output and errors of the program come through one stream.
constexpr const char* kOutputAndErrors = "rE";
constexpr std::size_t kReadChunk = 4096;

// Runs a program (NULL-ended arguments, path first) with its output and errors going to the command log under the
// line: its exit code, or -1 when it cannot be started or did not exit.
int RunProgramLogged(char* const argv[], const char* line) {
  FILE* stream = OLIBCPopenv(argv[0], kOutputAndErrors, argv);
  if (!stream) return -1;
  ORVAStgCoreSpaceErrorLog(stream, line);
  const int status = OLIBCPclose(stream);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool ProgramOutput::Succeeded() const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::optional<ProgramOutput> ReadProgram(const std::vector<std::string>& argv) {
  std::vector<char*> vector;
  vector.reserve(argv.size() + 1);
  for (const std::string& element : argv) vector.push_back(const_cast<char*>(element.c_str()));
  vector.push_back(nullptr);
  std::unique_ptr<FILE, ClosePipe> stream(OLIBCPopenv(vector[0], kOutputOnly, vector.data()));
  if (!stream) return std::nullopt;
  ProgramOutput output;
  std::array<char, kReadChunk> chunk;
  while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stream.get()))
    output.text.append(chunk.data(), got);
  output.status = OLIBCPclose(stream.release());
  return output;
}

int RunCommand(const std::vector<std::string>& argv, std::size_t room) {
  if (argv.empty()) return -1;
  std::vector<char*> vector;
  vector.reserve(argv.size() + 1);
  for (const std::string& element : argv) vector.push_back(const_cast<char*>(element.c_str()));
  vector.push_back(nullptr);
  std::string line = Join(argv, ' ');
  if (line.size() > room) line.resize(room);
  return RunProgramLogged(vector.data(), line.c_str());
}

int RunCommand(const char* program, const std::vector<std::string>& args, std::size_t room) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, room);
}

}  // namespace orva
