// orva-create [-t btrfs|ext4|ext3] [-v /volume<N>] [-s MiB] [-w] [DISK...]: makes a hybrid pool over the disks (every
// free internal data disk when none is named) and a volume in it; -w waits for the arrays' build, showing progress.
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <orva/platform/fs.h>

#include "storage_example.h"

static int Usage(void) {
  fprintf(stderr, "usage: orva-create [-t btrfs|ext4|ext3] [-v /volume<N>] [-s MiB] [-w] [DISK...]\n");
  return 2;
}

int main(int argc, char** argv) {
  OrvaExampleCreateArgs args = {0};
  args.fsType = ORVA_FS_BTRFS;
  for (int option; (option = getopt(argc, argv, "t:v:s:w")) != -1;) {
    char* end = NULL;
    switch (option) {
      case 't':
        args.fsType = ORVAFSGetFSIdByName(optarg);
        if (args.fsType != ORVA_FS_BTRFS && args.fsType != ORVA_FS_EXT4 && args.fsType != ORVA_FS_EXT3) return Usage();
        break;
      case 'v':
        args.volumePath = optarg;
        break;
      case 's':
        args.sizeMiB = strtoull(optarg, &end, 10);
        if (!*optarg || *end) return Usage();
        break;
      case 'w':
        args.waitBuild = 1;
        break;
      default:
        return Usage();
    }
  }
  args.disks = (const char* const*)(argv + optind);
  args.diskCount = (size_t)(argc - optind);

  OrvaExampleCreated created;
  if (OrvaExampleCreate(&args, &created, stdout) != 0) {
    fprintf(stderr, "orva-create: %s\n", OrvaExampleError());
    return 1;
  }
  printf("made the pool %s and the volume %s on %s\n", created.poolPath, args.volumePath ? args.volumePath : "/volume1",
         created.volumeSpace);
  return 0;
}
