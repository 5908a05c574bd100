// The take-over of the peer's scrubbing status when this unit becomes the active node of an HA pair.
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/storage/data_scrubbing.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/sz_list.h"

namespace {

constexpr const char* kStatusFile = "/var/lib/datascrubbing/datascrubbing.status";
constexpr const char* kHaCopy = "/var/lib/datascrubbing/datascrubbing.status.ha";
constexpr const char* kGeneralSection = "ScrubbingGeneral";
constexpr std::string_view kVolumePrefix = "volume";
constexpr int kHashSize = 512;

// The peer's state of the schedule and of the btrfs volumes, which move with the HA pair; spaces and arrays are
// this node's own.
bool TakenOver(std::string_view section) {
  return section == kGeneralSection || orva::StartsWith(section, kVolumePrefix);
}

// The section names of a status file; nothing when it has none or cannot be read.
std::optional<std::vector<std::string>> SectionsOf(const char* file) {
  orva::Owned<OLIBCSzList> sections;
  if (OLIBCFileEnumSection(file, orva::Out(sections)) < 1) {
    LOG(LOG_ERR, "Scrubbing:Failed to enum section in file '%s'", file);
    return std::nullopt;
  }
  return orva::ItemsOf(sections.get());
}

// A section of one file; its keys are counted by the caller. Nothing when the file cannot be read.
std::optional<orva::Owned<OLIBCSzHash>> ReadSection(const char* file, const std::string& section) {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) throw std::bad_alloc();
  OLIBCSzHash* raw = hash.get();
  if (OLIBCFileGetSection(file, section.c_str(), &raw) < 0) return std::nullopt;
  return hash;
}

// What the take-over changes locally, all read from the peer's copy before the first write: every write on the
// active node copies the status file over that copy.
struct TakeOver {
  std::vector<std::string> dropped;  // local volume sections that the peer does not have
  std::vector<std::pair<std::string, orva::Owned<OLIBCSzHash>>> taken;
};

std::optional<TakeOver> ReadTakeOver() {
  const auto local = SectionsOf(kStatusFile);
  if (!local) return std::nullopt;
  TakeOver plan;
  for (const std::string& name : *local) {
    if (!orva::StartsWith(name, kVolumePrefix)) continue;
    const auto peer = ReadSection(kHaCopy, name);
    if (!peer) {
      LOG(LOG_ERR, "Scrubbing:Failed to get section [%s] from '%s'", name.c_str(), kHaCopy);
      return std::nullopt;
    }
    if (OLIBCSzHashCount(peer->get()) == 0) plan.dropped.push_back(name);
  }
  const auto peers = SectionsOf(kHaCopy);
  if (!peers) return std::nullopt;
  for (const std::string& name : *peers) {
    if (!TakenOver(name)) continue;
    auto peer = ReadSection(kHaCopy, name);
    if (!peer || OLIBCSzHashCount(peer->get()) == 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to get section '%s' from HA synced file '%s'", name.c_str(), kHaCopy);
      return std::nullopt;
    }
    plan.taken.emplace_back(name, std::move(*peer));
  }
  return plan;
}

bool ApplyTakeOver(const TakeOver& plan) {
  for (const std::string& name : plan.dropped) {
    if (OLIBCFileRemoveSection(kStatusFile, name.c_str()) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to remove section [%s] from '%s'", name.c_str(), kStatusFile);
      return false;
    }
  }
  for (const auto& [name, keys] : plan.taken) {
    if (ORVASpaceDataScrubbingSetSection(name.c_str(), keys.get()) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to add/set section '%s'", name.c_str());
      return false;
    }
  }
  return true;
}

bool CopyForPeer() {
  if (ORVAFileCopy(kStatusFile, kHaCopy) == 0) return true;
  LOG(LOG_ERR, "Scrubbing:Failed to ORVAFileCopy %s for HA sync.", kStatusFile);
  return false;
}

}  // namespace

int ORVASpaceDataScrubbingConfigMigrate(void) try {
  LOG(LOG_INFO, "Scrubbing:Migrate ha data scrubbing config");
  if (!orva::Exists(kHaCopy)) {
    LOG(LOG_WARNING, "'%s' does not exist. No conf migration is needed.", kHaCopy);
    return CopyForPeer() ? 0 : -1;
  }
  const auto plan = ReadTakeOver();
  if (!plan || !ApplyTakeOver(*plan)) return -1;
  return CopyForPeer() ? 0 : -1;
}
CATCH_NO_MEMORY(-1)
