// The volume table's reader: every word of a line, short and damaged lines, the filter, and a missing table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/volume_table.h>

#include "base/file.h"
#include "base/owned.h"

namespace {

using orva::Owned;

// Writes table text to VOLUME_TABLE_FILE and checks the list that OLIBVolumeTableEnum builds from
// it, or the error it leaves. Each test starts with no table and a cleared error slot, so a test
// that needs a table calls Write first. The call answers with the number of entries kept, or -1.
// ReadsOf flattens the chain into Read values, so that one comparison covers order, length and
// every field.
class VolumeTableReader : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orva::MakeDirectory("/run/orvastorage", 0755));
    std::remove(VOLUME_TABLE_FILE);
    OLIBCErrSetEx(0, nullptr, 0);
  }
  // A failed assertion here returns from this helper only; the test that called it goes on.
  static void Write(std::string_view content) { ASSERT_TRUE(orva::ReplaceFile(VOLUME_TABLE_FILE, content)); }
};

// Values are given by position, and containerType stands before location, although a table line
// has its loc- word before its cnr- word.
struct Read {
  std::string device, mountPath;
  uint32_t status, buildState, containerType, location;
  bool operator==(const Read&) const = default;
};

// GoogleTest prints a Read through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Read& r) {
  return out << r.device << " " << r.mountPath << " " << r.status << " " << r.buildState << " " << r.containerType
             << " " << r.location;
}

std::vector<Read> ReadsOf(const VolumeTableEntry* list) {
  std::vector<Read> reads;
  for (; list; list = list->pNext) {
    reads.push_back(
        {list->szDevice, list->szMountPath, list->status, list->buildState, list->containerType, list->location});
  }
  return reads;
}

TEST_F(VolumeTableReader, ReadsEveryWordAndSkipsLinesThatNameNoVolume) {
  // A device word that fills the whole field size; its line is dropped whole, not cut to fit.
  const std::string tooLong(VOLUME_TABLE_FIELD_SIZE, 'd');
  // Nine lines, of which six are entries: the empty line, the one with a device alone and the one
  // with the overlong device are skipped. Runs of blanks and tabs separate words as a single space
  // does.
  Write(
      "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n"
      "/dev/vg1/lv /volume2 not_support building loc-internal cnr-cross\n"
      "-  /volume3\tcrashed not-building loc-internal cnr-eunit\n"
      "/dev/md4 /volume4 odd odd loc-elsewhere cnr-none\n"
      "/dev/md5 /volume5 normal not-building loc-internal cnr-what\n"
      "\n"
      "/dev/md6\n" +
      tooLong + " /volume7 normal not-building loc-internal cnr-none\n" + "/dev/md8 /volume8\n");
  VolumeTableEntry* list = nullptr;
  ASSERT_EQ(OLIBVolumeTableEnum(nullptr, nullptr, &list), 6);
  const Owned<VolumeTableEntry> owner(list);
  // An unknown word does not cost the line its entry: "odd" reads as unknown, "loc-elsewhere" as 0
  // and "cnr-what" the same as cnr-none. The last line stops after its mount path, so its four
  // numbers stay 0.
  const std::vector<Read> expected = {
      {"/dev/md2", "/volume1", VOLUME_TABLE_STATUS_NORMAL, VOLUME_TABLE_NOT_BUILDING, VOLUME_TABLE_CNR_INTERNAL,
       VOLUME_TABLE_LOC_INTERNAL},
      {"/dev/vg1/lv", "/volume2", VOLUME_TABLE_STATUS_NORMAL, VOLUME_TABLE_BUILDING, VOLUME_TABLE_CNR_CROSS,
       VOLUME_TABLE_LOC_INTERNAL},
      {"-", "/volume3", VOLUME_TABLE_STATUS_CRASHED, VOLUME_TABLE_NOT_BUILDING, VOLUME_TABLE_CNR_EUNIT,
       VOLUME_TABLE_LOC_INTERNAL},
      {"/dev/md4", "/volume4", VOLUME_TABLE_STATUS_UNKNOWN, VOLUME_TABLE_BUILD_UNKNOWN, VOLUME_TABLE_CNR_NONE, 0},
      {"/dev/md5", "/volume5", VOLUME_TABLE_STATUS_NORMAL, VOLUME_TABLE_NOT_BUILDING, VOLUME_TABLE_CNR_NONE,
       VOLUME_TABLE_LOC_INTERNAL},
      {"/dev/md8", "/volume8", 0, 0, 0, 0},
  };
  EXPECT_EQ(ReadsOf(list), expected);
}

// The filter sees every entry with the caller's argument; an answer of 0 keeps it, any other drops it.
TEST_F(VolumeTableReader, KeepsTheEntriesTheFilterAnswersZeroFor) {
  Write(
      "/dev/md2 /volume1 normal not-building loc-internal cnr-internal\n"
      "/dev/md3 /volume2 normal not-building loc-internal cnr-internal\n"
      "/dev/md4 /volume3 normal not-building loc-internal cnr-internal\n");
  struct Seen {
    std::vector<std::string> paths;
  } seen;
  // The lambda captures nothing, so that it converts to a plain function pointer; what it records
  // travels through the argument.
  const auto filter = [](const VolumeTableEntry* entry, void* argument) {
    auto* s = static_cast<Seen*>(argument);
    s->paths.push_back(entry->szMountPath);
    const std::string path = entry->szMountPath;
    return path == "/volume1" ? 0 : path == "/volume2" ? 1 : 3;
  };
  VolumeTableEntry* list = nullptr;
  // The answer counts the one entry kept, not the three the filter saw.
  ASSERT_EQ(OLIBVolumeTableEnum(filter, &seen, &list), 1);
  const Owned<VolumeTableEntry> owner(list);
  EXPECT_EQ(seen.paths, (std::vector<std::string>{"/volume1", "/volume2", "/volume3"}));
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->szMountPath, "/volume1");
  EXPECT_EQ(list->pNext, nullptr);
}

TEST_F(VolumeTableReader, MissingDamagedAndBadArguments) {
  VolumeTableEntry* list = nullptr;
  // No table is an empty answer without an error, unlike a damaged one, which is -1.
  EXPECT_EQ(OLIBVolumeTableEnum(nullptr, nullptr, &list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(OLIBCErrGet(), 0);

  // The length of 25 takes in the null byte after the 24 characters of text; without it the string
  // would end before that byte and the line would be sound.
  Write(std::string("/dev/md2 /volume1 normal\0", 25));
  EXPECT_EQ(OLIBVolumeTableEnum(nullptr, nullptr, &list), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STATE_FILE);
  EXPECT_EQ(list, nullptr);

  EXPECT_EQ(OLIBVolumeTableEnum(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  VolumeTableEntry placeholder{};
  // The failing call must leave the caller's pointer as it was.
  list = &placeholder;
  EXPECT_EQ(OLIBVolumeTableEnum(nullptr, nullptr, &list), -1);
  EXPECT_EQ(list, &placeholder);
}

}  // namespace
