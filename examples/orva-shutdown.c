// orva-shutdown: unmounts every volume, deactivates the volume groups and stops the data arrays.
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>

#include "storage_example.h"

int main(void) {
  if (OrvaExampleShutdown(stdout) == 0) return 0;
  fprintf(stderr, "orva-shutdown: %s\n", OrvaExampleError());
  return 1;
}
