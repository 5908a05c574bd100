/** @file
 *  Shares: the folders of a volume that users reach over the network. Stock Linux keeps no share table; here a share
 *  is a folder directly below a volume's mount path whose name begins with neither "@" (the system's own folders,
 *  such as "@sharesnap" or "@eaDir") nor "." and is not "lost+found". A link is no share, even to a folder. */
#ifndef ORVA_PLATFORM_SHARE_H
#define ORVA_PLATFORM_SHARE_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** The kinds of share that ORVAShareEnumByMntPathAndEnumType is asked for; every kind lists every share here. */
#define ORVA_SHARE_ENUM_ALL 775

/** Appends to a caller's list the names of the shares of the volume mounted at a path, sorted. Answers their number,
 *  or -1: bad arguments (0x0D00), nothing mounted there (0x0600), the folder cannot be read (0x0A00). */
int ORVAShareEnumByMntPathAndEnumType(const char* mountPath, int enumType, OLIBCSzList* shares);

ORVA_END_DECLS

#endif
