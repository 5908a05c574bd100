// The flash-cache configuration: what is stored comes back whole, queries select by their key, and a file that
// cannot be trusted is never answered as "nothing stored".
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/flashcache.h>

#include "base/file.h"
#include "base/owned.h"

namespace orva::test {
namespace {

constexpr const char* kConfigFile = "/usr/orva/etc/flashcache.conf";
constexpr uint32_t kUnknownVersion = 0xFFFFFFFF;

// A record as callers build one: from the library's own allocation, with strings they duplicate.
Owned<FlashCacheConfig> Config(const char* target, const char* cacheUUID, const char* cachePath = nullptr,
                               const char* reference = nullptr) {
  Owned<FlashCacheConfig> config;
  EXPECT_EQ(ORVAFlashCacheConfigGen(Out(config)), 0);
  config->szTargetUUID = ::strdup(target);
  if (cacheUUID) config->szCacheUUID = ::strdup(cacheUUID);
  if (cachePath) config->szCachePath = ::strdup(cachePath);
  if (reference) config->szTargetReference = ::strdup(reference);
  return config;
}

FlashCacheConfigQuery Query(uint32_t kind, const char* key) {
  FlashCacheConfigQuery query{.kind = kind};
  switch (kind) {
    case FLASHCACHE_QUERY_CACHE_UUID:
      query.szCacheUUID = key;
      break;
    case FLASHCACHE_QUERY_TARGET_UUID:
      query.szTargetUUID = key;
      break;
    case FLASHCACHE_QUERY_CACHE_PATH:
      query.szCachePath = key;
      break;
    case FLASHCACHE_QUERY_TARGET_REFERENCE:
      query.szTargetReference = key;
      break;
    default:
      query.szTargetPath = key;
      break;
  }
  return query;
}

// The target UUIDs of a chain, in its order.
std::vector<std::string> Targets(const FlashCacheConfig* chain) {
  std::vector<std::string> targets;
  for (; chain; chain = chain->pNext) targets.emplace_back(chain->szTargetUUID);
  return targets;
}

std::vector<std::string> Selected(const FlashCacheConfigQuery* query, int expected) {
  Owned<FlashCacheConfig> chain;
  EXPECT_EQ(ORVAFlashCacheConfigGet(query, Out(chain)), expected);
  return Targets(chain.get());
}

class FlashCacheConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    ::unlink(kConfigFile);
    OLIBCErrSetEx(0, nullptr, 0);
  }
  void TearDown() override { ::unlink(kConfigFile); }
};

TEST_F(FlashCacheConfigTest, NothingStoredAnswersNone) {
  for (const char* content : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(content ? content : "(no file)");
    if (content) {
      ASSERT_TRUE(ReplaceFile(kConfigFile, content));
    }
    FlashCacheConfig stale{};
    FlashCacheConfig* chain = &stale;
    EXPECT_EQ(ORVAFlashCacheConfigGet(nullptr, &chain), 0);
    EXPECT_EQ(chain, nullptr);
    chain = &stale;
    EXPECT_EQ(ORVAFlashCacheConfigTmpGet(nullptr, &chain), 0);
    EXPECT_EQ(chain, nullptr);
    const auto query = Query(FLASHCACHE_QUERY_TARGET_UUID, "t1");
    EXPECT_EQ(ORVAFlashCacheConfigDelete(&query), 0);
  }
}

