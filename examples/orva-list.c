// orva-list: every space with its kind, size, state and progress, and every volume with its file system's use.
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>

#include "storage_example.h"

int main(void) {
  if (OrvaExampleList(stdout) == 0) return 0;
  fprintf(stderr, "orva-list: %s\n", OrvaExampleError());
  return 1;
}
