// orva-delete /volume<N>: deletes a volume with its space, and its pool once nothing else is left in it.
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>

#include "storage_example.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: orva-delete /volume<N>\n");
    return 2;
  }
  if (OrvaExampleDelete(argv[1], stdout) == 0) return 0;
  fprintf(stderr, "orva-delete: %s\n", OrvaExampleError());
  return 1;
}