TEST_F(FlashCacheConfigTest, EveryWordComesBackAsStored) {
  auto config = Config("target-1", "cache-1", "/dev/md3", "/volume1");
  config->szTargetPath = ::strdup("/dev/vg1/volume_1");
  config->szCacheId = ::strdup("ssd_3");
  config->szDiskLocations = ::strdup("old");
  // Callers replace a string with one of their own and free the old one.
  std::free(config->szDiskLocations);
  config->szDiskLocations = ::strdup("0-1,0-2");
  config->mode = 5;
  config->rgLibSettings[0] = 6;
  config->rgLibSettings[1] = 7;
  config->rgLibSettings[2] = 8;
  config->skipSeqIO = 9;
  config->maxDegradeFlush = 10;
  config->cacheMissing = 1;
  config->targetMissing = 1;
  config->libSetting16 = 16;
  config->ullSize = 0x1234567890ULL;
  config->version = kUnknownVersion;
  config->libSetting20 = 20;
  config->origin = FLASHCACHE_ORIGIN_TARGET | FLASHCACHE_ORIGIN_CACHE_SPACE;
  config->reserved22 = 22;
  config->apmFlushDone = 1;
  ASSERT_EQ(ORVAFlashCacheConfigSet(config.get()), 0);
  // An empty text stays empty, and an unset one stays unset.
  auto sparse = Config("target-2", "");
  ASSERT_EQ(ORVAFlashCacheConfigSet(sparse.get()), 0);

  Owned<FlashCacheConfig> chain;
  ASSERT_EQ(ORVAFlashCacheConfigGet(nullptr, Out(chain)), 2);
  const FlashCacheConfig& got = *chain;
  EXPECT_STREQ(got.szCacheUUID, "cache-1");
  EXPECT_STREQ(got.szCachePath, "/dev/md3");
  EXPECT_STREQ(got.szTargetUUID, "target-1");
  EXPECT_STREQ(got.szTargetPath, "/dev/vg1/volume_1");
  EXPECT_STREQ(got.szTargetReference, "/volume1");
  EXPECT_STREQ(got.szCacheId, "ssd_3");
  EXPECT_STREQ(got.szDiskLocations, "0-1,0-2");
  const uint32_t words[] = {got.mode,         got.rgLibSettings[0], got.rgLibSettings[1], got.rgLibSettings[2],
                            got.skipSeqIO,    got.maxDegradeFlush,  got.cacheMissing,     got.targetMissing,
                            got.libSetting16, got.version,          got.libSetting20,     got.origin,
                            got.reserved22,   got.apmFlushDone};
  const uint32_t expected[] = {5, 6, 7, 8, 9, 10, 1, 1, 16, kUnknownVersion, 20, 3, 22, 1};
  EXPECT_TRUE(std::equal(std::begin(words), std::end(words), std::begin(expected)));
  EXPECT_EQ(got.ullSize, 0x1234567890ULL);

  ASSERT_NE(got.pNext, nullptr);
  const FlashCacheConfig& bare = *got.pNext;
  EXPECT_STREQ(bare.szCacheUUID, "");
  EXPECT_EQ(bare.szCachePath, nullptr);
  EXPECT_EQ(bare.szCacheId, nullptr);
  EXPECT_EQ(bare.ullSize, 0U);
  EXPECT_EQ(bare.pNext, nullptr);
}

