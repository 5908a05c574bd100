#include "lvm/tool.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <orva/platform/process.h>
#include <orva/storage/support.h>

#include "base/owned.h"

namespace orva::lvm {
namespace {

constexpr const char* kOutputOnly = "r";
constexpr const char* kOutputAndErrors = "rE";
// The command log joins a command line into this room.
constexpr std::size_t kCommandLineRoom = 2048;
constexpr std::size_t kReadChunk = 4096;

std::vector<char*> Vector(const std::vector<std::string>& argv) {
  std::vector<char*> vector;
  vector.reserve(argv.size() + 1);
  for (const std::string& element : argv) vector.push_back(const_cast<char*>(element.c_str()));
  vector.push_back(nullptr);
  return vector;
}

struct ClosePipe {
  void operator()(FILE* stream) const { OLIBCPclose(stream); }
};

}  // namespace

bool ToolOutput::Succeeded() const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::optional<ToolOutput> Query(const std::vector<std::string>& argv) {
  auto vector = Vector(argv);
  std::unique_ptr<FILE, ClosePipe> stream(OLIBCPopenv(vector[0], kOutputOnly, vector.data()));
  if (!stream) return std::nullopt;
  ToolOutput output;
  std::array<char, kReadChunk> chunk;
  while (const std::size_t got = fread(chunk.data(), 1, chunk.size(), stream.get()))
    output.text.append(chunk.data(), got);
  output.status = OLIBCPclose(stream.release());
  return output;
}

int Run(const std::vector<std::string>& argv) {
  // The runner takes a NULL-ended list; none of these commands has more than the arguments passed here.
  constexpr std::size_t kMostArguments = 8;
  if (argv.empty() || argv.size() - 1 > kMostArguments) return -1;
  auto vector = Vector(argv);
  std::array<char*, kMostArguments + 1> args{};
  for (std::size_t i = 1; i < vector.size() && i - 1 < kMostArguments; ++i) args[i - 1] = vector[i];
  return ORVAStgCoreSpaceExecl(vector[0], args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                               args[8]);
}

int RunLogged(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  auto vector = Vector(argv);
  std::string line = CommandText(argv);
  if (line.size() >= kCommandLineRoom) line.resize(kCommandLineRoom - 1);
  std::unique_ptr<FILE, ClosePipe> stream(OLIBCPopenv(vector[0], kOutputAndErrors, vector.data()));
  if (!stream) return -1;
  ORVAStgCoreSpaceErrorLog(stream.get(), line.c_str());
  const int status = OLIBCPclose(stream.release());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& element : argv) {
    if (!text.empty()) text += ' ';
    text += element;
  }
  return text;
}

}  // namespace orva::lvm
