// The space meta registry: both shapes of the file, filters, single sections, the full rewrite, and the list helpers.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_meta.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

namespace {
// What the last store of a space's texts was handed: the space path and the entry (nothing for a removal).
struct Stored {
  // The path comes from the space record, not from the entry, so a test can check the two apart.
  std::string path;
  std::optional<SpaceMeta> entry;
};
// One element for each call, in call order. It outlives a single test, so the fixture's SetUp
// clears it.
std::vector<Stored> gStored;
}  // namespace

// The store of the texts on disks, in place of the library's, which cannot store them yet.
int SpaceMetaSetEx(const SpaceInfo* pSpace, const SpaceMeta* pMeta) {
  // The entry is copied because the tests read it after the call that passed it has returned.
  // Nothing is written to the registry file here, which the update test depends on.
  gStored.push_back({pSpace->szPath, pMeta ? std::optional<SpaceMeta>(*pMeta) : std::nullopt});
  return 0;
}

namespace orva::test {
namespace {

// The texts of an entry as plain strings, so that entries can be compared and written as literals.
// The order path, reuse id, desc, vol_desc is relied on by the brace lists throughout, and it is
// not the order of the keys in the file.
struct Texts {
  std::string path, reuseId, desc, volDesc;
  bool operator==(const Texts&) const = default;
};

// Lets a failed comparison print the texts in readable form.
std::ostream& operator<<(std::ostream& out, const Texts& t) {
  return out << "[" << t.path << "] reuse=" << t.reuseId << " desc=" << t.desc << " vol_desc=" << t.volDesc;
}

// The caller owns the result. It either lets the owner free it after a call or releases it into a
// list.
Owned<SpaceMeta> Entry(const Texts& texts) {
  Owned<SpaceMeta> entry(ORVASpaceMetaAlloc());
  CopyText(entry->szPath, texts.path);
  CopyText(entry->szReuseId, texts.reuseId);
  CopyText(entry->szDesc, texts.desc);
  CopyText(entry->szVolDesc, texts.volDesc);
  return entry;
}

// Reads this one entry and ignores its link; the overload below walks a whole list.
Texts TextsOf(const SpaceMeta& entry) { return {entry.szPath, entry.szReuseId, entry.szDesc, entry.szVolDesc}; }

std::vector<Texts> TextsOf(const SpaceMeta* list) {
  // An empty list, given as null, yields an empty vector.
  std::vector<Texts> texts;
  for (; list; list = list->pNext) texts.push_back(TextsOf(*list));
  return texts;
}

// A list of entries in order.
Owned<SpaceMeta> ListOf(const std::vector<Texts>& entries) {
  SpaceMeta* head = nullptr;
  // The push appends, so the order is kept. Each entry is released into the chain, which the
  // returned owner then holds as a whole.
  for (const auto& texts : entries) ORVASpaceMetaPush(&head, Entry(texts).release());
  return Owned<SpaceMeta>(head);
}

std::vector<Texts> Enumerated(const SpaceMetaFilter* filter = nullptr) {
  SpaceMeta* list = nullptr;
  // A count of 0 is a valid answer; only a negative one is a failure.
  EXPECT_GE(ORVASpaceMetaEnum(filter, &list), 0);
  // Takes the list at once, so that it is freed on return, after the texts have been copied out.
  const Owned<SpaceMeta> owner(list);
  return TextsOf(list);
}

// The mix matters: a section with two texts, one with a single text, one with none and one with
// all three, so that keys left out and keys written empty both occur. Tests pick entries by index,
// [2] as the bare one and [3] as the full one, and the reader test relies on /dev/vg2 being last.
const std::vector<Texts> kEntries = {
    {"/dev/vg1", "reuse_3", "pool of photos", ""},
    {"/dev/vg1/volume_1", "", "", "family"},
    {"/dev/md2", "", "", ""},
    {"/dev/vg2", "reuse_12", "backup", "weekly"},
};

// The sibling of the full rewrite, which is not the single-section writers' one.
constexpr const char* kRewriteSibling = SPACE_META_FILE ".whole.tmp";

// A child that rewrites the registry from a list until Stop. It starts before the constructor returns, having
// rewritten once; it ends with 0 only when every rewrite answered 0.
class Rewriter {
 public:
  // When a pipe cannot be made, no child is started: pid_ stays -1, Started answers false and Stop
  // answers -1.
  explicit Rewriter(const SpaceMeta* list) {
    int started[2], stop[2];
    if (pipe(started) != 0 || pipe(stop) != 0) return;
    pid_ = Spawn([&] {
      // The child must drop its own copy of the write end. While it held one, the pipe would not
      // hang up when the parent closes its end, and the loop would not finish.
      close(stop[1]);
      for (int round = 0;; ++round) {
        if (ORVASpaceMetaDump2File(list) != 0) return 1;
        // One byte is sent after the first rewrite only. Later rounds write nothing, so the pipe
        // cannot fill up and block the child.
        if (round == 0 && write(started[1], "y", 1) != 1) return 1;
        pollfd closed{.fd = stop[0], .events = POLLIN, .revents = 0};
        // With a timeout of 0 this only looks. It answers 0 while the parent holds the write end,
        // and otherwise once the close has hung up the pipe, so a stop takes effect between two
        // rewrites and not within one.
        if (poll(&closed, 1, 0) != 0) return 0;
      }
    });
    close(stop[0]);
    // The parent's copy is closed before the read below. If the child ends without sending its
    // byte, the read then meets the end of the file and started_ becomes false, instead of waiting
    // for good.
    close(started[1]);
    stop_ = stop[1];
    char ignored = 0;
    started_ = read(started[0], &ignored, 1) == 1;
    close(started[0]);
  }
  // A copy would hold the same child and pipe end, and both objects would close and reap them.
  Rewriter(const Rewriter&) = delete;
  Rewriter& operator=(const Rewriter&) = delete;
  // Ends the child also when a failed assertion leaves the test early.
  ~Rewriter() { Stop(); }
  bool Started() const { return started_; }
  // The child's wait status: 0 when every rewrite succeeded.
  int Stop() {
    if (pid_ < 0) return -1;
    // Closing the write end is the stop signal itself; no byte is sent. It has to come before the
    // reaping, which waits for the child to end.
    close(stop_);
    // The pid is set to -1 as it is handed over, so the destructor's call after an explicit Stop
    // does nothing.
    return Reap(std::exchange(pid_, -1));
  }