TEST_F(FlashCacheConfigTest, SetReplacesTheEntryOfItsTargetInPlace) {
  for (const char* target : {"t1", "t2", "t3"}) ASSERT_EQ(ORVAFlashCacheConfigSet(Config(target, "c").get()), 0);
  auto again = Config("t2", "new-cache");
  again->mode = 4;
  ASSERT_EQ(ORVAFlashCacheConfigSet(again.get()), 0);

  Owned<FlashCacheConfig> chain;
  ASSERT_EQ(ORVAFlashCacheConfigGet(nullptr, Out(chain)), 3);
  EXPECT_EQ(Targets(chain.get()), (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_STREQ(chain->pNext->szCacheUUID, "new-cache");
  EXPECT_EQ(chain->pNext->mode, 4U);
  // The record's own chain is not stored along with it.
  auto head = Config("t4", "c");
  head->pNext = Config("t5", "c").release();
  ASSERT_EQ(ORVAFlashCacheConfigSet(head.get()), 0);
  EXPECT_EQ(Selected(nullptr, 4), (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
}

TEST_F(FlashCacheConfigTest, QueriesSelectByTheirOwnKey) {
  ASSERT_EQ(ORVAFlashCacheConfigSet(Config("t1", "c1", "/dev/md3", "/volume1").get()), 0);
  ASSERT_EQ(ORVAFlashCacheConfigSet(Config("t2", "c2", "/dev/md4", "/volume2").get()), 0);
  ASSERT_EQ(ORVAFlashCacheConfigSet(Config("t3", "c1", nullptr, "lun-a").get()), 0);
  const struct {
    uint32_t kind;
    const char* key;
    std::vector<std::string> targets;
  } cases[] = {
      {FLASHCACHE_QUERY_ALL, nullptr, {"t1", "t2", "t3"}},
      {FLASHCACHE_QUERY_CACHE_UUID, "c1", {"t1", "t3"}},
      {FLASHCACHE_QUERY_TARGET_UUID, "t2", {"t2"}},
      {FLASHCACHE_QUERY_CACHE_PATH, "/dev/md4", {"t2"}},
      {FLASHCACHE_QUERY_TARGET_REFERENCE, "lun-a", {"t3"}},
      // Keys are compared whole, and an unset field matches nothing.
      {FLASHCACHE_QUERY_TARGET_REFERENCE, "/volume", {}},
      {FLASHCACHE_QUERY_CACHE_PATH, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + (c.key ? c.key : "(null)"));
    const auto query = Query(c.kind, c.key);
    EXPECT_EQ(Selected(&query, static_cast<int>(c.targets.size())), c.targets);
  }
}

TEST_F(FlashCacheConfigTest, BadQueriesAndRecordsAreRefused) {
  ASSERT_EQ(ORVAFlashCacheConfigSet(Config("t1", "c1").get()), 0);
  const FlashCacheConfigQuery unknownKind = Query(4, "/dev/md3");
  const FlashCacheConfigQuery noKey = Query(FLASHCACHE_QUERY_CACHE_UUID, nullptr);
  for (const auto* query : {&unknownKind, &noKey}) {
    FlashCacheConfig* chain = nullptr;
    EXPECT_EQ(ORVAFlashCacheConfigGet(query, &chain), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(ORVAFlashCacheConfigDelete(query), -1);
  }
  EXPECT_EQ(ORVAFlashCacheConfigGet(nullptr, nullptr), -1);
  EXPECT_EQ(ORVAFlashCacheConfigGen(nullptr), -1);

  auto noTarget = Config("", "c");
  auto lineBreak = Config("t2", "c\n[t3]");
  Owned<FlashCacheConfig> unset;
  ASSERT_EQ(ORVAFlashCacheConfigGen(Out(unset)), 0);
  const FlashCacheConfig* refused[] = {nullptr, unset.get(), noTarget.get(), lineBreak.get()};
  for (const FlashCacheConfig* config : refused) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAFlashCacheConfigSet(config), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(Selected(nullptr, 1), std::vector<std::string>{"t1"});
}

TEST_F(FlashCacheConfigTest, DeleteRemovesWhatTheQuerySelectsAndNeverAll) {
  for (const char* target : {"t1", "t2", "t3"}) {
    ASSERT_EQ(ORVAFlashCacheConfigSet(Config(target, target[1] == '2' ? "c2" : "c1").get()), 0);
  }
  const auto byCache = Query(FLASHCACHE_QUERY_CACHE_UUID, "c1");
  EXPECT_EQ(ORVAFlashCacheConfigDelete(&byCache), 2);
  EXPECT_EQ(ORVAFlashCacheConfigDelete(&byCache), 0);
  EXPECT_EQ(Selected(nullptr, 1), std::vector<std::string>{"t2"});

  const auto all = Query(FLASHCACHE_QUERY_ALL, nullptr);
  for (const auto* query : {static_cast<const FlashCacheConfigQuery*>(nullptr), &all}) {
    EXPECT_EQ(ORVAFlashCacheConfigDelete(query), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(Selected(nullptr, 1), std::vector<std::string>{"t2"});
  const auto byTarget = Query(FLASHCACHE_QUERY_TARGET_UUID, "t2");
  EXPECT_EQ(ORVAFlashCacheConfigDelete(&byTarget), 1);
  EXPECT_EQ(Selected(nullptr, 0), std::vector<std::string>{});
}

// A file that cannot be trusted is an error for readers, and writers leave it as it is.
TEST_F(FlashCacheConfigTest, DamagedFileIsAnErrorAndIsKept) {
  const std::string numbers =
      "mode=1\nlib_setting_6=0\nlib_setting_7=0\nlib_setting_8=0\nskip_seq_io=0\nmax_degrade_flush=0\n"
      "cache_missing=0\ntarget_missing=0\nlib_setting_16=0\nversion=0\nlib_setting_20=0\norigin=0\nreserved_22=0\n"
      "apm_flush_done=0\nsize=0\n";
  const std::string end = "# end 1\n";
  ASSERT_TRUE(ReplaceFile(kConfigFile, "[t1]\ncache_uuid=c\n" + numbers + end));
  ASSERT_EQ(Selected(nullptr, 1), std::vector<std::string>{"t1"});  // the sound form of the cases below

  const std::string cases[] = {
      "[t1]\ncache_uuid=c\n" + numbers + "# end 1",                           // cut: no last line break
      "[t1]\ncache_uuid=c\n" + numbers,                                       // cut: no closing line
      "# SSD cache configurations, one section per target UUID.\n",           // cut after the first line
      "\n",                                                                   // not empty, yet no closing line
      "[t1]\ncache_uuid=c\n" + numbers + "# end 2\n",                         // a closing line of another count
      "[t1]\ncache_uuid=c\n" + numbers + "# end\n",                           // or of none
      "[t1]\ncache_uuid=c\n" + numbers + end + "\n",                          // anything after the closing line
      "# end 0\n[t1]\ncache_uuid=c\n" + numbers + end,                        // a closing line before the last
      "[t1]\ncache_uuid=c\n" + numbers.substr(numbers.find('\n') + 1) + end,  // a number missing
      "[t1]\nmode=x\n" + numbers.substr(numbers.find('\n') + 1) + end,        // a number that does not parse
      "[t1]\nmode=4294967296\n" + numbers.substr(numbers.find('\n') + 1) + end,
      "[t1]\ncache_uuid=c\ncache_uuid=d\n" + numbers + end,   // a repeated key
      "[t1]\ncolour=red\n" + numbers + end,                   // an unknown key
      "[t1]\ntarget_uuid=t2\n" + numbers + end,               // the target is the section's name only
      "[t1]\njunk\n" + numbers + end,                         // neither a pair nor a section
      "cache_uuid=c\n[t1]\n" + numbers + end,                 // a pair outside a section
      "[t1]\n" + numbers + "[t1]\n" + numbers + "# end 2\n",  // a repeated target
      "[]\n" + numbers + end,
      "[t1\n" + numbers + end,
      std::string("[t1]\ncache_uuid=c\0d\n", 20) + numbers + end,
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content);
    ASSERT_TRUE(ReplaceFile(kConfigFile, content));
    FlashCacheConfig* chain = nullptr;
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVAFlashCacheConfigGet(nullptr, &chain), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STATE_FILE);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(ORVAFlashCacheConfigSet(Config("t9", "c").get()), -1);
    const auto query = Query(FLASHCACHE_QUERY_TARGET_UUID, "t1");
    EXPECT_EQ(ORVAFlashCacheConfigDelete(&query), -1);
    EXPECT_EQ(ReadFile(kConfigFile).value_or(""), content);
  }
}

// A file cut short anywhere, between two lines too, is damaged; only one of no bytes at all stores nothing. The
// start-up check removes the file when it reads as "nothing stored", so a cut must never read as that.
TEST_F(FlashCacheConfigTest, AFileCutAtAnyLengthIsDamaged) {
  auto first = Config("t1", "c1", "/dev/md3", "/volume1");
  first->ullSize = 1ULL << 40;
  ASSERT_EQ(ORVAFlashCacheConfigSet(first.get()), 0);
  ASSERT_EQ(ORVAFlashCacheConfigSet(Config("t2", "c2").get()), 0);
  const std::string whole = ReadFile(kConfigFile).value_or("");
  ASSERT_FALSE(whole.empty());
  for (std::size_t length = 1; length < whole.size(); ++length) {
    ASSERT_TRUE(ReplaceFile(kConfigFile, whole.substr(0, length)));
    FlashCacheConfig* chain = nullptr;
    EXPECT_EQ(ORVAFlashCacheConfigGet(nullptr, &chain), -1) << "cut after " << length << " bytes";
    EXPECT_EQ(chain, nullptr);
  }
  ASSERT_TRUE(ReplaceFile(kConfigFile, whole));
  EXPECT_EQ(Selected(nullptr, 2), (std::vector<std::string>{"t1", "t2"}));
}

TEST_F(FlashCacheConfigTest, UnreadableFileIsAnError) {
  ASSERT_EQ(::mkdir(kConfigFile, 0755), 0);
  FlashCacheConfig* chain = nullptr;
  EXPECT_EQ(ORVAFlashCacheConfigGet(nullptr, &chain), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(ORVAFlashCacheConfigSet(Config("t1", "c").get()), -1);
  ASSERT_EQ(::rmdir(kConfigFile), 0);
}

// A write that cannot be put in place fails, and the stored configuration stays as it was.
TEST_F(FlashCacheConfigTest, AFailedReplaceIsAnErrorAndKeepsTheFile) {
  ASSERT_EQ(ORVAFlashCacheConfigSet(Config("t1", "c1").get()), 0);
  const std::string stored = ReadFile(kConfigFile).value_or("");
  // A non-empty directory at the temporary name cannot be cleared away, so no new file can be made there.
  const std::string temporary = std::string(kConfigFile) + ".tmp";
  ASSERT_EQ(::mkdir(temporary.c_str(), 0755), 0);
  ASSERT_TRUE(ReplaceFile(temporary + "/in-the-way", "x"));

  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVAFlashCacheConfigSet(Config("t2", "c2").get()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  const auto query = Query(FLASHCACHE_QUERY_TARGET_UUID, "t1");
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVAFlashCacheConfigDelete(&query), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  EXPECT_EQ(ReadFile(kConfigFile).value_or(""), stored);

  ASSERT_EQ(::unlink((temporary + "/in-the-way").c_str()), 0);
  ASSERT_EQ(::rmdir(temporary.c_str()), 0);
  EXPECT_EQ(Selected(nullptr, 1), std::vector<std::string>{"t1"});
}

// Writers in several processes at once each read, change and replace the file; the lock keeps every change.
TEST_F(FlashCacheConfigTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 10;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int round = 0; round < kRounds; ++round) {
        const std::string target = "t" + std::to_string(writer) + "-" + std::to_string(round);
        failed |= ORVAFlashCacheConfigSet(Config(target.c_str(), "c").get()) != 0;
      }
      ::_exit(failed);
    }
    children.push_back(pid);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Owned<FlashCacheConfig> chain;
  EXPECT_EQ(ORVAFlashCacheConfigGet(nullptr, Out(chain)), kWriters * kRounds);
}

// Callers may open the library by its name at run time and find the same functions.
TEST(FlashCacheLibrary, OpensByName) {
  void* library = ::dlopen("liborvaflashcache.so", RTLD_NOW);
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const char* name : {"ORVAFlashCacheConfigGen", "ORVAFlashCacheConfigSet", "ORVAFlashCacheConfigGet",
                           "ORVAFlashCacheConfigTmpGet", "ORVAFlashCacheConfigDelete", "ORVAFlashCacheConfigFree"}) {
    EXPECT_NE(::dlsym(library, name), nullptr) << name;
  }
  EXPECT_EQ(::dlsym(library, "ORVAFlashCacheConfigGet"), reinterpret_cast<void*>(&ORVAFlashCacheConfigGet));
  ::dlclose(library);
}

}  // namespace
}  // namespace orva::test
