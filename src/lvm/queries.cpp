/*
 * Answers questions about volume groups, physical volumes and logical volumes by running the LVM
 * tools and filling C records, lists and hashes. Query delivers a tool's output, the parsers read
 * it line by line, and the records are built under Owned handles. The functions that hand out a
 * new record or a whole list want a null output pointer on entry and set it only at the end, so a
 * failure part-way frees what was built. LVMVgSBEnumPv, LVMVgSBEnumLv and the functions that fill
 * hashes add to the caller's container directly, which may therefore be partly filled on failure.
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <orva/platform/model.h>
#include <orva/storage/lvm.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "lvm/parsers.h"
#include "lvm/tool.h"

namespace {

using orva::Owned;
using orva::lvm::LinesOf;
using orva::lvm::Query;

// GroupFields in parsers.cpp counts on this column order. LVMVgSBGet appends a group to the end to
// narrow the query.
const std::vector<std::string> kGroupQuery = {
    "/sbin/vgs",   "--noheading", "-o",     "vg_name,vg_uuid,vg_size,vg_free,vg_extent_size",
    "--separator", "|",           "--unit", "b"};
// PhysicalFields counts on this column order, and the failure message of LVMPvSBGet takes the
// column list from index 3.
const std::vector<std::string> kPhysicalQuery = {
    "/sbin/pvs", "--noheading", "-o", "pv_name,vg_name,vg_uuid,pv_count,pv_attr", "--separator", "|"};

// The group query's arguments after the program, as its failure lines show them.
std::string GroupQueryArguments() { return orva::lvm::CommandText({kGroupQuery.begin() + 1, kGroupQuery.end()}); }

// Fills a group's record from a parsed line: false when a field does not fit.
bool FillGroup(const orva::lvm::GroupLine& line, LVMVgSB& group) {
  if (!orva::CopyText(group.szName, line.name) || !orva::CopyText(group.szPath, "/dev/" + line.name) ||
      !orva::CopyText(group.szUUID, line.uuid)) {
    return false;
  }
  group.ullSize = line.size;
  group.ullFree = line.free;
  group.ullExtentSize = line.extentSize;
  return true;
}

// A group read from one vgs line, with its PVs and LVs; NULL (logged) when the line or the group's lists cannot be
// read. bad_alloc passes through.
Owned<LVMVgSB> GroupFrom(const std::string& line, bool& unreadable) {
  unreadable = false;
  Owned<LVMVgSB> group(LVMVgSBAlloc());
  if (!group) throw std::bad_alloc();
  if (LVMVgSBParseLine(line.c_str(), line.size(), group.get()) < 0) {
    // Callers skip a line that cannot be parsed but treat a failing list query below as an error.
    // Both give null, so this flag tells them apart.
    unreadable = true;
    return nullptr;
  }
  // The path comes from the line just parsed, so the lists can be asked for only after that step.
  if (LVMVgSBEnumPv(group->szPath, &group->pPvList) < 0 || LVMVgSBEnumLv(group->szPath, &group->pLvList) < 0) {
    return nullptr;
  }
  return group;
}

bool FillPhysical(const orva::lvm::PhysicalLine& line, LVMPvSB& pv) {
  pv.pvCount = line.pvCount;
  pv.attr = line.attr;
  return orva::CopyText(pv.szPvName, line.name) && orva::CopyText(pv.szVgPath, line.groupPath) &&
         orva::CopyText(pv.szVgUUID, line.groupUuid);
}

}  // namespace

int LVMIsSupport(void) { return OLIBCSupportRAID() > 0 ? 1 : 0; }

int LVMIsSingleJVX(const char* szVgPath) try {
  // The number after "/dev/vg" decides. The path of a volume inside the group works as well, as
  // ParseGroupPath accepts both forms.
  const auto parsed = szVgPath ? orva::lvm::ParseGroupPath(szVgPath) : std::nullopt;
  if (!parsed) {
    LOG(LOG_DEBUG, "Incorrect vg path %s", szVgPath ? szVgPath : "(null)");
    return -1;
  }
  return parsed->number > LVM_VG_POOL_NUMBER_MAX ? 1 : 0;
}
CATCH_NO_MEMORY(-1)

int LVMPathParse(const char* szPath, LVMPathInfo* pInfo) try {
  if (!szPath || !pInfo) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto parsed = orva::lvm::ParseGroupPath(szPath);
  // Filled aside, so that a refused path leaves *pInfo untouched.
  LVMPathInfo info{};
  if (!parsed || !orva::CopyText(info.szVgPath, parsed->groupPath) ||
      !orva::CopyText(info.szVgName, parsed->groupName) || !orva::CopyText(info.szLvName, parsed->volumeName)) {
    return FAIL("Unsupported vg path: %s", szPath);
  }
  info.vgNumber = parsed->number;
  *pInfo = info;
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMVgSBParseLine(const char* szLine, size_t cchLine, LVMVgSB* pVgSB) try {
  if (!szLine || !pVgSB) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  // The line need not end in a null character: at most cchLine characters are looked at.
  const std::string line(szLine, strnlen(szLine, cchLine));
  const auto parsed = orva::lvm::ParseGroupLine(line);
  // Working on a copy keeps the list pointers already in the record, and leaves the record
  // unchanged when a field does not fit.
  LVMVgSB filled = *pVgSB;
  if (!parsed || !FillGroup(*parsed, filled)) return FAIL("Failed to get lv_name lv_uuid from '%s'", line.c_str());
  *pVgSB = filled;
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMVgSBEnumPv(const char* szVgPath, OLIBCSzList** ppList) try {
  if (!szVgPath || !ppList) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto output = Query({"/sbin/vgs", "--noheading", "-o", "pv_name", szVgPath});
  if (!output) return FAIL("Failed to do '/sbin/vgs --noheading -o pv_name %s'", szVgPath);
  for (const std::string& line : LinesOf(output->text)) {
    const std::string pv(orva::TrimLine(line));
    if (pv.empty()) continue;
    // The PVs go straight into the caller's list, so those pushed before a failure stay there.
    if (OLIBCSzListPush(ppList, pv.c_str()) < 0) throw std::bad_alloc();
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMVgSBEnumLv(const char* szVgPath, LVMLv** ppList) try {
  if (!szVgPath || !ppList) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto output = Query({"/sbin/vgs", "--noheading", szVgPath, "-o", "lv_name,lv_uuid,lv_size", "--units", "b",
                             "--nosuffix", "--separator", "|"});
  if (!output) {
    return FAIL("Failed to do '%s'",
                orva::Format("/sbin/vgs --noheading %s -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator '|'",
                             szVgPath)
                    .c_str());
  }
  for (const std::string& line : LinesOf(output->text)) {
    if (orva::TrimLine(line).empty())
      continue;  // a group without volumes prints nothing; a blank line is no volume either
    const auto parsed = orva::lvm::ParseVolumeLine(line);
    Owned<LVMLv> lv(LVMLvAlloc());
    if (!lv) throw std::bad_alloc();
    if (!parsed || !orva::CopyText(lv->szName, parsed->name) || !orva::CopyText(lv->szUUID, parsed->uuid) ||
        !orva::CopyText(lv->szPath, std::string(szVgPath) + "/" + parsed->name)) {
      LOG(LOG_ERR, "Failed to get lv_name lv_uuid from '%s'", line.c_str());
      // An unreadable line ends the walk; the volumes read before it are kept and the answer is
      // still 0.
      break;
    }
    lv->ullSize = parsed->size;
    LVMLvListPush(ppList, lv.release());
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMVgSBEnum(LVMVgSBList** ppList) try {
  if (!ppList || *ppList) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  // Without RAID support the answer is "no groups", and no tool is run.
  if (!LVMIsSupport()) return 0;
  const auto output = Query(kGroupQuery);
  if (!output) return FAIL("Failed to do '/sbin/vgs %s'", GroupQueryArguments().c_str());

  Owned<LVMVgSBList> list;
  int count = 0;
  for (const std::string& line : LinesOf(output->text)) {
    bool unreadable = false;
    Owned<LVMVgSB> group = GroupFrom(line, unreadable);
    if (unreadable) continue;
    // One group whose lists cannot be read, or which has no PVs, fails the whole enumeration
    // instead of being left out; the groups gathered so far are freed with the list.
    if (!group || group->pPvList->count == 0) {
      return FAIL("Failed to get pv by doing '/sbin/vgs %s'", GroupQueryArguments().c_str());
    }
    auto* node = static_cast<LVMVgSBList*>(calloc(1, sizeof(LVMVgSBList)));
    if (!node) throw std::bad_alloc();
    node->pVgSB = group.release();
    // New nodes go in front, so the list runs in the reverse order of the vgs output. The old
    // chain is released into pNext before the reset, which would otherwise free it.
    node->pNext = list.release();
    list.reset(node);
    ++count;
  }
  *ppList = list.release();
  return count;
}
CATCH_NO_MEMORY(-1)

int LVMVgSBGet(const char* szVg, LVMVgSB** ppVgSB) try {
  if (!szVg || !ppVgSB || *ppVgSB) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  if (!LVMIsSupport()) return 0;
  std::vector<std::string> argv = kGroupQuery;
  argv.push_back(szVg);
  const auto output = Query(argv);
  if (!output) return FAIL("Failed to do '/sbin/vgs %s %s'", GroupQueryArguments().c_str(), szVg);
  const auto lines = LinesOf(output->text);
  if (lines.empty()) return 0;
  bool unreadable = false;
  Owned<LVMVgSB> group = GroupFrom(lines.front(), unreadable);
  // An unreadable line is skipped like any other, so it reads as no group; a group whose lists fail is an error.
  if (unreadable) return 0;
  if (!group) return -1;
  *ppVgSB = group.release();
  return 1;
}
CATCH_NO_MEMORY(-1)

int LVMVgSBListSearch(const LVMVgSBList* pList, const LVMVgSBFilter* pFilter, LVMVgSB** ppFound) {
  if (!pFilter || !ppFound) {
    LOG(LOG_DEBUG, "Bad parameters");
    return -1;
  }
  for (auto& node : orva::Each(const_cast<LVMVgSBList*>(pList))) {
    LVMVgSB* group = node.pVgSB;
    if (!group) continue;
    // Either criterion is enough, and one left null in the filter is passed over. With both set,
    // the first group in the list that meets one of them is taken.
    const bool uuidMatches = pFilter->szVgUUID && strcmp(pFilter->szVgUUID, group->szUUID) == 0;
    const bool pvMatches = pFilter->szPvPath && OLIBCSzListFind(group->pPvList, pFilter->szPvPath) >= 0;
    // The answer points into the list and is no copy: it lives only as long as the list and must
    // not be freed by itself. Without a match *ppFound is not written.
    if (uuidMatches || pvMatches) {
      *ppFound = group;
      return 1;
    }
  }
  return 0;
}

int LVMVgSB2Info(const LVMVgSB* pVgSB, LVMVgInfo** ppVgInfo) try {
  if (!pVgSB || !ppVgInfo) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  Owned<LVMVgInfo> info(LVMVgInfoAlloc());
  if (!info) throw std::bad_alloc();
  // The copies below take whole arrays by the destination's size, so arrays of different sizes
  // must stop the build, or memcpy could read past the source.
  static_assert(sizeof(info->szName) == sizeof(pVgSB->szName) && sizeof(info->szPath) == sizeof(pVgSB->szPath) &&
                sizeof(info->szUUID) == sizeof(pVgSB->szUUID));
  memcpy(info->szName, pVgSB->szName, sizeof(info->szName));
  memcpy(info->szPath, pVgSB->szPath, sizeof(info->szPath));
  memcpy(info->szUUID, pVgSB->szUUID, sizeof(info->szUUID));
  // The flag is set unconditionally, and designedPvCount below is merely the number of PVs in the
  // record, so the result describes the group as complete.
  info->blNormal = 1;
  const int pvs = pVgSB->pPvList ? pVgSB->pPvList->count : 0;
  for (int i = 0; i < pvs; ++i) {
    if (OLIBCSzListPush(&info->pPvList, OLIBCSzListGet(pVgSB->pPvList, i)) < 0) throw std::bad_alloc();
  }
  info->designedPvCount = pvs;
  if (pVgSB->pLvList) {
    // Only a list that exists is duplicated, so a null result can be taken for exhausted memory.
    info->pLvList = LVMLvDup(pVgSB->pLvList);
    if (!info->pLvList) throw std::bad_alloc();
  }
  *ppVgInfo = info.release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMPvSBEnum(LVMPvSBList** ppList) try {
  if (!ppList || *ppList) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto output = Query(kPhysicalQuery);
  if (!output) {
    return FAIL("Failed to do '/sbin/pvs --noheading -o pv_name,vg_name,vg_uuid,pv_count,pv_attr --separator \"|\"'");
  }
  Owned<LVMPvSBList> list;
  int count = 0;
  for (const std::string& line : LinesOf(output->text)) {
    const auto parsed = orva::lvm::ParsePhysicalLine(line);
    if (!parsed) continue;
    Owned<LVMPvSB> pv(LVMPvSBAlloc());
    if (!pv) throw std::bad_alloc();
    // A PV whose fields do not fit the record is left out of both the list and the count.
    if (!FillPhysical(*parsed, *pv)) continue;
    // The push takes the address of the head and may change it, so the handle gives up its pointer
    // for the call. It takes the head back at once, before the throw below could leak the list.
    LVMPvSBList* head = list.release();
    LVMPvSB* record = pv.release();
    const int pushed = LVMPvSBListPush(&head, record);
    list.reset(head);
    if (pushed < 0) {
      pv.reset(record);  // the list did not take it
      throw std::bad_alloc();
    }
    ++count;
  }
  *ppList = list.release();
  return count;
}
CATCH_NO_MEMORY(-1)

int LVMPvSBGet(const char* szDevPath, LVMPvSB** ppPvSB) try {
  if (!szDevPath || !ppPvSB || *ppPvSB) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  if (!LVMIsSupport()) return 0;
  std::vector<std::string> argv = kPhysicalQuery;
  argv.push_back(szDevPath);
  const auto output = Query(argv);
  if (!output) {
    return FAIL("Failed to do '/sbin/pvs --noheading -o %s --separator \"|\" %s'", kPhysicalQuery[3].c_str(),
                szDevPath);
  }
  const auto lines = LinesOf(output->text);
  // The query names one device, so only the first line counts; no line, or one that does not
  // parse, answers 0.
  const auto parsed = lines.empty() ? std::nullopt : orva::lvm::ParsePhysicalLine(lines.front());
  if (!parsed) return 0;
  Owned<LVMPvSB> pv(LVMPvSBAlloc());
  if (!pv) throw std::bad_alloc();
  if (!FillPhysical(*parsed, *pv)) return 0;
  *ppPvSB = pv.release();
  return 1;
}
CATCH_NO_MEMORY(-1)

int LVMIsDevPV(const char* szDevPath) try {
  if (!szDevPath) return 0;
  Owned<LVMPvSB> pv;
  // Only a clear 0 means "no PV". A failed query (-1) answers 1, so a device of unknown state
  // passes for a PV; running out of memory answers 1 as well.
  return LVMPvSBGet(szDevPath, orva::Out(pv)) == 0 ? 0 : 1;
}
CATCH_NO_MEMORY(1)

int LVMPvExpansible(OLIBCSzHash** ppExpansible, OLIBCSzHash** ppDevSize) try {
  if (!ppExpansible) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto output = Query({"/sbin/pvs", "--separator", "|", "--unit", "k", "--noheading", "-o",
                             "pv_name,dev_size,pv_size,pe_start,pv_pe_count"});
  if (!output) return FAIL("Failed to do pvs for LVMPvExpansible, errno=%m");
  for (const std::string& line : LinesOf(output->text)) {
    const auto sizes = orva::lvm::ParsePhysicalSizes(line);
    if (!sizes) continue;
    const char* verdict = orva::lvm::IsExpansible(*sizes) ? "1" : "0";
    // A value that cannot be stored is logged and the walk goes on, so for the caller a missing
    // name means "unknown" and not "0".
    if (OLIBCSzHashSetValue(ppExpansible, sizes->name.c_str(), verdict) < 0) {
      LOG(LOG_ERR, "Failed to set hash value %s: %s", sizes->name.c_str(), verdict);
    }
    // The size is in KiB, as --unit k asks, and is stored only when the caller passed ppDevSize.
    const std::string devSize = std::to_string(sizes->devSize);
    if (ppDevSize && OLIBCSzHashSetValue(ppDevSize, sizes->name.c_str(), devSize.c_str()) < 0) {
      LOG(LOG_ERR, "Failed to set hash value %s: %s", sizes->name.c_str(), devSize.c_str());
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

uint64_t LVMLvSizeGet(const char* szLvPath) try {
  if (!szLvPath) return 0;
  const auto output = Query({"/sbin/lvs", "--noheading", "--nosuffix", "--units", "m", "-o", "lv_size", szLvPath});
  if (!output) {
    LOG(LOG_ERR, "Failed calling lvs to get lv_size, errno=%m");
    return 0;
  }
  const auto lines = LinesOf(output->text);
  // The result is in whole MiB with the fraction cut off: "1536.50" gives 1536.
  const auto size = lines.empty() ? std::nullopt : orva::lvm::LeadingNumber(lines.front());
  // 0 also stands for failure. LVMLvExpand relies on nothing more: 0 lies below the size it wants,
  // so it goes on to lvextend.
  if (!size) {
    LOG(LOG_ERR, "Failed read lv_size by lvs");
    return 0;
  }
  return *size;
}
CATCH_NO_MEMORY(0)

int LVMLvExist(const char* szVgPath, const char* szLvName) try {
  if (!szVgPath || !szLvName) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto output = Query({"/sbin/lvs", "--noheading", "-o", "lv_name", szVgPath});
  if (!output) return FAIL("Fail to do [/sbin/lvs --noheading -o lv_name %s", szVgPath);
  // A listed name counts even if lvs reported a failure; the exit status matters only when the
  // name is absent.
  if (orva::lvm::HoldsVolume(output->text, szLvName)) return 1;
  // An lvs that failed (a held lock, an unreadable group) has not shown that the volume is gone: callers clean up
  // nodes and records of volumes that are gone.
  if (!output->Succeeded()) return FAIL("Fail to do [/sbin/lvs --noheading -o lv_name %s", szVgPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMLvUUIDGet(OLIBCSzHash** ppHash) try {
  if (!ppHash) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto output = Query({"/sbin/lvs", "--separator", "|", "--noheading", "-o", "lv_name,vg_name,lv_uuid"});
  if (!output) return FAIL("Failed to do lvs for lv_name and lv_uuid, errno=%m");
  // These are the positions of the columns asked for above. The hash maps "/dev/<group>/<volume>"
  // to the volume's UUID.
  enum { kName, kGroup, kUuid, kCount };
  for (const std::string& line : LinesOf(output->text)) {
    const auto fields = orva::Split(orva::TrimLine(line), '|');
    if (fields.size() < kCount) continue;
    const std::string path = "/dev/" + fields[kGroup] + "/" + fields[kName];
    if (OLIBCSzHashSetValue(ppHash, path.c_str(), fields[kUuid].c_str()) < 0) {
      LOG(LOG_ERR, "Failed to set hash value %s: %s", path.c_str(), fields[kUuid].c_str());
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMGetLVPath(const char* szPvPath, char* szBuffer, size_t cbBuffer) try {
  if (!szPvPath || !szBuffer) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto output = Query({"/sbin/pvs", "-o", "pv_name,vg_name,lv_name,origin", "--noheading", "--separator", ":"});
  if (!output) return FAIL("Fail to do [/sbin/pvs -o pv_name,vg_name,lv_name,origin --noheading --separator :]");
  const auto path = orva::lvm::VolumeOnPhysical(output->text, szPvPath);
  // A PV that carries no volume and a buffer too small for the path both answer -1, without a log
  // line.
  if (!path || !orva::CopyText(szBuffer, cbBuffer, *path)) return -1;
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMLvLBAMappingGet(const char* szDevice, LVMLvLBAMapping** ppList) try {
  if (!szDevice || !ppList || *ppList) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const auto output = Query({"/sbin/dmsetup", "table", szDevice});
  if (!output) return FAIL_SILENT(OLIBC_ERR_REGISTRY);
  // A failed dmsetup gives the same error as a query without a result, so an answer of 0 with an
  // empty list means a table without readable lines.
  if (!output->Succeeded()) return FAIL_SILENT(OLIBC_ERR_REGISTRY);
  Owned<LVMLvLBAMapping> list;
  for (const std::string& line : LinesOf(output->text)) {
    const auto parsed = orva::lvm::ParseTableLine(line);
    // Targets whose fourth field is not major:minor are left out of the mapping.
    if (!parsed) continue;
    auto* node = static_cast<LVMLvLBAMapping*>(calloc(1, sizeof(LVMLvLBAMapping)));
    if (!node) throw std::bad_alloc();
    orva::CopyText(node->szTargetType, parsed->target);
    node->major = parsed->major;
    node->minor = parsed->minor;
    node->ullOffset = parsed->offset;
    node->ullStart = parsed->start;
    node->ullLength = parsed->length;
    // Segments go in front, so the last line of the table comes first in the list.
    node->pNext = list.release();
    list.reset(node);
  }
  *ppList = list.release();
  return 0;
}
CATCH_NO_MEMORY(-1)
