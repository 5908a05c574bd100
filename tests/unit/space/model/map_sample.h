// One space of every kind as the space map writes them, for the writer's and the reader's tests: a pool over two
// arrays with two volumes, a LUN whose name needs escaping and its metadata volume; an SSD cache; an unused space on a
// group that LVM no longer reports; a volume and a LUN on one array each.
#pragma once

#include <string>

#include "space/model/map_document.h"
#include "unit/space/model/map_records.h"

namespace orva::test {

// Holds one sample in three matching forms: the space records, the facts that the records do not
// carry, and the document text that belongs to both. Paths tie them together: the facts are keyed
// by the device path of a space, array or logical volume, and their values turn up as attributes
// of the element with that path. A change to a record or a fact therefore needs the same change in
// the document. This LUN name holds an ampersand, a quote and a less-than sign, which the document
// shows as entities.
constexpr const char* kHostileLun = "a&b\"<c";

inline Owned<SpaceInfo> SampleSpaces() {
  // The last three numbers are the drive type, the container type and the limit of 12 RAID groups.
  // The record's reference is the group's path, while the document writes "@storage_pool" in its
  // place.
  auto pool = MakeSpace({SPACE_TYPE_POOL, "/dev/vg1", "/dev/vg1", "vg1-uuid", SPACE_DEVICE_RAID_GROUPS, 0, 2, 12});
  // Sizes are in bytes, 2 GiB in total with 1 GiB free and extents of 4 MiB, but the last number
  // is in KiB: 2097152 KiB is again 2 GiB. The document repeats each number in its own unit,
  // without conversion.
  pool->pVgInfo = MakeGroup({"/dev/vg1", "vg1-uuid", 2, 2147483648, 1073741824, 4194304, true, true, 2097152});
  AddLv(*pool->pVgInfo, "volume_1", "/volume1", "lv1-uuid", SPACE_TYPE_VOLUME);
  AddLv(*pool->pVgInfo, "volume_2", "/volume2", "lv2-uuid", SPACE_TYPE_VOLUME);
  // The type decides the list in the document: volumes go under volumes, this one under iscsitrgs.
  AddLv(*pool->pVgInfo, "iscsi_1", kHostileLun, "lv3-uuid", SPACE_TYPE_LUN);
  // Neither a volume nor a LUN by its type, so the document has no line for it.
  AddLv(*pool->pVgInfo, "orva_vg_reserved_area", "", "lv4-uuid", 0);
  // Two members in sync and a hot spare without a slot (-1); the spare is what turns the level
  // into "raid5+spare" in the document.
  AddArray(*pool,
           MakeArray("/dev/md2", "md2-uuid", RAID_LEVEL_RAID5,
                     {{"/dev/sda3"}, {"/dev/sdb3", RAID_DISK_IN_SYNC, 1}, {"/dev/sdc3", RAID_DISK_HOT_SPARE, -1}}));
  AddArray(*pool, MakeArray("/dev/md3", "md3-uuid", RAID_LEVEL_RAID1, {{"/dev/sdd3"}, {"/dev/sde3"}}));

  // The reference is the UUID of the volume on /dev/md6 further down, and the document puts
  // "@ssd_cache:" before it. The limit is left at its default and shows as -1.
  auto cache = MakeSpace({SPACE_TYPE_SSD_CACHE, "/dev/md4", "md6-uuid", "md4-uuid", SPACE_DEVICE_RAID_GROUP, 1});
  AddArray(*cache, MakeArray("/dev/md4", "md4-uuid", RAID_LEVEL_RAID1, {{"/dev/sdf1"}, {"/dev/sdg1"}}));

  auto unused = MakeSpace({SPACE_TYPE_UNUSED, "/dev/vg1001/lv", "@unused", "u-uuid", SPACE_DEVICE_JVX});
  // The final false marks the group as not normal, which the document shows as status "crashed".
  unused->pVgInfo = MakeGroup({"/dev/vg1001", "vg1001-uuid", 1, 0, 0, 0, false});
  AddArray(*unused, MakeArray("/dev/md5", "md5-uuid", RAID_LEVEL_RAID1, {{"/dev/sdh3"}}));

  // No group is set here or on the LUN below, so their raid elements stand directly under device,
  // with no lvm element around them.
  auto volume = MakeSpace({SPACE_TYPE_VOLUME, "/dev/md6", "/volume3", "md6-uuid", SPACE_DEVICE_RAID_GROUP, 0, 2, 6});
  AddArray(*volume, MakeArray("/dev/md6", "md6-uuid", RAID_LEVEL_RAID0, {{"/dev/sdi3"}}));

  auto lun = MakeSpace({SPACE_TYPE_LUN, "/dev/md7", "lun-b", "md7-uuid"});
  AddArray(*lun, MakeArray("/dev/md7", "md7-uuid", RAID_LEVEL_RAID1, {{"/dev/sdj3"}}));

  std::vector<Owned<SpaceInfo>> spaces;
  // The order of these calls is the order of the space elements in the document.
  spaces.push_back(std::move(pool));
  spaces.push_back(std::move(cache));
  spaces.push_back(std::move(unused));
  spaces.push_back(std::move(volume));
  spaces.push_back(std::move(lun));
  return ListOf(std::move(spaces));
}

// The keys must equal the szPath of the records in SampleSpaces, character for character.
inline space::MapFacts SampleFacts() {
  space::MapFacts facts;
  facts.spaceIds = {{"/dev/vg1", "reuse_3"},
                    {"/dev/md4", "ssd_1"},
                    {"/dev/vg1001/lv", ""},
                    {"/dev/md6", "reuse"},
                    {"/dev/md7", "reuse"}};
  // Only /dev/md2 has a layout, so "2" appears on that one raid line.
  facts.layouts = {{"/dev/md2", "2"}};
  // Keyed by the device, not by the mount path. /dev/vg1/volume_2 has no entry, and its line in
  // the document has no type attribute at all.
  facts.fsNames = {{"/dev/vg1/volume_1", "ext4"}, {"/dev/md6", "btrfs"}};
  return facts;
}

// The text is compared as a whole, so tabs, attribute order and the blank before the closing
// bracket of a space line all count. Neighbouring raw strings inside one pair join into a single
// line.
inline std::string SampleDocument() {
  return Lines({
      {0, R"(<?xml version="1.0" encoding="UTF-8"?>)"},
      {0, "<spaces>"},
      {1, R"(<space path="/dev/vg1" reference="@storage_pool" uuid="vg1-uuid" device_type="6" drive_type="0" )"
          R"(container_type="2" limited_raidgroup_num="12" space_id="reuse_3" >)"},
      {2, "<device>"},
      {3, R"(<lvm path="/dev/vg1" uuid="vg1-uuid" designed_pv_counts="2" status="normal" total_size="2147483648" )"
          R"(free_size="1073741824" pe_size="4194304" expansible="1" max_size="2097152">)"},
      {4, "<raids>"},
      {5, R"(<raid path="/dev/md2" uuid="md2-uuid" level="raid5+spare" version="1.2" layout="2">)"},
      {5, "</raid>"},
      {5, R"(<raid path="/dev/md3" uuid="md3-uuid" level="raid1" version="1.2" layout="">)"},
      {5, "</raid>"},
      {4, "</raids>"},
      {3, "</lvm>"},
      {2, "</device>"},
      {2, "<reference>"},
      {3, "<volumes>"},
      {4, R"(<volume path="/volume1" dev_path="/dev/vg1/volume_1" uuid="lv1-uuid" type="ext4">)"},
      {4, "</volume>"},
      {4, R"(<volume path="/volume2" dev_path="/dev/vg1/volume_2" uuid="lv2-uuid">)"},
      {4, "</volume>"},
      {3, "</volumes>"},
      {3, "<iscsitrgs>"},
      {4, R"(<iscsitrg path="a&amp;b&quot;&lt;c" dev_path="/dev/vg1/iscsi_1" uuid="lv3-uuid">)"},
      {4, "</iscsitrg>"},
      {3, "</iscsitrgs>"},
      {2, "</reference>"},
      {1, "</space>"},
      {1, R"(<space path="/dev/md4" reference="@ssd_cache:md6-uuid" uuid="md4-uuid" device_type="2" drive_type="1" )"
          R"(container_type="2" limited_raidgroup_num="-1" space_id="ssd_1" >)"},
      {2, "<device>"},
      {3, R"(<raid path="/dev/md4" uuid="md4-uuid" level="raid1" version="1.2" layout="">)"},
      {3, "</raid>"},
      {2, "</device>"},
      {2, "<reference>"},
      {2, "</reference>"},
      {1, "</space>"},
      {1, R"(<space path="/dev/vg1001/lv" reference="@unused" uuid="u-uuid" device_type="1" drive_type="0" )"
          R"(container_type="2" limited_raidgroup_num="-1" space_id="" >)"},
      {2, "<device>"},
      {3, R"(<lvm path="/dev/vg1001" uuid="vg1001-uuid" designed_pv_counts="1" status="crashed" total_size="0" )"
          R"(free_size="0" pe_size="0" expansible="0" max_size="0">)"},
      {4, "<raids>"},
      {5, R"(<raid path="/dev/md5" uuid="md5-uuid" level="raid1" version="1.2" layout="">)"},
      {5, "</raid>"},
      {4, "</raids>"},
      {3, "</lvm>"},
      {2, "</device>"},
      {2, "<reference>"},
      {2, "</reference>"},
      {1, "</space>"},
      {1, R"(<space path="/dev/md6" reference="/volume3" uuid="md6-uuid" device_type="2" drive_type="0" )"
          R"(container_type="2" limited_raidgroup_num="6" space_id="reuse" >)"},
      {2, "<device>"},
      {3, R"(<raid path="/dev/md6" uuid="md6-uuid" level="raid0" version="1.2" layout="">)"},
      {3, "</raid>"},
      {2, "</device>"},
      {2, "<reference>"},
      {3, R"(<volume path="/volume3" dev_path="/dev/md6" uuid="md6-uuid" type="btrfs">)"},
      {3, "</volume>"},
      {2, "</reference>"},
      {1, "</space>"},
      {1, R"(<space path="/dev/md7" reference="lun-b" uuid="md7-uuid" device_type="2" drive_type="0" )"
          R"(container_type="2" limited_raidgroup_num="-1" space_id="reuse" >)"},
      {2, "<device>"},
      {3, R"(<raid path="/dev/md7" uuid="md7-uuid" level="raid1" version="1.2" layout="">)"},
      {3, "</raid>"},
      {2, "</device>"},
      {2, "<reference>"},
      {3, R"(<iscsitrg path="lun-b" dev_path="/dev/md7" uuid="md7-uuid">)"},
      {3, "</iscsitrg>"},
      {2, "</reference>"},
      {1, "</space>"},
      {0, "</spaces>"},
  });
}

}  // namespace orva::test
