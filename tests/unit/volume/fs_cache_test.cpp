// The file-system facts cache as its writer leaves it, its nodes, and the one-shot volume-path hand-over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/volume_conf.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Checks the cache reader against hand-written files, then the node functions on lists built in
// memory, and last the volume-path hand-over through its file in /tmp. The cache tests share a
// fixture that empties /run/space, so each starts with no cache file. Lists are flattened into
// vectors of values, which lets one comparison cover order and content. The hand-over tests have
// no fixture: each first removes or replaces the file itself, since a leftover would count as a
// path waiting to be taken.
constexpr char kCache[] = "/run/space/cache_filesystem_info";

// Each block as the writer prints it.
std::string Block(const std::string& name, int expansible, int sixtyFourBit, const std::string& limit) {
  // The limit goes in as text, so turning digits into a number is left wholly to the reader.
  // Block("md2", 1, 0, "5") gives "[md2]", then is_expansible=1, is_64bit=0 and
  // expansible_size_limit=5, each value followed by a blank.
  return "[" + name + "]\n\t is_expansible=" + std::to_string(expansible) +
         " \n\t is_64bit=" + std::to_string(sixtyFourBit) + " \n\t expansible_size_limit=" + limit + " \n";
}

// A copy of a node's values without its link. The name is held as a std::string, so facts compare
// by content and outlive the list they came from.
struct Fact {
  std::string name;
  int32_t expansible;
  int32_t sixtyFourBit;
  uint64_t limit;
  bool operator==(const Fact&) const = default;
};

// Keeps the list's order; a null list gives an empty vector. Each node must have a name, because a
// std::string cannot be built from a null pointer.
std::vector<Fact> FactsOf(const VolFSCache* list) {
  std::vector<Fact> facts;
  for (; list; list = list->next) {
    facts.push_back({list->name, list->is_expansible, list->is_64bit, list->expansible_size_limit});
  }
  return facts;
}

// The filter borrows the name, so it must not be freed like an allocated node. Its other fields
// stay zero and still match blocks where they are 1, which shows that the name alone decides.
VolFSCache Filter(const char* name) {
  VolFSCache filter{};
  filter.name = const_cast<char*>(name);
  return filter;
}

class FsCache : public testing::Test {
 protected:
  // The whole directory goes, not just the file, because one test puts a directory at the cache
  // path.
  void SetUp() override {
    fs::remove_all("/run/space");
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    ClearSyslog();
  }
};

TEST_F(FsCache, ReadsEveryBlockIntoNodesInReverseOrder) {
  // The md3 block leaves out two keys, which must read as 0. The last limit is 2^64-1, the largest
  // value the field holds, so a signed parse would not bring it through.
  ASSERT_TRUE(ReplaceFile(kCache, Block("md2", 1, 0, "118747255799808") + Block("vg1/volume_1", 0, 1, "0") +
                                      "[md3]\n\t is_64bit=1 \n" + Block("md4", 1, 1, "18446744073709551615")));
  Owned<VolFSCache> list;
  EXPECT_EQ(ORVAVolFSCacheEnum(nullptr, Out(list)), 4);
  const std::vector<Fact> wanted = {
      {"md4", 1, 1, UINT64_MAX}, {"md3", 0, 1, 0}, {"vg1/volume_1", 0, 1, 0}, {"md2", 1, 0, 118747255799808ULL}};
  EXPECT_EQ(FactsOf(list.get()), wanted);

  // The count alone, without a list to hand out.
  EXPECT_EQ(ORVAVolFSCacheEnum(nullptr, nullptr), 4);

  // A filter keeps the block of its name; a filter without one keeps all.
  const VolFSCache one = Filter("vg1/volume_1");
  EXPECT_EQ(ORVAVolFSCacheEnum(&one, Out(list)), 1);
  EXPECT_EQ(FactsOf(list.get()), std::vector<Fact>{wanted[2]});
  const VolFSCache none = Filter("md9");
  VolFSCache* untouched = nullptr;
  EXPECT_EQ(ORVAVolFSCacheEnum(&none, &untouched), 0);
  EXPECT_EQ(untouched, nullptr);
  const VolFSCache nameless = Filter(nullptr);
  EXPECT_EQ(ORVAVolFSCacheEnum(&nameless, Out(list)), 4);
}

