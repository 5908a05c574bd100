// The scrubbing files in the sandbox: both emptied, sections written and read back as the tests need them, and an
// array's md sysfs attributes faked as plain files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/storage/data_scrubbing.h>

#include "base/file.h"
#include "base/text.h"

namespace orva::test {

using Pairs = std::map<std::string, std::string>;

inline constexpr const char* kConfigFile = "/usr/orva/etc/datascrubbing.conf";
inline constexpr const char* kStatusFile = "/var/lib/datascrubbing/datascrubbing.status";
inline constexpr const char* kConfigCopy = "/run/space/datascrubbing.conf.tmp";
inline constexpr const char* kStatusCopy = "/run/space/datascrubbing.status.tmp";

// A platform hash made from pairs, freed with the owner.
struct Hash {
  explicit Hash(const Pairs& pairs = {}) : raw(OLIBCSzHashAlloc(512)) {
    for (const auto& [key, value] : pairs) OLIBCSzHashSetValue(&raw, key.c_str(), value.c_str());
  }
  ~Hash() { OLIBCSzHashFree(raw); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  OLIBCSzHash* raw;
};

// What one file holds in a section; empty when the section is not there.
inline Pairs SectionOf(const char* file, const std::string& section) {
  OLIBCSzHash* hash = nullptr;
  Pairs pairs;
  if (OLIBCFileGetSection(file, section.c_str(), &hash) == 1) {
    OLIBCSzList* keys = nullptr;
    OLIBCSzHashEnumKey(hash, &keys);
    for (int i = 0; keys && i < keys->count; ++i) pairs[keys->items[i]] = OLIBCSzHashGetValue(hash, keys->items[i]);
    OLIBCSzListFree(keys);
  }
  OLIBCSzHashFree(hash);
  return pairs;
}

// A section as both files hold it; empty when it is in neither.
inline Pairs SectionOf(const std::string& section) {
  Pairs pairs = SectionOf(kConfigFile, section);
  for (auto& [key, value] : SectionOf(kStatusFile, section)) pairs[key] = std::move(value);
  return pairs;
}

// A value as the files hold it; "(none)" when it is in neither.
inline std::string ValueOf(const std::string& section, const std::string& key) {
  const Pairs pairs = SectionOf(section);
  const auto found = pairs.find(key);
  return found == pairs.end() ? "(none)" : found->second;
}

// A value as the library reads it, through its copies; "(none)" when it cannot be read.
inline std::string KeyOf(const char* section, const char* key) {
  char value[4096] = "";
  return ORVASpaceDataScrubbingGetSectionValue(section, key, value, sizeof value) == 0 ? value : "(none)";
}

// The keys written through the library's section writer.
inline void WriteSection(const std::string& section, const Pairs& pairs) {
  const Hash hash(pairs);
  EXPECT_EQ(ORVASpaceDataScrubbingSetSection(section.c_str(), hash.raw), 0) << section;
}

// "ScrubbingGeneral" as the reset writes it, in the configuration file.
inline Pairs DefaultGeneralConfig() {
  return {{"raid5datascrubbingschedule", ""},        {"schedulestarttime", "0"},
          {"scheduleplan", std::string(168, '1')},   {"scheduleinterval", ""},
          {"scheduleruntimeoption", "run_all_time"}, {"scheduleenabled", "0"}};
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
  for (const char* file : {kConfigCopy, kStatusCopy}) std::remove(file);
}

}  // namespace orva::test