 private:
  pid_t pid_ = -1;
  // The write end of the stop pipe, which the child watches from the other side.
  int stop_ = -1;
  bool started_ = false;
};

class SpaceMetaRegistry : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeDirectory("/run/space", 0755));
    std::remove(SPACE_META_FILE);
    std::remove(SPACE_META_FILE ".tmp");
    // This also removes an empty directory, which the failed-rewrite test can leave at this path
    // if it stops early.
    std::remove(kRewriteSibling);
    gStored.clear();
    // Cleared so that an error code seen in a test was set by that test.
    OLIBCErrSetEx(0, nullptr, 0);
  }
  // "(none)" keeps a missing file apart from an empty one, which reads as "".
  static std::string File() { return ReadFile(SPACE_META_FILE).value_or("(none)"); }
  static void Register(const Texts& texts) {
    ASSERT_EQ(ORVASpaceMetaRegister(texts.path.c_str(), Entry(texts).get()), 0);
  }
};

TEST_F(SpaceMetaRegistry, TheFullRewriteAndSingleSectionsReadAlike) {
  const auto list = ListOf(kEntries);
  // The rewrite writes all three keys, the empty ones too, and puts a blank after the tab. The
  // single-section writer further down leaves empty texts out and writes no blank. Reading has to
  // give the same entries for both shapes.
  ASSERT_EQ(ORVASpaceMetaDump2File(list.get()), 0);
  EXPECT_EQ(File(),
            "[/dev/vg1]\n\t desc=\"pool of photos\"\n\t vol_desc=\"\"\n\t reuse_space_id=\"reuse_3\"\n"
            "[/dev/vg1/volume_1]\n\t desc=\"\"\n\t vol_desc=\"family\"\n\t reuse_space_id=\"\"\n"
            "[/dev/md2]\n\t desc=\"\"\n\t vol_desc=\"\"\n\t reuse_space_id=\"\"\n"
            "[/dev/vg2]\n\t desc=\"backup\"\n\t vol_desc=\"weekly\"\n\t reuse_space_id=\"reuse_12\"\n");
  EXPECT_EQ(Enumerated(), kEntries);

  // The file must go first: registering a path that already has a section is refused.
  std::remove(SPACE_META_FILE);
  for (const auto& texts : kEntries) Register(texts);
  EXPECT_EQ(File(),
            "[/dev/vg1]\n\tdesc=\"pool of photos\"\n\treuse_space_id=\"reuse_3\"\n"
            "[/dev/vg1/volume_1]\n\tvol_desc=\"family\"\n"
            "[/dev/md2]\n"
            "[/dev/vg2]\n\tdesc=\"backup\"\n\tvol_desc=\"weekly\"\n\treuse_space_id=\"reuse_12\"\n");
  EXPECT_EQ(Enumerated(), kEntries);
}

