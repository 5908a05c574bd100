// orva-startup [-c]: after a boot, brings every space back from the disks alone and mounts every volume; -c checks
// every ext volume first, not only those marked for a check.
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <unistd.h>

#include "storage_example.h"

int main(int argc, char** argv) {
  int checkAll = 0;
  for (int option; (option = getopt(argc, argv, "c")) != -1;) {
    if (option != 'c') {
      fprintf(stderr, "usage: orva-startup [-c]\n");
      return 2;
    }
    checkAll = 1;
  }
  if (OrvaExampleStartup(checkAll, stdout) == 0) return 0;
  fprintf(stderr, "orva-startup: %s\n", OrvaExampleError());
  return 1;
}
