// Readers of the LVM tools' output and of the mount table, and the decisions taken on what they tell: pure functions
// over values, so that they are tested on recorded output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/disk.h>

namespace orva::lvm {

// The pools' volume groups are /dev/vg<N>, and their physical volumes md arrays.
inline constexpr std::string_view kGroupPrefix = "/dev/vg";
inline constexpr std::string_view kArrayPrefix = "/dev/md";

// The lines of a tool's output, without their line ends; a last empty piece is dropped.
std::vector<std::string> LinesOf(std::string_view text);

// A number as the tools print it: the leading digits, a fraction and a unit letter after them ignored ("100.00",
// "4194304B", "1024.00k"). Nothing when it does not begin with a digit.
std::optional<uint64_t> LeadingNumber(std::string_view text);

// A line of "vgs -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator | --unit b".
struct GroupLine {
  std::string name;
  std::string uuid;
  uint64_t size = 0;
  uint64_t free = 0;
  uint64_t extentSize = 0;
};
std::optional<GroupLine> ParseGroupLine(std::string_view line);

// A line of "vgs -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator |".
struct VolumeLine {
  std::string name;
  std::string uuid;
  uint64_t size = 0;
};
std::optional<VolumeLine> ParseVolumeLine(std::string_view line);

// A line of "pvs -o pv_name,vg_name,vg_uuid,pv_count,pv_attr --separator |". A PV without a group prints
// "/dev/md3|||0|---": empty fields are kept.
struct PhysicalLine {
  std::string name;
  std::string groupPath;  // "/dev/<vg>" only for a group named vg...
  std::string groupUuid;
  int32_t pvCount = 0;
  uint32_t attr = 0;  // LVMPvAttr bits
};
std::optional<PhysicalLine> ParsePhysicalLine(std::string_view line);
uint32_t AttributeBits(std::string_view attr);

// A line of "pvs -o pv_name,dev_size,pv_size,pe_start,pv_pe_count --unit k --separator |", sizes in KiB.
struct PhysicalSizes {
  std::string name;
  uint64_t devSize = 0;
  uint64_t pvSize = 0;
  uint64_t peStart = 0;
  uint64_t peCount = 0;
};
std::optional<PhysicalSizes> ParsePhysicalSizes(std::string_view line);
// Whether the device holds more than one extent beyond the volume.
bool IsExpansible(const PhysicalSizes& sizes);

// Whether "lvs -o lv_name" output holds exactly that name.
bool HoldsVolume(std::string_view lvsOutput, std::string_view name);

// The /dev/<vg>/<lv> of the last line of "pvs -o pv_name,vg_name,lv_name,origin --separator :" whose PV is exactly
// that one; lines of free extents (no LV) and of PVs without a group are passed over.
std::optional<std::string> VolumeOnPhysical(std::string_view pvsOutput, std::string_view pvPath);

// A line of "dmsetup table": start, length, target, major:minor of the device below, offset.
struct TableLine {
  uint64_t start = 0;
  uint64_t length = 0;
  std::string target;
  int32_t major = 0;
  int32_t minor = 0;
  uint64_t offset = 0;
};
std::optional<TableLine> ParseTableLine(std::string_view line);

// /dev/vg<N> or /dev/vg<N>/<lv>.
struct GroupPath {
  int32_t number = 0;
  std::string groupPath;
  std::string groupName;
  std::string volumeName;
};
std::optional<GroupPath> ParseGroupPath(std::string_view path);

// A path that names a group's folder and nothing else: "/dev/vg" and a name without a further "/". What rm -rf may
// take after a group is gone.
bool IsGroupFolder(std::string_view path);

// The entries of /proc/mounts, in their order; octal escapes of the fields decoded.
struct Mount {
  std::string device;
  std::string mountPoint;
  std::string type;
};
std::vector<Mount> ParseMounts(std::string_view text);

// The device-mapper form of a logical volume: /dev/mapper/<vg>-<lv>, each "-" of the names doubled.
std::string MapperPath(std::string_view groupName, std::string_view volumeName);

// Whether a mount's device is a logical volume of a group, in either form: /dev/vg... or /dev/mapper/vg....
bool IsGroupDevice(std::string_view device);

// Whether a leftover PV on a disk of that port kind (an ORVADiskPortType) is ours to wipe. Disks attached from
// outside may hold their owner's own groups: only one that carries this system's own partition layout is ours, which
// ownLayout tells (asked only then).
template <class OwnLayout>
bool MayCleanOnPort(int port, OwnLayout ownLayout) {
  switch (port) {
    case ORVA_DISK_PORT_INTERNAL:
    case ORVA_DISK_PORT_EUNIT:
      return true;
    case ORVA_DISK_PORT_ESATA:
    case ORVA_DISK_PORT_USB:
    case ORVA_DISK_PORT_SD:
      return ownLayout();
    default:
      return false;
  }
}

// One leftover PV as a clean-up pass sees it.
struct LeftoverPv {
  std::string name;
  std::string groupPath;
};

// The passes of the clean-up of leftover PVs: each pass lists the PVs (nothing when listing fails) and wipes those it
// may; passes go on while one wiped something. A label that cannot be wiped stays visible, so each PV is tried once,
// or the passes would never end. Answers false when a listing failed.
bool CleanLeftovers(const std::function<std::optional<std::vector<LeftoverPv>>()>& list,
                    const std::function<bool(const LeftoverPv&)>& mayClean,
                    const std::function<void(const LeftoverPv&)>& wipe);

}  // namespace orva::lvm
