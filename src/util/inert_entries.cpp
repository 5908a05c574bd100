// Entry points that programs outside the library still call; this system has nothing for them to do.
#include <orva/storage/support.h>

int ORVAStgCoreDiskReserve(void) { return 0; }

int ORVAStgCoreDiskReserveAll(void) { return 0; }

int ORVARootBackupRaidCreateOrJoin(void) { return 0; }

int ORVARootBackupRaidUUIDLoad(void) { return 0; }

int ORVARootBackupRaidUUIDStore(void) { return 0; }