// A selector must find its key present and equal: an absent key matches no selector, not even an empty one.
TEST_F(SpaceMetaRegistry, FiltersSelectOnEveryGivenKey) {
  // The entries are registered one by one and not rewritten as a whole, because only this way do
  // empty texts have no key. After a full rewrite, reuse_space_id="" would be present in two
  // sections, and the row with the empty reuse id would not test an absent key.
  for (const auto& texts : kEntries) Register(texts);
  struct Case {
    const char* what;
    SpaceMetaFilter filter;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"none", {}, {"/dev/vg1", "/dev/vg1/volume_1", "/dev/md2", "/dev/vg2"}},
      {"path", {.szPath = "/dev/vg2"}, {"/dev/vg2"}},
      {"unknown path", {.szPath = "/dev/vg9"}, {}},
      {"reuse id", {.szReuseId = "reuse_3"}, {"/dev/vg1"}},
      {"empty reuse id skips sections without the key", {.szReuseId = ""}, {}},
      {"desc", {.szDesc = "backup"}, {"/dev/vg2"}},
      {"vol_desc", {.szVolDesc = "family"}, {"/dev/vg1/volume_1"}},
      {"path and a desc it lacks", {.szPath = "/dev/vg1", .szDesc = "backup"}, {}},
      {"desc and vol_desc", {.szDesc = "backup", .szVolDesc = "weekly"}, {"/dev/vg2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> paths;
    for (const auto& texts : Enumerated(&c.filter)) paths.push_back(texts.path);
    EXPECT_EQ(paths, c.paths) << c.what;
    // Without a list to fill, the call still answers the number of matches.
    EXPECT_EQ(ORVASpaceMetaEnum(&c.filter, nullptr), static_cast<int>(c.paths.size())) << c.what;
  }
}

TEST_F(SpaceMetaRegistry, GetAnswersTheEntryOrNoSection) {
  SpaceMeta* entry = nullptr;
  // SetUp removed the file. Listing a missing registry is no failure and gives 0 entries, while
  // asking for one entry fails, with the same code as an unknown path.
  EXPECT_EQ(ORVASpaceMetaEnum(nullptr, &entry), 0);
  EXPECT_EQ(ORVASpaceMetaGet("/dev/vg1", &entry), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SECTION);

  for (const auto& texts : kEntries) Register(texts);
  ASSERT_EQ(ORVASpaceMetaGet("/dev/vg2", &entry), 0);
  const Owned<SpaceMeta> owner(entry);
  EXPECT_EQ(TextsOf(*entry), kEntries[3]);
  EXPECT_EQ(entry->pNext, nullptr);

  SpaceMeta* none = nullptr;
  // Cleared again, since the same code was set by the failed call at the start of the test and
  // would satisfy the check below.
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVASpaceMetaGet("/dev/vg9", &none), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SECTION);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ORVASpaceMetaGet(nullptr, &none), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVASpaceMetaGet("/dev/vg2", nullptr), -1);
}

