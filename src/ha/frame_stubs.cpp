// Stand-ins until the bridge lands; deleted by it.
#include <orva/storage/ha.h>

uint64_t ORVAHAGetPartitionSizeDL(const char*, int) { return 0; }
