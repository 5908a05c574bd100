// A layer table of fakes in place of the real one: every slot records its call, answers a device named after its
// row, and fails, lacks its operation or refuses on demand. The status file starts absent.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"

namespace orva::test {

// What the fake rows do, set by each test.
struct FakeLayers {
  std::vector<std::string> calls;  // "<slot> <row> ..." in call order
  std::set<std::string> fails;     // "<slot> <row>": answers -1
  std::set<std::string> lacks;     // "<slot> <row>": answers -99
  std::set<std::string> refuses;   // "IsSupported <row>", "IsApplicable <row> <action>": answers 0
  std::set<std::string> configs;   // rows whose GetConfig gives a handle
  std::set<std::string> entries;   // rows whose ConfSearch finds an entry
  // Every query an IsApplicable slot was asked, with its row.
  struct Query {
    std::string row;
    VSpaceLayerQuery query;
  };
  std::vector<Query> queries;

  // The calls of one slot, without the others.
  std::vector<std::string> Of(const std::string& slot) const {
    std::vector<std::string> found;
    for (const auto& call : calls) {
      if (call.starts_with(slot + " ")) found.push_back(call);
    }
    return found;
  }
};
inline FakeLayers gFakes;

// The device every fake layer of a row makes.
inline std::string FakeDevice(const char* row) { return std::string("/dev/layer-") + row; }

// The rows of the real table, bottom first.
inline constexpr std::array<const char*, 4> kRowNames{"FCACHE", "HA", "MIGRATION", "SNAPSHOT_ORG"};

template <int I>
struct FakeRow {
  static const char* Name() { return kRowNames[I]; }
  static int Answer(const std::string& slot, const std::string& detail) {
    const std::string key = slot + " " + Name();
    gFakes.calls.push_back(detail.empty() ? key : key + " " + detail);
    if (gFakes.fails.contains(key)) {
      OLIBCErrSetEx(OLIBC_ERR_STORAGE, __FILE__, __LINE__);
      return -1;
    }
    return gFakes.lacks.contains(key) ? VSPACE_NOT_IMPLEMENTED : 0;
  }
  static std::string Entry(void* entry) { return entry ? std::string(static_cast<const char*>(entry)) : "none"; }
  static int Build(const char* slot, VSpaceBuildIn* in, char* out) {
    const int ret = Answer(slot, std::string("on ") + in->szUnder + " entry " + Entry(in->pEntry));
    if (ret >= 0) std::snprintf(out, VSPACE_DEVICE_SIZE, "%s", FakeDevice(Name()).c_str());
    return ret;
  }
  static int Create(VSpaceBuildIn* in, char* out) { return Build("Create", in, out); }
  static int Load(VSpaceBuildIn* in, char* out) { return Build("Load", in, out); }
  static int Delete(VSpaceDeleteIn* in) {
    return Answer("Delete", std::string(in->szDevice) + " on " + (in->szUnder ? in->szUnder : "NULL") +
                                (in->blFastRemove ? " fast" : ""));
  }
  static int Unload(VSpaceUnloadIn* in) { return Answer("Unload", in->szDevice); }
  static std::string Text(const char* text) { return text ? text : "NULL"; }
  static int Change(VSpaceLayerChangeIn* in) {
    return Answer("Change", "flags " + std::to_string(in->flags) + " space " +
                                Text(in->pSpace ? in->pSpace->szPath : nullptr) + " old " + Text(in->szOldUUID) +
                                " raid " + Text(in->szNewRAIDUUID) + " reference " + Text(in->szNewReference));
  }
  static int Resize(VSpaceResizeIn* in) { return Answer("OnlineResize", std::string("on ") + in->szUnder); }
  static int IsApplicable(VSpaceLayerQuery* query) {
    const std::string key = std::string("IsApplicable ") + Name() + " " + std::to_string(query->action);
    gFakes.calls.push_back(key + " create " + std::to_string(query->blCreate) + " entry " + Entry(query->pEntry));
    gFakes.queries.push_back({Name(), *query});
    return gFakes.refuses.contains(key) ? 0 : 1;
  }
  static int IsSupported() { return gFakes.refuses.contains(std::string("IsSupported ") + Name()) ? 0 : 1; }
  static inline char config[] = "config";
  static inline char entry[32] = {};
  static void* GetConfig() { return gFakes.configs.contains(Name()) ? config : nullptr; }
  static void FreeConfig(void* handle) {
    if (handle) gFakes.calls.push_back(std::string("FreeConfig ") + Name());
  }
  static int ConfSearch(VSpaceConfSearchIn* in, void** found) {
    gFakes.calls.push_back(std::string("ConfSearch ") + Name() + (in->pConfig ? " config" : " none"));
    if (!gFakes.entries.contains(Name())) return 0;
    std::snprintf(entry, sizeof entry, "entry-%s", Name());
    *found = entry;
    return 1;
  }
  static VSpaceImp Make(uint32_t type) {
    return VSpaceImp{type,       Name(),  Create,  Delete,       Load,        Unload,     Change,
                     Resize,     nullptr, nullptr, IsApplicable, IsSupported, ConfSearch, GetConfig,
                     FreeConfig, nullptr, nullptr, nullptr,      nullptr};
  }
};

// Puts the fakes in the table for the test and the real rows back after it, with a fresh status folder.
class FakeTable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::copy(std::begin(gVSpaceImp), std::end(gVSpaceImp), saved_.begin());
    Reset();
  }
  void TearDown() override { std::copy(saved_.begin(), saved_.end(), std::begin(gVSpaceImp)); }

  // Fresh fakes, space, hash and status folder, for each case of a table.
  void Reset() {
    gVSpaceImp[0] = FakeRow<0>::Make(VSPACE_FCACHE);
    gVSpaceImp[1] = FakeRow<1>::Make(VSPACE_HA);
    gVSpaceImp[2] = FakeRow<2>::Make(VSPACE_MIGRATION);
    gVSpaceImp[3] = FakeRow<3>::Make(VSPACE_SNAPSHOT_ORG);
    gFakes = {};
    ASSERT_TRUE(MakeDirectory("/run/orvastorage", 0755));
    ASSERT_TRUE(MakeDirectory("/etc/space", 0755));
    unlink(VSPACE_LAYER_STATUS_FILE);
    rmdir(VSPACE_LAYER_STATUS_FILE);  // a test may put a folder in its place
    unlink(VSPACE_LAYER_ARCHIVE_FILE);
    space_ = {};
    CopyText(space_.szPath, "/dev/md2");
    CopyText(space_.szReference, "/volume1");
    CopyText(space_.szUUID, "uuid-md2");
    space_.type = 1;
    hash_.reset(OLIBCSzHashAlloc(1024));
  }

  // A fresh hash of the test's space with these layers (row names) recorded under their fake devices.
  OLIBCSzHash* Layers(const std::vector<std::string>& layers) {
    OLIBCSzHash* raw = OLIBCSzHashAlloc(1024);
    OLIBCSzHashSetValue(&raw, "SPACE", space_.szPath);
    OLIBCSzHashSetValue(&raw, "REFERENCE", space_.szReference);
    for (const auto& layer : layers) OLIBCSzHashSetValue(&raw, layer.c_str(), FakeDevice(layer.c_str()).c_str());
    hash_.reset(raw);
    return hash_.get();
  }
  const char* Value(const char* key) const { return OLIBCSzHashGetValue(hash_.get(), key); }
  // Runs a function that may replace the hash through its address.
  template <class F>
  int WithHash(F&& call) {
    OLIBCSzHash* raw = hash_.release();
    const int ret = call(&raw);
    hash_.reset(raw);
    return ret;
  }
  static std::string StatusText() { return ReadFile(VSPACE_LAYER_STATUS_FILE).value_or("<none>"); }

  SpaceInfo space_{};
  Owned<OLIBCSzHash> hash_;

 private:
  std::array<VSpaceImp, 5> saved_{};
};

}  // namespace orva::test
