// Programs that a test answers in place of running them: the platform's exec and pipe functions are stood in for, so
// that a test sees the appliance's command lines exactly as the library gives them, before any adapter rewrites
// them, and chooses what each program prints and how it ends. Programs without an answer run as the platform runs
// them. Linked into each test program that needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::test {

struct ToolAnswer {
  std::string output;  // what the program prints, errors included
  int exitCode = 0;
  bool killed = false;       // ended by a signal
  bool cannotStart = false;  // the platform could not start it (0x0900)
};

using ToolResponder = std::function<ToolAnswer(const std::vector<std::string>& argv)>;

// Answers every run of the program at that path (argv[0] is the path).
void AnswerTool(const std::string& path, ToolResponder responder);
// Answers every run of the program at that path the same way.
void AnswerTool(const std::string& path, ToolAnswer answer);
// The program at that path does not exist, as OLIBCFileExist sees it.
void HideTool(const std::string& path);
// Forgets every answer and every run.
void ResetTools();
// The command lines of the answered programs, in order, each joined by blanks.
std::vector<std::string> ToolRuns();

// An ext file system as "/sbin/tune2fs -l" and the appliance's resize tool tell it.
struct ExtFacts {
  uint64_t blocks = 0;
  uint64_t blockSize = 4096;
  bool wide = true;                     // the 64bit feature
  std::optional<ToolAnswer> wideQuery;  // how the 64bit question ends, when not with the yes or no of wide
  uint64_t reserved = 0;                // bytes of growth that the reserved group descriptors allow
  int resizeExit = 0;                   // how a resize ends
  uint64_t reservedAfterFailure = 0;    // the reserved growth once a resize failed
};
// Answers tune2fs and the resize tool from the facts of each device; other devices hold no ext file system.
void AnswerExtTools(std::map<std::string, ExtFacts> devices);

}  // namespace orva::test
