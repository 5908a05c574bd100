// Empty scrubbing files in the sandbox, and the keys of a section set or read as plain strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include <orva/platform/containers.h>
#include <orva/storage/data_scrubbing.h>

#include "base/file.h"

namespace orva::test {

inline constexpr const char* kScrubbingConfigFile = "/usr/orva/etc/datascrubbing.conf";
inline constexpr const char* kScrubbingStatusFile = "/var/lib/datascrubbing/datascrubbing.status";
inline constexpr const char* kScrubbingConfigCopy = "/run/space/datascrubbing.conf.tmp";
inline constexpr const char* kScrubbingStatusCopy = "/run/space/datascrubbing.status.tmp";

using Keys = std::map<std::string, std::string>;

// Both real files empty and no read copies.
inline void EmptyScrubbingFiles() {
  ASSERT_TRUE(MakeDirectory("/usr/orva/etc", 0755));
  ASSERT_TRUE(MakeDirectory("/var/lib/datascrubbing", 0755));
  ASSERT_TRUE(MakeDirectory("/run/space", 0755));
  for (const char* file : {kScrubbingConfigFile, kScrubbingStatusFile}) ASSERT_TRUE(ReplaceFile(file, ""));
  for (const char* file : {kScrubbingConfigCopy, kScrubbingStatusCopy}) std::remove(file);
}

inline void SetKeys(const char* section, const Keys& keys) {
  OLIBCSzHash* hash = OLIBCSzHashAlloc(512);
  for (const auto& [key, value] : keys) OLIBCSzHashSetValue(&hash, key.c_str(), value.c_str());
  EXPECT_EQ(ORVASpaceDataScrubbingSetSection(section, hash), 0) << section;
  OLIBCSzHashFree(hash);
}

// The stored value, or "(none)" when it cannot be read.
inline std::string KeyOf(const char* section, const char* key) {
  char value[4096] = "";
  return ORVASpaceDataScrubbingGetSectionValue(section, key, value, sizeof value) == 0 ? value : "(none)";
}

}  // namespace orva::test
