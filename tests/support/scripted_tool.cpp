#include "support/scripted_tool.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "support/sandbox.h"

namespace orva::test {
namespace {

[[noreturn]] void Throw(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void MakeParents(const std::string& path) {
  for (auto slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) Throw("mkdir " + parent);
  }
}

std::string LinkTarget(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0) Throw("readlink " + path);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// Like ReplaceFile, a fresh link renamed onto the path, so that nothing is ever written through the old one.
bool ReplaceWithLink(const std::string& path, const std::string& target) {
  const std::string sibling = path + ".tmp";
  ::unlink(sibling.c_str());
  return ::symlink(target.c_str(), sibling.c_str()) == 0 && ::rename(sibling.c_str(), path.c_str()) == 0;
}

}  // namespace

ScriptedTool::ScriptedTool(ScriptedTool&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      before_(other.before_),
      content_(std::move(other.content_)),
      mode_(other.mode_) {}

ScriptedTool::~ScriptedTool() {
  if (path_.empty()) return;
  bool restored = false;
  switch (before_) {
    case Before::kNothing:
      restored = ::unlink(path_.c_str()) == 0;
      break;
    case Before::kFile:
      restored = ReplaceFile(path_, content_, mode_);
      break;
    case Before::kLink:
      restored = ReplaceWithLink(path_, content_);
      break;
  }
  if (!restored) ADD_FAILURE() << "cannot put back " << path_ << ": " << std::strerror(errno);
}

ScriptedTool ScriptTool(const std::string& path, std::string_view shellBody) {
  if (!InsideSandbox()) {
    errno = EPERM;
    Throw("tools are scripted only inside the sandbox, not at " + path);
  }
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    Throw("a scripted tool needs an absolute path, not '" + path + "'");
  }
  ScriptedTool tool(path);
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0) {
    if (S_ISLNK(status.st_mode)) {
      tool.before_ = ScriptedTool::Before::kLink;
      tool.content_ = LinkTarget(path);
    } else if (S_ISREG(status.st_mode)) {
      const auto content = ReadFile(path);
      if (!content) Throw("read " + path);
      tool.before_ = ScriptedTool::Before::kFile;
      tool.content_ = *content;
      tool.mode_ = status.st_mode & 07777;
    } else {
      errno = EISDIR;
      Throw("not a file to script: " + path);
    }
  } else if (errno == ENOENT) {
    MakeParents(path);
  } else {
    Throw("lstat " + path);
  }
  std::string script = "#!/bin/sh\n";
  script.append(shellBody);
  script += '\n';
  if (!ReplaceFile(path, script, 0755)) {
    const int cause = errno;
    tool.path_.clear();  // nothing was changed, so nothing is to be put back
    errno = cause;
    Throw("write " + path);
  }
  return tool;
}

}  // namespace orva::test
