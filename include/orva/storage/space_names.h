/** @file
 *  The names under which storage objects appear in messages, and the sender of notifications that carry them.
 *
 *  Every name has an English form (ORVASpaceEn..., for logs and command-line output) and a localisable form
 *  (ORVASpaceL10n...) in which the kind of object is a placeholder token that the notification service replaces
 *  with the reader's language:
 *
 *  | token               | localisation key                 | English word     |
 *  |---------------------|----------------------------------|------------------|
 *  | %_POOL%             | kov:volume:volume_storage_pool   | Storage Pool     |
 *  | %_VOLUME%           | kov:volume:volume                | Volume           |
 *  | %_DRIVE%            | kov:volume:volume_disk           | Drive            |
 *  | %_SSDCACHE%         | kov:volume:ssd_cache             | SSD Cache        |
 *  | %_EXPANSION_UNIT%   | kov:volume:volume_expansion      | Expansion Unit   |
 *
 *  Name functions need their record or path, a buffer and a size above 0 (else 0x0D00); they write the buffer only
 *  on success, and answer 0 or -1. A name that does not fit the buffer is an error (0x2900). */
#ifndef ORVA_STORAGE_SPACE_NAMES_H
#define ORVA_STORAGE_SPACE_NAMES_H

#include <stddef.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>
#include <orva/storage/space.h>

ORVA_BEGIN_DECLS

/** "<word> <N>" with the pool's id in the user interface: Storage Pool 2. */
int ORVASpaceL10nPoolNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);
int ORVASpaceEnPoolNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** The pool names of the first count records (count at least 1), joined with ", ". */
int ORVASpaceL10nPoolNameListGet(const SpaceInfo* const* rgSpaces, int count, char* szBuffer, size_t cbBuffer);
int ORVASpaceEnPoolNameListGet(const SpaceInfo* const* rgSpaces, int count, char* szBuffer, size_t cbBuffer);

/** "<word> <N>" with the number of the volume the space serves (its reference path): Volume 1. */
int ORVASpaceL10nVolumeNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);
int ORVASpaceEnVolumeNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** As the volume name, from a volume path /volume<N>. */
int ORVASpaceL10nVolumeNameGetByPath(const char* szVolumePath, char* szBuffer, size_t cbBuffer);
int ORVASpaceEnVolumeNameGetByPath(const char* szVolumePath, char* szBuffer, size_t cbBuffer);

/** "<word> ssd_<N>" of an SSD-cache space; another space type is an error. */
int ORVASpaceL10nCacheNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);
int ORVASpaceEnCacheNameGet(const SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);

/** The name of a disk by its place: "Drive <N>" inside the unit; "Drive <slot> (<unit name>)" in an expansion unit,
 *  the unit's word standing for a name that cannot be read; in a cache slot "SSD Cache <N - 10>" for a negative
 *  sub-number, "SSD Cache <N>" for 0, "SSD Cache <sub>-<N>" above 0. A path that does not parse is named from the
 *  disk's cached "id" and "container". */
int ORVASpaceL10nDriveNameGet(const char* szDisk, char* szBuffer, size_t cbBuffer);
int ORVASpaceEnDriveNameGet(const char* szDisk, char* szBuffer, size_t cbBuffer);

/** The names of a list of disks, joined with ", ". */
int ORVASpaceL10nDriveNameListGet(const OLIBCSzList* pDisks, char* szBuffer, size_t cbBuffer);
int ORVASpaceEnDriveNameListGet(const OLIBCSzList* pDisks, char* szBuffer, size_t cbBuffer);

/** "%_DRIVE% <N>". */
int ORVASpaceL10nInternalDriveNameGetByID(int number, char* szBuffer, size_t cbBuffer);
/** "%_DRIVE% <N> (<unit name>)". */
int ORVASpaceL10nEboxDriveNameGetByID(int number, const char* szUnitName, char* szBuffer, size_t cbBuffer);
/** The cache-slot name of a slot number and sub-number, as for a disk in a cache slot, with "%_SSDCACHE%". */
int ORVASpaceL10nCacheDriveNameGetByID(int number, int subNumber, char* szBuffer, size_t cbBuffer);

/** Sends a notification: a tag, then key and value texts ended by a NULL key. For every placeholder token found in
 *  a value, the pair token = localisation key is added. Nothing is sent when a key has a NULL value. Answers 0, or
 *  -1 (a NULL tag: 0x0D00). */
int ORVASpaceL10nSendNotification(const char* szTag, ...);
/** As ORVASpaceL10nSendNotification for values that may hold links: adds "DESKTOP_NOTIFY_HTML_ENCODE" = "false". */
int ORVASpaceL10nSendNotificationWithHyperLink(const char* szTag, ...);

ORVA_END_DECLS

#endif
