// The fake high-availability core library (fake_core.c) installed where the platform looks for the real one, for the
// length of a scope, with an empty control folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <orva/platform/ha.h>

#include "unit/ha/fake_core.h"

namespace orva::test {

class InstalledCore {
 public:
  // The build of the library to install: HA_CORE_FAKE or HA_CORE_FAKE_OLD.
  explicit InstalledCore(const std::string& build) {
    std::filesystem::remove_all(FAKE_CORE_FOLDER);
    std::filesystem::create_directories(FAKE_CORE_FOLDER);
    const std::filesystem::path library = ORVA_HA_CORE_LIBRARY;
    std::filesystem::create_directories(library.parent_path());
    // A fresh file each time, renamed in, so that no loaded copy of another build is taken for it.
    const std::filesystem::path fresh = library.string() + ".new";
    std::filesystem::copy_file(build, fresh, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(fresh, library);
  }
  InstalledCore(const InstalledCore&) = delete;
  InstalledCore& operator=(const InstalledCore&) = delete;
  ~InstalledCore() {
    std::error_code ignored;
    std::filesystem::remove(ORVA_HA_CORE_LIBRARY, ignored);
    std::filesystem::remove_all(FAKE_CORE_FOLDER, ignored);
  }

  // Makes one of the library's state files exist, or not: FAKE_CORE_RUNNING, FAKE_CORE_ACTIVE, FAKE_CORE_RAISE.
  static void Set(const char* state, bool on) {
    if (on) {
      std::ofstream{state};
    } else {
      std::filesystem::remove(state);
    }
  }

  // The calls recorded since the last look, and forgets them.
  static std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    std::ifstream file(FAKE_CORE_CALLS);
    for (std::string line; std::getline(file, line);) calls.push_back(line);
    std::error_code ignored;
    std::filesystem::remove(FAKE_CORE_CALLS, ignored);
    return calls;
  }
};

}  // namespace orva::test