TEST_F(SpaceMetaRegistry, RegisterAndUnregisterOneSection) {
  Register(kEntries[0]);
  // The path argument names the section, not the entry: this entry carries /dev/vg2, but the call
  // is refused because /dev/vg1 exists. Registering never overwrites a section.
  EXPECT_EQ(ORVASpaceMetaRegister("/dev/vg1", Entry(kEntries[3]).get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_SECTION);
  Register(kEntries[3]);

  ASSERT_EQ(ORVASpaceMetaUnregister("/dev/vg1"), 0);
  // The full comparison also shows that removing one section leaves the texts of the other as they
  // were.
  EXPECT_EQ(Enumerated(), (std::vector<Texts>{kEntries[3]}));
  EXPECT_EQ(ORVASpaceMetaUnregister("/dev/vg1"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_SECTION);
  EXPECT_EQ(ORVASpaceMetaUnregister(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// A description is the user's text: a line break in it must not begin a key or a section, such as a reuse id that
// ties another space to a pool's resource id.
TEST_F(SpaceMetaRegistry, ALineBreakInATextCannotForgeAKeyOrASection) {
  // The text tries both ways in: a line that looks like a key of its own section, and a line that
  // looks like a new section header.
  const std::string forged = "photos\n\treuse_space_id=\"reuse_7\"\r\n[/dev/vg9]\n\treuse_space_id=\"reuse_8\"";
  // Each line-break character turns into one blank, so "\r\n" becomes two. Tabs and quotes stay,
  // as they can't start a new line.
  const std::string flattened = "photos \treuse_space_id=\"reuse_7\"  [/dev/vg9] \treuse_space_id=\"reuse_8\"";
  const Texts written{"/dev/vg1", "", forged, "a\nb"};
  const Texts read{"/dev/vg1", "", flattened, "a b"};
  // The second entry shows that the section after the forged text is still read in its own right.
  const auto written2 = Texts{"/dev/vg2", "reuse_2", "x\ny", ""};
  const auto read2 = Texts{"/dev/vg2", "reuse_2", "x y", ""};

  Register(written);
  Register(written2);
  EXPECT_EQ(Enumerated(), (std::vector<Texts>{read, read2}));

  // The two writers build the text separately in shape, so the rewrite has to be checked as well;
  // it replaces the sections registered above.
  ASSERT_EQ(ORVASpaceMetaDump2File(ListOf({written, written2}).get()), 0);
  EXPECT_EQ(Enumerated(), (std::vector<Texts>{read, read2}));
  const SpaceMetaFilter reused{.szReuseId = "reuse_7"};
  EXPECT_EQ(ORVASpaceMetaEnum(&reused, nullptr), 0);
  SpaceMeta* none = nullptr;
  EXPECT_EQ(ORVASpaceMetaGet("/dev/vg9", &none), -1);
}

// The rewrite goes through a sibling and a rename: when the sibling cannot be written the old registry stays whole.
TEST_F(SpaceMetaRegistry, AFailedRewriteLeavesTheOldRegistry) {
  ASSERT_EQ(ORVASpaceMetaDump2File(ListOf(kEntries).get()), 0);
  const std::string before = File();
  // A directory with a file in it cannot be opened for writing, nor removed as an empty one could
  // be.
  ASSERT_TRUE(MakeDirectory(kRewriteSibling, 0755));
  ASSERT_TRUE(ReplaceFile(std::string(kRewriteSibling) + "/occupied", "x"));

  EXPECT_EQ(ORVASpaceMetaDump2File(ListOf({kEntries[2]}).get()), -1);
  EXPECT_EQ(File(), before);
  EXPECT_TRUE(LinesWith("failed to write space meta file [" SPACE_META_FILE "], errno=").size() == 1);
  EXPECT_EQ(ORVASpaceMetaRegister("/dev/md9", Entry(kEntries[2]).get()), 0) << "the section writers' sibling is free";

  // Only the file inside goes. The empty directory still stands at the sibling's path, and the
  // rewrite below succeeds all the same.
  ASSERT_EQ(std::remove((std::string(kRewriteSibling) + "/occupied").c_str()), 0);
  // A null list is an empty registry, not a bad parameter: the file stays, with no content.
  ASSERT_EQ(ORVASpaceMetaDump2File(nullptr), 0);
  EXPECT_EQ(File(), "");
}

// A reader beside the rewrite always finds the entry: the file is never seen truncated.
TEST_F(SpaceMetaRegistry, AReaderBesideTheRewriteAlwaysFindsTheEntry) {
  const auto list = ListOf(kEntries);
  ASSERT_EQ(ORVASpaceMetaDump2File(list.get()), 0);
  constexpr int kReads = 300;
  Rewriter rewriter(list.get());
  ASSERT_TRUE(rewriter.Started());
  int misses = 0;
  for (int i = 0; i < kReads; ++i) {
    SpaceMeta* entry = nullptr;
    // /dev/vg2 is the last of the four entries, so a file cut short at an earlier point would
    // count as a miss.
    if (ORVASpaceMetaGet("/dev/vg2", &entry) != 0) ++misses;
    ORVASpaceMetaFree(entry);
  }
  EXPECT_EQ(rewriter.Stop(), 0);
  EXPECT_EQ(misses, 0);
}

// The rewrite and the single-section writers share one lock: a section registered beside the rewrites lands before
// or after one of them, every call succeeds, a reader never finds a registry without the rewrite's entries, and the
// sections registered after the last rewrite are all there.
TEST_F(SpaceMetaRegistry, SectionsRegisteredBesideTheRewriteAreNeitherLostNorMixedIn) {
  const auto list = ListOf(kEntries);
  ASSERT_EQ(ORVASpaceMetaDump2File(list.get()), 0);
  // Kept as exact text, because the check at the end looks for it at the start of the file.
  const std::string rewritten = File();
  constexpr int kSections = 150;
  // Used by the registrar and by the final check, so both build the same texts. For 7 it gives
  // /dev/vg9/volume_7 with the desc "registered 7" and no other text, hence a section with a
  // single key.
  const auto sectionOf = [](int i) {
    return Texts{"/dev/vg9/volume_" + std::to_string(i), "", "registered " + std::to_string(i), ""};
  };

  Rewriter rewriter(list.get());
  ASSERT_TRUE(rewriter.Started());
  // A process forked here also holds a copy of the rewriter's stop pipe. The rewriter can notice a
  // stop only once this child has ended as well, so Stop has to come after the loop that waits for
  // it.
  const pid_t registrar = Spawn([&] {
    for (int i = 0; i < kSections; ++i) {
      const Texts texts = sectionOf(i);
      if (ORVASpaceMetaRegister(texts.path.c_str(), Entry(texts).get()) != 0) return 1;
    }
    return 0;
  });
  int reads = 0;
  int partial = 0;
  int registered = -1;  // the registrar's wait status, once it ended
  for (bool last = false; !last; ++reads) {
    // Asked before the read and not after it, so one whole read still follows the registrar's end.
    // While the child runs, the answer is 0 and registered keeps its -1.
    last = waitpid(registrar, &registered, WNOHANG) != 0;
    SpaceMeta* found = nullptr;
    const int count = ORVASpaceMetaEnum(nullptr, &found);
    const Owned<SpaceMeta> owner(found);
    const auto texts = TextsOf(found);
    // The count is tested first, since the comparison reads four texts and would run past the end
    // of a shorter list. More than four are fine: registered sections follow the rewritten ones.
    if (count < 4 || !std::equal(kEntries.begin(), kEntries.end(), texts.begin())) ++partial;
  }
  EXPECT_EQ(registered, 0);
  EXPECT_EQ(rewriter.Stop(), 0);
  // The loop goes round a second time only if the registrar was still running at the first look,
  // so this shows that reads and registrations did overlap.
  EXPECT_GT(reads, 1);
  EXPECT_EQ(partial, 0);

  // After the last rewrite came some sections, each whole and in order, up to the last one registered.
  const std::string file = File();
  ASSERT_TRUE(file.starts_with(rewritten)) << file;
  const std::string tail = file.substr(rewritten.size());
  std::string expected;
  // Built from the last section backwards until it is as long as the tail. If sections 147 to 149
  // came after the last rewrite, they are put in front of one another in turn and the loop ends.
  // An empty tail expects nothing. A gap, a swap or a section cut short makes the texts differ.
  for (int i = kSections; i-- > 0 && expected.size() < tail.size();) {
    const Texts texts = sectionOf(i);
    expected.insert(0, Format("[%s]\n\tdesc=\"%s\"\n", texts.path.c_str(), texts.desc.c_str()));
  }
  EXPECT_EQ(tail, expected);
}

TEST_F(SpaceMetaRegistry, UpdateOverwritesOnlyTheTextsGiven) {
  Register({"/dev/vg1", "reuse_1", "old desc", "old vol"});
  SpaceInfo space{};
  CopyText(space.szPath, "/dev/vg1");
  // The section is chosen by the space's path, so the entry's own path plays no part. An empty
  // text means "keep the old one" and cannot be used to clear it.
  ASSERT_EQ(ORVASpaceMetaUpdate(&space, Entry({"ignored", "", "", "new vol"}).get()), 0);
  ASSERT_EQ(gStored.size(), 1u);
  EXPECT_EQ(gStored[0].path, "/dev/vg1");
  ASSERT_TRUE(gStored[0].entry);
  EXPECT_EQ(TextsOf(gStored[0].entry.value_or(SpaceMeta{})), (Texts{"/dev/vg1", "reuse_1", "old desc", "new vol"}));

  ASSERT_EQ(ORVASpaceMetaUpdate(&space, Entry({"", "reuse_5", "new desc", ""}).get()), 0);
  // The volume text is "old vol" again, not the "new vol" given before. The store used here does
  // not write the registry, so each update merges into the section as it was registered.
  EXPECT_EQ(TextsOf(gStored[1].entry.value_or(SpaceMeta{})), (Texts{"/dev/vg1", "reuse_5", "new desc", "old vol"}));

  CopyText(space.szPath, "/dev/vg9");
  // With no section to merge into, the update fails before the store is called, so the count stays
  // at 2.
  EXPECT_EQ(ORVASpaceMetaUpdate(&space, Entry({"", "", "d", ""}).get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SECTION);
  EXPECT_EQ(gStored.size(), 2u);

  // The space still names /dev/vg9, which has no section: unlike an update, a removal does not
  // need one.
  ASSERT_EQ(ORVASpaceMetaRemove(&space), 0);
  ASSERT_EQ(gStored.size(), 3u);
  EXPECT_FALSE(gStored[2].entry);
  // A null entry is refused here, although the store itself takes one to mean a removal.
  EXPECT_EQ(ORVASpaceMetaSet(&space, nullptr), -1);
  EXPECT_EQ(ORVASpaceMetaSet(nullptr, Entry({}).get()), -1);
  EXPECT_EQ(ORVASpaceMetaUpdate(nullptr, Entry({}).get()), -1);
  EXPECT_EQ(ORVASpaceMetaRemove(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(gStored.size(), 3u);
}

TEST(SpaceMetaList, PushAppendsAndSearchMatchesPathDescAndReuseId) {
  SpaceMeta* head = nullptr;
  auto first = Entry(kEntries[0]);
  SpaceMeta tailOfFirst{};
  first->pNext = &tailOfFirst;  // an entry pushed onto an empty list keeps its link
  // Only lent to the list, as first still owns it. It is released further down, once its link is
  // clean again.
  ASSERT_EQ(ORVASpaceMetaPush(&head, first.get()), 0);
  EXPECT_EQ(head, first.get());
  EXPECT_EQ(head->pNext, &tailOfFirst);
  // The link must be cleared before the list is owned: freeing the chain would otherwise reach
  // tailOfFirst, which lives on the stack.
  first->pNext = nullptr;
  const Owned<SpaceMeta> list(first.release());
  for (std::size_t i = 1; i < kEntries.size(); ++i) {
    auto entry = Entry(kEntries[i]);
    entry->pNext = &tailOfFirst;  // any other has it cleared
    ASSERT_EQ(ORVASpaceMetaPush(&head, entry.release()), 0);
  }
  EXPECT_EQ(TextsOf(list.get()), kEntries);
  // Neither a missing list nor a missing entry is accepted, and the owned list stays as it is.
  EXPECT_EQ(ORVASpaceMetaPush(nullptr, head), -1);
  EXPECT_EQ(ORVASpaceMetaPush(&head, nullptr), -1);

  struct Case {
    const char* what;
    SpaceMetaFilter filter;
    const char* found;  // nullptr: none
  };
  // The first match in list order is the answer, so no selector at all finds /dev/vg1. An empty
  // desc matches here, because entries in memory hold an empty text where the file has no key; the
  // listing from the file treats that case differently.
  const Case cases[] = {
      {"everything", {}, "/dev/vg1"},
      {"path", {.szPath = "/dev/md2"}, "/dev/md2"},
      {"empty desc", {.szDesc = ""}, "/dev/vg1/volume_1"},
      {"reuse id", {.szReuseId = "reuse_12"}, "/dev/vg2"},
      {"vol_desc is not a selector here", {.szPath = "/dev/vg2", .szVolDesc = "nothing like it"}, "/dev/vg2"},
      {"path with another desc", {.szPath = "/dev/vg2", .szDesc = "x"}, nullptr},
  };
  for (const auto& c : cases) {
    const SpaceMeta* found = nullptr;
    EXPECT_EQ(ORVASpaceMetaSearch(&c.filter, list.get(), &found), c.found ? 1 : 0) << c.what;
    // The place for the result is optional; without it the call only tells whether there is a
    // match.
    EXPECT_EQ(ORVASpaceMetaSearch(&c.filter, list.get(), nullptr), c.found ? 1 : 0) << c.what;
    if (c.found) {
      ASSERT_NE(found, nullptr) << c.what;
      EXPECT_STREQ(found->szPath, c.found) << c.what;
    }
  }
  const SpaceMetaFilter any{};
  EXPECT_EQ(ORVASpaceMetaSearch(&any, nullptr, nullptr), 0);
  // A null filter answers 0, the same as no match. Only the error code tells them apart, so it has
  // to be clean beforehand.
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVASpaceMetaSearch(nullptr, list.get(), nullptr), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(SpaceMetaReuseId, WhoMayCarryOneAndHowItParses) {
  struct Owner {
    uint32_t type;
    int child;
    int answer;
  };
  // Pools may carry an id whether or not they are children. Volumes and LUNs may only when they
  // are not children, and an SSD cache may not. The mask of all types is not a type and is
  // refused.
  const Owner owners[] = {
      {SPACE_TYPE_POOL, 0, 1},   {SPACE_TYPE_POOL, 1, 1},      {SPACE_TYPE_UNUSED, 1, 1},
      {SPACE_TYPE_VOLUME, 0, 1}, {SPACE_TYPE_VOLUME, 1, 0},    {SPACE_TYPE_LUN, 0, 1},
      {SPACE_TYPE_LUN, 1, 0},    {SPACE_TYPE_SSD_CACHE, 0, 0}, {SPACE_TYPES_ALL, 0, 0},
  };
  for (const auto& o : owners) EXPECT_EQ(ORVASpaceMetaCanHaveReuseID(o.type, o.child), o.answer) << o.type << o.child;

  struct Text {
    const char* text;
    std::optional<int> id;
  };
  // The prefix must stand at the very start. The number after it may have a leading blank or a
  // sign, and what follows its digits is ignored, so "reuse_7abc" gives 7. No digits, or a number
  // too large for an int, is a failure.
  const Text texts[] = {
      {"reuse_12", 12}, {"reuse_0", 0}, {"reuse_7abc", 7}, {"reuse_ 3", 3},
      {"reuse_-2", -2}, {"reuse_", {}}, {"reuse_x1", {}},  {"reused_1", {}},
      {"ssd_1", {}},    {"", {}},       {" reuse_1", {}},  {"reuse_99999999999", {}},
  };
  for (const auto& t : texts) {
    // No row expects -100, so finding it afterwards proves that a failed parse left the output
    // alone.
    int id = -100;
    EXPECT_EQ(ORVASpaceReuseIDParse(t.text, &id), t.id ? 0 : -1) << t.text;
    EXPECT_EQ(id, t.id.value_or(-100)) << t.text;
  }
  int id = 0;
  EXPECT_EQ(ORVASpaceReuseIDParse(nullptr, &id), -1);
  EXPECT_EQ(ORVASpaceReuseIDParse("reuse_1", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace orva::test
