// Stand-ins for functions being written; each goes when its real body lands.
// NOLINTBEGIN
#include <orva/storage/space_migrate.h>

int ORVASpaceMigrate(const AddDiskInput*, int) { return -1; }
int ORVASpaceMigrateRAID1To5(const RAID1To5MigrateInput*) { return -1; }
int ORVASpaceMigrateRAID1To2Dev(const RAID1To5MigrateInput*) { return -1; }
// NOLINTEND
