/** @file
 *  The space map: the file from which every listing of spaces starts, rebuilt from the devices after each change of
 *  a space's shape, and a dated history copy of it that also names every member disk.
 *
 *  The map is an XML document in UTF-8, one element per line, each line indented by one tab per level:
 *
 *      <?xml version="1.0" encoding="UTF-8"?>
 *      <spaces>
 *        <space path= reference= uuid= device_type= drive_type= container_type= limited_raidgroup_num= space_id= >
 *          <device>
 *            <lvm path= uuid= designed_pv_counts= status= total_size= free_size= pe_size= expansible= max_size=>
 *              <raids> <raid .../> ... </raids>          (a space on a volume group: all its arrays)
 *            </lvm>
 *            <raid path= uuid= level= version= layout=>  (a space without one: its first array)
 *          </device>
 *          <reference>
 *            <volumes> <volume path= dev_path= uuid= type=> ... </volumes>   (volumes, pools)
 *            <iscsitrgs> <iscsitrg path= dev_path= uuid=> ... </iscsitrgs>  (LUNs, pools)
 *          </reference>
 *        </space>
 *      </spaces>
 *
 *  A space without a volume group carries a single volume or iscsitrg element, not a block. The reference of a pool
 *  is "@storage_pool", of an unused space "@unused", of an SSD cache "@ssd_cache:" and the UUID of the space it
 *  serves. status is "normal" or "crashed"; total_size, free_size and pe_size are bytes, max_size is KiB. The level is
 *  "raid0", "raid1", "raid5", "raid6", "raid10", "linear" or "raidQ4", with "+spare" when a member is a hot spare.
 *  Attribute values escape & < > and " as entities; bytes that are not valid UTF-8 or not allowed in XML are written
 *  as "?". In the history copy each raid element also holds
 *  <disks> <disk status= dev_path= model= serial= partition_version= partition_start= partition_size= slot=> ...
 *  </disks>, with sectors for the partition's start and size. */
#ifndef ORVA_STORAGE_SPACE_MAP_H
#define ORVA_STORAGE_SPACE_MAP_H

#include <orva/platform/api.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** The space map; it is replaced whole, through SPACE_MAP_FILE ".tmp" and a rename. */
#define SPACE_MAP_FILE "/run/space/space_mapping.xml"
/** The folder (mode 0700) of the history copies "space_history_<YYYYmmdd_HHMMSS>.xml", local time. */
#define SPACE_MAP_HISTORY_DIR "/etc/space"
/** How many history copies are kept: the newest by name. */
#define SPACE_MAP_HISTORY_KEPT 150

/** The reference of a pool in the map. */
#define SPACE_MAP_REFERENCE_POOL "@storage_pool"
/** The reference of an unused space in the map. */
#define SPACE_MAP_REFERENCE_UNUSED "@unused"
/** The reference of an SSD cache in the map begins with this, then ":" and the UUID of the space it serves. */
#define SPACE_MAP_REFERENCE_SSD_CACHE "@ssd_cache"

/** Rebuilds the space map from the running arrays, their space blocks, the volume groups and the pool metadata,
 *  writes it and a history copy under the platform's file lock 0x400000, prunes the history to the newest
 *  SPACE_MAP_HISTORY_KEPT copies, rewrites the space meta registry, then refreshes the volume table and the RAID
 *  table. Arrays whose space block cannot be read keep the record that the previous map gave them.
 *
 *  Answers the number of spaces written (0 when none; test for an answer below 0), or -1: the arrays, the volume
 *  groups or, on a model without RAID, its data device cannot be read, an array whose space block cannot be read must
 *  be taken over while the spaces of the previous map cannot be listed (the listing fails, or SPACE_NO_VOLUME_MARKER
 *  withholds it) and the map file does not show that it held the array in no space, the lock cannot be taken
 *  (0x0400), or the map cannot be written whole; in these cases the previous map stays and no temporary file is left
 *  behind. A history copy that cannot be written whole also answers -1 and skips the meta registry and the tables,
 *  although the map was replaced already.
 *
 *  The devices are read before the lock is taken, so of two dumps that overlap the one that renames last wins, even
 *  with the older picture: run operations that change spaces one at a time, and dump again after starting or
 *  stopping an array directly. After boot, assemble the data arrays under their recorded numbers and activate the
 *  volume groups before the first dump; until then no space is listed and every disk reads as unused. An array
 *  numbered above 100 is taken for one of an old expansion unit: an array made under another host name that an
 *  incremental assembly (by hand, or by a udev rule left unmasked) starts as /dev/md127 is listed as one. */
int ORVASpaceMapFileDump(void);

/** Reads a space map into raw records appended to *ppList in file order (the caller owns and frees the list with
 *  ORVASpaceInfoFree): path, reference, type, parent, UUID and the numbers of each space, its volume group with the
 *  group's logical volumes (reference, type, path, mapper path) and physical volumes, and its arrays (path, UUID,
 *  level). A missing file answers 0 and adds nothing. Answers the number of records read, or -1: a NULL argument or
 *  a path without ".xml" ("Bad parameters"), a file that exists but cannot be read, a file that is not a well-formed
 *  document, or a document whose root element is not "spaces". Elements and attributes that cannot be read are
 *  logged and skipped; no input makes the reader read past what it was given. */
int ORVASpaceMapFileParse(const char* szPath, SpaceInfo** ppList);

ORVA_END_DECLS

#endif
