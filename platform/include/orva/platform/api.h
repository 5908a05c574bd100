/** @file
 *  What every public header of the storage core and of the platform begins with. */
#ifndef ORVA_PLATFORM_API_H
#define ORVA_PLATFORM_API_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

/* clang-format off */
#ifdef __cplusplus
#define ORVA_BEGIN_DECLS extern "C" { _Pragma("GCC visibility push(default)")
#define ORVA_END_DECLS _Pragma("GCC visibility pop") }
#define ORVA_FREED_BY(Record, Free) /* NOLINTNEXTLINE(bugprone-macro-parentheses): a type */ \
  extern "C++" __attribute__((visibility("hidden"))) inline void OrvaFree(Record* record) { Free(record); }
#else
/** Opens a block of exported C declarations. */
#define ORVA_BEGIN_DECLS _Pragma("GCC visibility push(default)")
/** Closes a block of exported C declarations. */
#define ORVA_END_DECLS _Pragma("GCC visibility pop")
/** Names the function that frees a record. C++ gets an overload of OrvaFree, on which smart pointers can stand. */
#define ORVA_FREED_BY(Record, Free)
#endif
/* clang-format on */

#endif
