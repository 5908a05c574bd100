/** @file
 *  Size limits and estimates of spaces. */
#ifndef ORVA_STORAGE_SPACE_SIZE_H
#define ORVA_STORAGE_SPACE_SIZE_H

#include <stdint.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** The largest space size allowed, in bytes: 0 (no limit) unless the HA service runs. */
uint64_t ORVASpaceSizeLimitGet(void);

ORVA_END_DECLS

#endif
