// A fresh directory per test, and the files in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>

#include "base/file.h"
#include "base/owned.h"
#include "support/temp_dir.h"

namespace orva::test {

// The keys and values of a hash, in its order.
inline std::vector<std::pair<std::string, std::string>> PairsOf(const OLIBCSzHash* hash) {
  OLIBCSzList* keys = nullptr;
  OLIBCSzHashEnumKey(hash, &keys);
  Owned<OLIBCSzList> owner(keys);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; keys && i < keys->count; ++i) {
    pairs.emplace_back(keys->items[i], OLIBCSzHashGetValue(hash, keys->items[i]));
  }
  return pairs;
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override { OLIBCErrSetEx(0, nullptr, 0); }

  const std::string& directory() const { return directory_.Path(); }
  std::string PathOf(const std::string& name) const { return directory_.PathOf(name); }
  // Writes a file and gives its path.
  std::string Make(const std::string& name, std::string_view content, mode_t mode = 0644) const {
    const std::string path = PathOf(name);
    EXPECT_TRUE(ReplaceFile(path, content, mode));
    return path;
  }
  static std::string Content(const std::string& path) { return ReadFile(path).value_or("<unreadable>"); }

 private:
  TempDir directory_{"files"};
};

}  // namespace orva::test
