// A fresh directory per test, and the files in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <orva/platform/errors.h>

#include "base/file.h"

namespace orva::test {

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orva-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    OLIBCErrSetEx(0, nullptr, 0);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  const std::string& directory() const { return directory_; }
  std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }
  // Writes a file and gives its path.
  std::string Make(const std::string& name, std::string_view content, mode_t mode = 0644) const {
    const std::string path = PathOf(name);
    EXPECT_TRUE(ReplaceFile(path, content, mode));
    return path;
  }
  static std::string Content(const std::string& path) { return ReadFile(path).value_or("<unreadable>"); }

 private:
  std::string directory_;
};

}  // namespace orva::test
