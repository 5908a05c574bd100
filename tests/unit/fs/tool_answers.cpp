#include "unit/fs/tool_answers.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/process.h>

#include "base/text.h"

namespace {

std::map<std::string, orva::test::ToolResponder> gAnswers;
std::set<std::string> gHidden;
std::vector<std::string> gRuns;
std::map<FILE*, int> gStatusOf;  // the wait status of each answered stream

template <typename Function>
Function Platform(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const orva::test::ToolResponder* ResponderOf(const char* path) {
  const auto found = path ? gAnswers.find(path) : gAnswers.end();
  return found == gAnswers.end() ? nullptr : &found->second;
}

orva::test::ToolAnswer Answer(const orva::test::ToolResponder& responder, const std::vector<std::string>& argv) {
  gRuns.push_back(orva::Join(argv, ' '));
  return responder(argv);
}

int WaitStatusOf(const orva::test::ToolAnswer& answer) { return answer.killed ? SIGKILL : answer.exitCode << 8; }

}  // namespace

namespace orva::test {

void AnswerTool(const std::string& path, ToolResponder responder) { gAnswers[path] = std::move(responder); }
void AnswerTool(const std::string& path, ToolAnswer answer) {
  AnswerTool(path, [answer](const std::vector<std::string>&) { return answer; });
}
void HideTool(const std::string& path) { gHidden.insert(path); }
void ResetTools() {
  gAnswers.clear();
  gHidden.clear();
  gRuns.clear();
}
std::vector<std::string> ToolRuns() { return gRuns; }

void AnswerExtTools(std::map<std::string, ExtFacts> devices) {
  const auto state = std::make_shared<std::map<std::string, ExtFacts>>(std::move(devices));
  AnswerTool("/sbin/tune2fs", [state](const std::vector<std::string>& argv) {
    const auto found = state->find(argv.back());
    if (found == state->end()) return ToolAnswer{"tune2fs: Bad magic number in super-block\n", 1};
    const ExtFacts& facts = found->second;
    return ToolAnswer{
        Format("tune2fs 1.47.0 (5-Feb-2023)\n"
               "Filesystem volume name:   <none>\n"
               "Filesystem features:      has_journal ext_attr resize_inode dir_index filetype%s\n"
               "Inode count:              65536\n"
               "Block count:              %llu\n"
               "Reserved block count:     13107\n"
               "Free blocks:              249189\n"
               "First block:              0\n"
               "Block size:               %llu\n"
               "Fragment size:            %llu\n",
               facts.wide ? " 64bit" : "", static_cast<unsigned long long>(facts.blocks),
               static_cast<unsigned long long>(facts.blockSize), static_cast<unsigned long long>(facts.blockSize))};
  });
  AnswerTool("/sbin/resize2fs", [state](const std::vector<std::string>& argv) {
    const auto found = argv.size() > 2 ? state->find(argv[2]) : state->end();
    if (found == state->end()) return ToolAnswer{"resize2fs: Bad magic number in super-block\n", 1};
    ExtFacts& facts = found->second;
    const std::string& option = argv[1];
    if (option == "-L") return facts.wideQuery.value_or(ToolAnswer{"", facts.wide ? 0 : 1});
    if (option == "-G") return ToolAnswer{std::to_string(facts.reserved) + "\n"};
    if (option == "-c") {
      if (argv.size() < 4) return ToolAnswer{};
      const uint64_t sectors = std::stoull(argv[3]);
      return ToolAnswer{"", sectors * 512 > facts.blocks * facts.blockSize ? 0 : 1};
    }
    if (option == "-fpF") {
      if (facts.resizeExit != 0) facts.reserved = facts.reservedAfterFailure;
      return ToolAnswer{"Resizing the filesystem\n", facts.resizeExit};
    }
    return ToolAnswer{};
  });
}

}  // namespace orva::test

FILE* OLIBCPopenv(const char* path, const char* mode, char* const argv[]) {
  const auto* responder = ResponderOf(path);
  if (!responder) {
    static const auto popenv = Platform<decltype(&OLIBCPopenv)>("OLIBCPopenv");
    return popenv(path, mode, argv);
  }
  std::vector<std::string> words;
  for (char* const* word = argv; *word; ++word) words.emplace_back(*word);
  const orva::test::ToolAnswer answer = Answer(*responder, words);
  if (answer.cannotStart) {
    OLIBCErrSetEx(OLIBC_ERR_OPEN, __FILE_NAME__, __LINE__);
    return nullptr;
  }
  FILE* stream = std::tmpfile();
  std::fwrite(answer.output.data(), 1, answer.output.size(), stream);
  std::rewind(stream);
  gStatusOf[stream] = WaitStatusOf(answer);
  return stream;
}

int OLIBCPclose(FILE* stream) {
  const auto found = gStatusOf.find(stream);
  if (found == gStatusOf.end()) {
    static const auto pclose = Platform<decltype(&OLIBCPclose)>("OLIBCPclose");
    return pclose(stream);
  }
  const int status = found->second;
  gStatusOf.erase(found);
  std::fclose(stream);
  return status;
}

int OLIBCExec(const char* path, const char* arg1, const char* arg2, const char* arg3, const char* arg4) {
  const auto* responder = ResponderOf(path);
  if (!responder) {
    static const auto exec = Platform<decltype(&OLIBCExec)>("OLIBCExec");
    return exec(path, arg1, arg2, arg3, arg4);
  }
  std::vector<std::string> words{path};
  for (const char* arg : {arg1, arg2, arg3, arg4}) {
    if (!arg) break;
    words.emplace_back(arg);
  }
  const orva::test::ToolAnswer answer = Answer(*responder, words);
  return answer.killed || answer.cannotStart ? -1 : answer.exitCode;
}

int OLIBCFileExist(const char* path) {
  if (path && gHidden.count(path)) return 0;
  if (ResponderOf(path)) return 1;
  static const auto exist = Platform<decltype(&OLIBCFileExist)>("OLIBCFileExist");
  return exist(path);
}
