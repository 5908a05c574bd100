// A tool replaced by a shell script for the length of a scope, so that a test can provoke what a real tool will not:
// a failure, odd output, a hang.
//
//   const auto mdadm = orva::test::ScriptTool("/sbin/mdadm", R"(echo "$@" >>/tmp/mdadm.args; exit 1)");
//
// The script replaces the path itself: when the path is a link, the link is replaced and its target left alone. When
// the owner goes, the path holds again what it held before (the same file and mode, the same link, or nothing), so
// the tests of one program may script the same tool differently. Everything happens in the sandbox's overlay.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orva::test {

class [[nodiscard]] ScriptedTool {
 public:
  ScriptedTool(ScriptedTool&& other) noexcept;
  ScriptedTool& operator=(ScriptedTool&&) = delete;
  ScriptedTool(const ScriptedTool&) = delete;
  ScriptedTool& operator=(const ScriptedTool&) = delete;
  // Puts back what was at the path; a failure fails the running test.
  ~ScriptedTool();

 private:
  friend ScriptedTool ScriptTool(const std::string& path, std::string_view shellBody);

  enum class Before { kNothing, kFile, kLink };
  explicit ScriptedTool(std::string path) : path_(std::move(path)) {}

  std::string path_;  // empty once moved from
  Before before_ = Before::kNothing;
  std::string content_;  // of the file, or the link's target
  mode_t mode_ = 0;
};

// Writes an executable "#!/bin/sh" script with the body at an absolute path, creating missing directories. Throws
// std::system_error when it cannot, which fails the running test.
ScriptedTool ScriptTool(const std::string& path, std::string_view shellBody);

}  // namespace orva::test
