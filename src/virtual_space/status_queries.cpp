// Read-only questions answered from the layer status file: the layers of a space record, and which space a device
// belongs to.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/hash_pairs.h"
#include "virtual_space/operations.h"
#include "virtual_space/status_line.h"

namespace {

using namespace orva;
using namespace orva::vspace;

// The entry of a status line, <key>="<entry>": from two characters after the first equals sign up to the last quote
// (the rest of the line when it has none); nothing for a line without an equals sign.
std::optional<std::string_view> EntryOf(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view entry = line.size() > equals + 2 ? line.substr(equals + 2) : std::string_view{};
  if (const auto close = entry.rfind('"'); close != std::string_view::npos) entry = entry.substr(0, close);
  return entry;
}

// Calls the visitor with the parsed hash of every line of the status file until it answers true. Answers 1 when it
// did, 0 at the end of the file, -1 when the file cannot be opened (0x8100) or read (0x0A00) or, with stopOnBadLine,
// a line not parsed (0x2A00).
template <class Visit>
int EachLine(bool stopOnBadLine, Visit&& visit) {
  FILE* lock = nullptr;
  FILE* file = LayerConfOpen(&lock, "r");
  // No file is a system without layers, which every listing by path asks about: no log line.
  if (!file) return FAIL_SILENT(OLIBC_ERR_NO_INFO);
  const auto content = ReadStream(file);
  const int readErrno = errno;
  LayerConfClose(file, &lock);
  if (!content) {
    errno = readErrno;
    return FAIL_WITH(OLIBC_ERR_READ, "failed to read %s, errno=%m", VSPACE_LAYER_STATUS_FILE);
  }

  for (const std::string& line : Split(*content, '\n')) {
    const auto entry = EntryOf(line);
    if (!entry) continue;
    Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kLineHashSlots));
    if (!hash) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc hash");
    OLIBCSzHash* raw = hash.release();
    const std::string text(*entry);
    const int parsed = LayerConfEntryParse(text.c_str(), &raw, nullptr);
    hash.reset(raw);
    if (parsed < 0) {
      LOG(LOG_ERR, "failed to parse config entry: [%s] " ERRSLOT_FMT, text.c_str(), ERRSLOT);
      if (stopOnBadLine) return FAIL_SILENT(OLIBC_ERR_REGISTRY);
      continue;
    }
    if (visit(hash.get())) return 1;
  }
  return 0;
}

}  // namespace

int ORVAVSpaceInfoCheck(SpaceInfo* pSpace) try {
  if (!pSpace) return 0;
  pSpace->szTopDev[0] = '\0';
  pSpace->szSnapOriginDev[0] = '\0';
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kLineHashSlots));
  if (!hash) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Failed to alloc list, " ERRSLOT_FMT, ERRSLOT);
  OLIBCSzHash* raw = hash.release();
  const VSpaceLayerKey key{nullptr, pSpace->szPath};
  const int read = ORVAVSpaceLayerConfGet(VSPACE_LAYER_STATUS_FILE, &key, &raw, nullptr);
  hash.reset(raw);
  if (read < 0) return OLIBCErrGet() == OLIBC_ERR_NO_KEY ? 0 : -1;
  if (FillVSpace(hash.get(), pSpace) < 0) return FAIL("Failed to fill virtual space [%s]", pSpace->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceLayerNumGet(SpaceInfo* pSpace, uint32_t* pTypes) {
  if (!pSpace || !pTypes) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  VSpaceLayerConf hash = nullptr;
  if (ORVAVSpaceCommonInputGet(pSpace, nullptr, &hash) < 0) {
    return FAIL("Failed to get space info " ERRSLOT_FMT, ERRSLOT);
  }
  const Owned<OLIBCSzHash> owner(hash);
  uint32_t types = 0;
  for (const VSpaceImp& row : Rows()) {
    if (LayerValue(hash, row.name)) types |= row.type;
  }
  *pTypes = types;
  return 0;
}

int ORVAVSpaceLayerPathGet(uint32_t type, const VSpaceLayerKey* pKey, char* szOut, int cbOut) try {
  if (!szOut || cbOut < 1 || !pKey) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const char* name = GetStrSpaceType(type);
  if (!name) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Unknown vspace type: %d ", static_cast<int>(type));
  const bool byReference = pKey->szUUID != nullptr;
  const char* wanted = byReference ? pKey->szUUID : pKey->szSpacePath;
  if (!wanted) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const char* matchKey = byReference ? kReferenceKey : kSpaceKey;

  std::optional<std::string> device;
  bool matched = false;
  const int found = EachLine(true, [&](const OLIBCSzHash* line) {
    const char* value = OLIBCSzHashGetValue(line, matchKey);
    if (!value || std::strcmp(value, wanted) != 0) return false;
    matched = true;
    if (const char* layer = LayerValue(line, name)) device = layer;
    return true;
  });
  if (found < 0) return -1;
  if (!matched) return FAIL_SILENT(OLIBC_ERR_NOT_FOUND);
  if (!device) return FAIL_SILENT(OLIBC_ERR_NO_KEY);
  return CopyOut(szOut, static_cast<std::size_t>(cbOut), *device);
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceLayerSpacePathGet(const char* szDevice, char* szSpacePath, int cbSpacePath) try {
  if (!szDevice || !szSpacePath || cbSpacePath < 1) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  std::string space;
  const int found = EachLine(false, [&](const OLIBCSzHash* line) {
    const char* path = LayerValue(line, kSpaceKey);
    if (!path) return false;
    bool holds = false;
    ForEachPair(line, [&](const char*, const char* value) { holds = holds || std::strcmp(value, szDevice) == 0; });
    if (holds) space = path;
    return holds;
  });
  if (found < 0) return -1;
  if (found == 0) return FAIL_SILENT(OLIBC_ERR_NOT_FOUND);
  return CopyOut(szSpacePath, static_cast<std::size_t>(cbSpacePath), space);
}
CATCH_NO_MEMORY(-1)
