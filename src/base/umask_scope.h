// The process's file-mode mask set for a scope and put back when it ends.
#pragma once

#include <sys/stat.h>

namespace orva {

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : before_(::umask(mask)) {}
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;
  ~UmaskScope() { ::umask(before_); }

 private:
  mode_t before_;
};

// Files written under this mask are readable by all, writable by their owner.
inline constexpr mode_t kWriteMask = 022;

}  // namespace orva
