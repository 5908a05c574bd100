// Empty scrubbing files, sections read back and written as the tests need them, and an array's md sysfs attributes
// faked as plain files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/storage/data_scrubbing.h>

#include "base/file.h"
#include "base/text.h"

namespace orva::test {

using Pairs = std::map<std::string, std::string>;

constexpr const char* kConfigFile = "/usr/orva/etc/datascrubbing.conf";
constexpr const char* kStatusFile = "/var/lib/datascrubbing/datascrubbing.status";

// A section as both files hold it; empty when it is in neither.
inline Pairs SectionOf(const std::string& section) {
  Pairs pairs;
  for (const char* file : {kConfigFile, kStatusFile}) {
    OLIBCSzHash* hash = nullptr;
    if (OLIBCFileGetSection(file, section.c_str(), &hash) == 1) {
      OLIBCSzList* keys = nullptr;
      OLIBCSzHashEnumKey(hash, &keys);
      for (int i = 0; i < keys->count; ++i) pairs[keys->items[i]] = OLIBCSzHashGetValue(hash, keys->items[i]);
      OLIBCSzListFree(keys);
    }
    OLIBCSzHashFree(hash);
  }
  return pairs;
}

inline std::string ValueOf(const std::string& section, const std::string& key) {
  const Pairs pairs = SectionOf(section);
  const auto found = pairs.find(key);
  return found == pairs.end() ? "(none)" : found->second;
}

inline void WriteSection(const std::string& section, const Pairs& pairs) {
  OLIBCSzHash* hash = OLIBCSzHashAlloc(512);
  for (const auto& [key, value] : pairs) OLIBCSzHashSetValue(&hash, key.c_str(), value.c_str());
  ASSERT_EQ(ORVASpaceDataScrubbingSetSection(section.c_str(), hash), 0) << section;
  OLIBCSzHashFree(hash);
}

inline std::string MdAttribute(int md, const char* attribute) { return Format("/sys/block/md%d/md/%s", md, attribute); }

// The attributes sync_min and sync_action of array N, empty.
inline void FakeMdAttributes(int md) {
  ASSERT_TRUE(MakeDirectory(Format("/sys/block/md%d", md), 0755));
  ASSERT_TRUE(MakeDirectory(Format("/sys/block/md%d/md", md), 0755));
  for (const char* attribute : {"sync_min", "sync_action"}) ASSERT_TRUE(ReplaceFile(MdAttribute(md, attribute), ""));
}

// No array in md sysfs.
inline void NoMdAttributes() {
  for (const std::string& name : EntriesOf("/sys/block")) std::filesystem::remove_all("/sys/block/" + name);
}

// What an attribute was last written; "(none)" when it is not there.
inline std::string AttributeOf(int md, const char* attribute) {
  return ReadFile(MdAttribute(md, attribute)).value_or("(none)");
}

// Both files empty, no read copies.
inline void EmptyScrubbingFiles() {
  ASSERT_TRUE(MakeDirectory("/var/lib/datascrubbing", 0755));
  ASSERT_TRUE(MakeDirectory("/usr/orva/etc", 0755));
  ASSERT_TRUE(MakeDirectory("/run/space", 0755));
  for (const char* file : {kConfigFile, kStatusFile}) ASSERT_TRUE(ReplaceFile(file, ""));
  for (const char* file : {"/run/space/datascrubbing.conf.tmp", "/run/space/datascrubbing.status.tmp"}) {
    std::remove(file);
  }
}

}  // namespace orva::test
