/** @file
 *  The high-availability service and its core library. The library is looked for at ORVA_HA_CORE_LIBRARY; stock Linux
 *  installs none, so there this unit is never part of a pair and no operation of the library can be found. */
#ifndef ORVA_PLATFORM_HA_H
#define ORVA_PLATFORM_HA_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Where the high-availability core library is installed. */
#define ORVA_HA_CORE_LIBRARY "/usr/orva/lib/liborvahacore.so"

/** 1 when the high-availability service runs, else 0 (also without the library). */
int ORVAHAIsRunning(void);
/** 1 when this unit is the active node of a running pair, else 0. */
int ORVAHAIsActive(void);
/** Non-zero when the calling process must run at raised priority while it calls into the library; 0 without it. */
int ORVAHAChkIfChangePriority(void);
/** Reads the process's four priority values. Non-zero when they were read; 0 without the library. */
int ORVAHAGetPriority(int* pA, int* pB, int* pC, int* pD);
/** Sets the process's four priority values; does nothing without the library. */
int ORVAHASetPriority(int a, int b, int c, int d);
/** Looks an operation of the library up by name into *ppFunction (which may still be NULL). Answers 0, or -1 when the
 *  library or the name is not there. */
int ORVAHADlGetFP(const char* szSymbol, void** ppFunction);
/** Releases what ORVAHADlGetFP opened. */
void ORVAHADlClose(void);

ORVA_END_DECLS

#endif