TEST_F(FsCache, AMissingOrEmptyFileHoldsNoNode) {
  VolFSCache* list = nullptr;
  EXPECT_EQ(ORVAVolFSCacheEnum(nullptr, &list), 0);
  ASSERT_TRUE(ReplaceFile(kCache, ""));
  EXPECT_EQ(ORVAVolFSCacheEnum(nullptr, &list), 0);
  // An unreadable file too.
  fs::remove(kCache);
  // A directory in the file's place makes reading fail even for root, whom permission bits would
  // not stop.
  ASSERT_TRUE(fs::create_directory(kCache));
  EXPECT_EQ(ORVAVolFSCacheEnum(nullptr, &list), 0);
  EXPECT_EQ(list, nullptr);
}

TEST_F(FsCache, NodesArePushedAtTheHeadAndFoundByName) {
  Owned<VolFSCache> list;
  VolFSCache* head = nullptr;
  // The repeated name is deliberate: pushing does not merge duplicates, and the later md2 ends up
  // at the head, in front of md3 and the first md2.
  for (const char* name : {"md2", "md3", "md2"}) {
    VolFSCache* node = ORVAVolFSCacheAlloc();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->expansible_size_limit, 0u);
    node->name = strdup(name);
    EXPECT_EQ(ORVAVolFSCachePush(&head, node), 0);
  }
  list.reset(head);
  EXPECT_EQ(ORVAVolFSCachePush(nullptr, head), -1);
  EXPECT_EQ(ORVAVolFSCachePush(&head, nullptr), -1);

  VolFSCache* found = nullptr;
  EXPECT_EQ(ORVAVolFSCacheSearch(nullptr, head, &found), 1);
  EXPECT_EQ(found, head);
  const VolFSCache md2 = Filter("md2");
  // Two nodes are called md2, yet the answer is 1: the search reports the first match from the
  // head, not a count.
  EXPECT_EQ(ORVAVolFSCacheSearch(&md2, head, &found), 1);
  EXPECT_EQ(found, head);
  const VolFSCache md3 = Filter("md3");
  EXPECT_EQ(ORVAVolFSCacheSearch(&md3, head, &found), 1);
  EXPECT_EQ(found, head->next);
  const VolFSCache md9 = Filter("md9");
  // Cleared because it still points at md3, which would hide whether a failed search leaves it
  // alone.
  found = nullptr;
  EXPECT_EQ(ORVAVolFSCacheSearch(&md9, head, &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(ORVAVolFSCacheSearch(nullptr, nullptr, &found), 0);

  // A pushed node that leads a chain brings all of it.
  Owned<VolFSCache> chain(ORVAVolFSCacheAlloc());
  chain->next = ORVAVolFSCacheAlloc();
  // Both owners let go before the push. If list still owned the old head, the reset below would
  // free nodes that the new chain links to.
  head = list.release();
  EXPECT_EQ(ORVAVolFSCachePush(&head, chain.release()), 0);
  list.reset(head);
  // Skips the two chain nodes, which were given no name, and counts the three older ones behind
  // them.
  EXPECT_EQ(FactsOf(head->next->next).size(), 3u);
  ORVAVolFSCacheFree(nullptr);
}

constexpr char kHandOver[] = "/tmp/vkov_volume_info";

TEST(VolumePathHandOver, HandsAPathOverOnce) {
  fs::remove(kHandOver);
  ASSERT_EQ(ORVAVolumePathSetForVKOV("/volume1"), 0);
  EXPECT_EQ(ReadFile(kHandOver), "volume_path=\"/volume1\"\n");
  // The last path set is the one handed over.
  ASSERT_EQ(ORVAVolumePathSetForVKOV("/volume2"), 0);
  char path[32] = "";
  EXPECT_EQ(ORVAVolumePathGetForVKOV(path, sizeof path), 0);
  EXPECT_STREQ(path, "/volume2");
  EXPECT_FALSE(Exists(kHandOver));
  // With the file gone the answer is 1, distinct from the -1 of an error, and the caller's buffer
  // keeps its text.
  EXPECT_EQ(ORVAVolumePathGetForVKOV(path, sizeof path), 1);
  EXPECT_STREQ(path, "/volume2");
}

TEST(VolumePathHandOver, ConsumesTheFileWhateverItHolds) {
  struct Case {
    const char* content;
    std::size_t room;
    int wanted;
    const char* path;
  };
  // A file without the key answers 1, like a missing file. In the last case "/volume12" needs 10
  // bytes with its terminator but only 8 are offered, so the call fails and the path is lost with
  // the file.
  const Case cases[] = {
      {"other=\"x\"\n", 32, 1, ""},
      {"# note\n volume_path = /volume3 \n", 32, 0, "/volume3"},
      {"volume_path=\"/volume12\"\n", 8, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_TRUE(ReplaceFile(kHandOver, c.content));
    char path[32] = "";
    EXPECT_EQ(ORVAVolumePathGetForVKOV(path, c.room), c.wanted);
    EXPECT_STREQ(path, c.path);
    EXPECT_FALSE(Exists(kHandOver));
  }
  // What another user left in /tmp is removed, not taken.
  ASSERT_TRUE(ReplaceFile(kHandOver, "volume_path=\"/volume9\"\n"));
  // The content is valid, so the foreign owner alone explains the refusal. Changing the owner
  // needs root.
  ASSERT_EQ(chown(kHandOver, 1234, 1234), 0);
  char path[32] = "";
  EXPECT_EQ(ORVAVolumePathGetForVKOV(path, sizeof path), -1);
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(Exists(kHandOver));
}

TEST(VolumePathHandOver, RefusesBadArgumentsAndPathsItCannotHold) {
  fs::remove(kHandOver);
  char path[32];
  EXPECT_EQ(ORVAVolumePathGetForVKOV(nullptr, sizeof path), -1);
  EXPECT_EQ(ORVAVolumePathGetForVKOV(path, 0), -1);
  EXPECT_EQ(ORVAVolumePathSetForVKOV(nullptr), -1);
  // Written as it is, the line break would turn the value into two lines, the second a volume_path
  // entry of its own.
  EXPECT_EQ(ORVAVolumePathSetForVKOV("/volume1\nvolume_path=\"/etc\""), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Exists(kHandOver));
  // A caller that asks wrongly still ends the hand-over.
  for (const std::size_t room : {sizeof path, std::size_t{0}}) {
    ASSERT_EQ(ORVAVolumePathSetForVKOV("/volume1"), 0);
    EXPECT_EQ(ORVAVolumePathGetForVKOV(room ? nullptr : path, room), -1);
    EXPECT_FALSE(Exists(kHandOver)) << room;
  }
  // A hand-over that cannot be written.
  ClearSyslog();
  ASSERT_TRUE(fs::create_directory(kHandOver));
  // A directory with something in it can be neither replaced by a rename nor removed by a plain
  // remove, so the setter cannot clear its way.
  ASSERT_TRUE(fs::create_directory(std::string(kHandOver) + "/keep"));
  EXPECT_EQ(ORVAVolumePathSetForVKOV("/volume1"), -1);
  const auto logged = LinesWith("Failed to set volume path for vkov");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, "Failed to set volume path for vkov");
  fs::remove_all(kHandOver);
}

}  // namespace
}  // namespace orva::test
