/** @file
 *  Facts kept about volumes: the per-volume settings (by file-system UUID in /usr/orva/etc/volume.conf and
 *  /var/lib/space/volume_state, under one lock), the volume attribute (an extended attribute of the volume path), the
 *  check whether a cold-storage volume may mount here, the file-system facts cache
 *  (/run/space/cache_filesystem_info) and the one-shot volume-path hand-over of the virtual edition. */
#ifndef ORVA_STORAGE_VOLUME_CONF_H
#define ORVA_STORAGE_VOLUME_CONF_H

#include <stddef.h>
#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** One volume's settings. */
typedef struct VolumeConf {
  char atime_opt[16];     /**< volume.conf "atime_opt"; default "relatime"; "monthly" is treated specially */
  int32_t atime_checked;  /**< volume.conf "atime_checked" ("true"/"false") */
  int32_t read_only;      /**< volume_state "access_type": 1 for "ro" */
  int32_t trans_rw_count; /**< volume_state "trans_rw_count" */
  int32_t metadata_cache; /**< volume.conf "metadata_cache" ("true"/"false") */
} VolumeConf;

/** The fields that ORVAVolumeConfSet writes. */
enum VolumeConfField {
  VOLUME_CONF_ATIME_OPT = 1,
  VOLUME_CONF_ATIME_CHECKED = 2,
  VOLUME_CONF_READ_ONLY = 4,
  VOLUME_CONF_TRANS_RW_COUNT = 8,
  VOLUME_CONF_METADATA_CACHE = 16,
};

/** Reads a device's settings. Answers 1 when either file has a section for its file system, 0 when neither has (the
 *  defaults are filled), -1 on error (0x0D00 missing argument, 0x0400 lock). */
int ORVAVolumeConfGet(const char* szDevice, VolumeConf* pConf);

/** Writes the fields of the mask; a file that holds none of them is left alone, and volume_state is written before
 *  volume.conf, which a failure there leaves as it was. Answers 0 or -1 (a mask of 0 is a missing argument, 0x0D00;
 *  0x0400 lock). */
int ORVAVolumeConfSet(const char* szDevice, const VolumeConf* pConf, uint32_t mask);

/** Removes a volume's sections from volume.conf, then from volume_state; the UUID is given (the device may then be
 *  NULL), or read from the device when NULL. A volume without sections is no failure. Answers 0 or -1 (0x0D00, 0x0400
 *  lock). */
int ORVAVolumeConfRemove(const char* szDevice, const char* szUUID);

/** The readers of the two files: 1 when the section of the UUID exists (every field kept in that file is set, those
 *  whose key it lacks to their defaults), 0 when there is no such section or no file (the record untouched), -1 on
 *  error. A value that does not fit or parse is logged and leaves its field as it was. */
int VolumeConfSectionRead(const char* szUUID, VolumeConf* pConf);
int VolumeStateSectionRead(const char* szUUID, VolumeConf* pConf);

/** Copies the value of a key of a hash (NULL: no keys), or the default when the key is missing. Answers 0, or -1
 *  (0x0D00; 0x2900 when it does not fit, the buffer then untouched). */
int VolumeConfValueGet(const OLIBCSzHash* pHash, const char* szKey, char* szBuffer, size_t size, const char* szDefault);

/** Volume attributes. */
enum VolumeAttribute {
  VOLUME_ATTR_NONE = 0,
  VOLUME_ATTR_GENERIC = 1,
  VOLUME_ATTR_COLD_STORAGE = 2, /**< the bit of cold storage */
};

/** Sets the attribute of a mounted volume ("user.orva.vol.attr", its decimal text in a zero-filled 1024-byte
 *  value). Answers 0, or -1 (0xF500 nothing mounted there). */
int OLIBVolumeAttributeSet(const char* szVolPath, int value);

/** Writes the attribute's word ("none", "generic", "cold_storage"). Answers 0, or -1 with "unknown" written. */
int OLIBVolumeAttributeToStr(const char* szVolPath, char* szBuffer, size_t size);

/** Whether a volume on a device or space path may be mounted on this model: 1 may, 0 may not (a device that holds no
 *  btrfs always may), -1 for NULL (0x0D00). */
int OLIBVolumePetaCanMountCheck(const char* szDevice);

/** Reads the attribute of an unmounted btrfs device through the appliance's btrfs tool: the first line of its output
 *  as a decimal, 0 when it prints nothing. Answers 0, or -1 (the tool cannot be started, or prints no number). */
int VolumePetaAttrGet(const char* szDevice, int* pValue);

/** One node of the file-system facts cache; a list is linked through next. */
typedef struct VolFSCache {
  char* name;            /**< the volume's device name (owned) */
  int32_t is_expansible; /**< 1 when the file system can grow now */
  int32_t is_64bit;      /**< 1 when an ext file system has the 64bit feature */
  struct VolFSCache* next;
  uint64_t expansible_size_limit; /**< bytes; 0 when it could not be worked out */
} VolFSCache;

/** Reads the cache file into a list (in reverse file order), keeping only the section named by pFilter->name when a
 *  filter with a name is given. Answers the number of nodes, handing the list out when it is at least 1 and ppList
 *  is given; 0 for a missing or empty file. */
int ORVAVolFSCacheEnum(const VolFSCache* pFilter, VolFSCache** ppList);

/** A zeroed node, or NULL. */
VolFSCache* ORVAVolFSCacheAlloc(void);

/** Frees a whole list with its names; NULL is allowed. */
void ORVAVolFSCacheFree(VolFSCache* pList);
ORVA_FREED_BY(VolFSCache, ORVAVolFSCacheFree)

/** Puts a node, with any chain it leads, at the head of a list. Answers 0, or -1 (0x0D00). */
int ORVAVolFSCachePush(VolFSCache** ppHead, VolFSCache* pNode);

/** The first node with the filter's name (the first node when there is no filter or name). Answers 1 with *ppNode
 *  set, 0 when none. */
int ORVAVolFSCacheSearch(const VolFSCache* pFilter, VolFSCache* pList, VolFSCache** ppNode);

/** Hands a volume path to the next caller of ORVAVolumePathGetForVKOV (through /tmp/vkov_volume_info). Answers 0 or
 *  -1 (0x0D00 for NULL or a path with a quote or a line break). */
int ORVAVolumePathSetForVKOV(const char* szPath);

/** Takes the handed-over volume path. Answers 0 with it copied, 1 when none was handed over, -1 on error (0x0D00,
 *  0x2900 a path that does not fit, 0x0A00 a file that cannot be read or that another user left); the hand-over is
 *  gone afterwards in every case. */
int ORVAVolumePathGetForVKOV(char* szBuffer, size_t size);

ORVA_END_DECLS

#endif
