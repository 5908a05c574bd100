// Symbolic links read and followed, for the services that compare paths as the kernel shows them.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace orva::platform {

// The target of a symbolic link; nothing when it cannot be read or is cut off at PATH_MAX.
inline std::optional<std::string> LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

// A path with every link resolved; the path itself when it does not resolve.
inline std::string Resolved(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : path;
}

}  // namespace orva::platform
