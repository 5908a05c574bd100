/** @file
 *  Lists, hashes and sets of strings. All of them copy the texts they are given. */
#ifndef ORVA_PLATFORM_CONTAINERS_H
#define ORVA_PLATFORM_CONTAINERS_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** A list of strings. Read the fields freely; change them only through the functions below. */
typedef struct OLIBCSzList {
  int count;    /**< Number of entries. */
  int capacity; /**< Entries that fit before the list grows. */
  char** items; /**< The entries. */
} OLIBCSzList;

/** Makes an empty list, or NULL. The hint limits neither the length of an entry nor their number. */
OLIBCSzList* OLIBCSzListAlloc(int sizeHint);
/** Frees a list; NULL is allowed. */
void OLIBCSzListFree(OLIBCSzList* list);
ORVA_FREED_BY(OLIBCSzList, OLIBCSzListFree)

/** Appends a text. Answers the new count, or -1. */
int OLIBCSzListPush(OLIBCSzList** list, const char* text);
/** The entry at an index counted from 0, or NULL. */
const char* OLIBCSzListGet(const OLIBCSzList* list, int index);
/** The index of the first entry equal to the text, or -1. */
int OLIBCSzListFind(const OLIBCSzList* list, const char* text);
/** Removes the entry at an index. Answers the new count, or -1. */
int OLIBCSzListRemove(OLIBCSzList* list, int index);
/** Empties a list. */
void OLIBCSzListRemoveAll(OLIBCSzList* list);
/** Joins the entries with a separator. Answers 0, or -1 and leaves the buffer alone when they do not fit. */
int OLIBCSzListDump2Str(const OLIBCSzList* list, const char* separator, char* buffer, size_t size);

/** A map from strings to strings, which keeps its keys in the order in which they were first set. */
typedef struct OLIBCSzHash OLIBCSzHash;

/** Makes an empty hash, or NULL. */
OLIBCSzHash* OLIBCSzHashAlloc(int sizeHint);
/** Frees a hash; NULL is allowed. */
void OLIBCSzHashFree(OLIBCSzHash* hash);
ORVA_FREED_BY(OLIBCSzHash, OLIBCSzHashFree)

/** Sets or replaces the value of a key. Answers 0 or -1. */
int OLIBCSzHashSetValue(OLIBCSzHash** hash, const char* key, const char* value);
/** The value of a key, valid until that key is set again or removed; NULL when it is absent. */
const char* OLIBCSzHashGetValue(const OLIBCSzHash* hash, const char* key);
/** Removes a key. Answers 1, or 0 when it was absent. */
int OLIBCSzHashRemove(OLIBCSzHash* hash, const char* key);
/** The number of keys; 0 for NULL. */
int OLIBCSzHashCount(const OLIBCSzHash* hash);
/** Appends every key to a list. Answers their number, or -1. */
int OLIBCSzHashEnumKey(const OLIBCSzHash* hash, OLIBCSzList** keys);

/** A set of strings. */
typedef struct OLIBCSzHashSet OLIBCSzHashSet;

/** Makes an empty set, or NULL. */
OLIBCSzHashSet* OLIBCSzHashSetAlloc(int sizeHint);
/** Frees a set; NULL is allowed. */
void OLIBCSzHashSetFree(OLIBCSzHashSet* set);
ORVA_FREED_BY(OLIBCSzHashSet, OLIBCSzHashSetFree)

/** Adds a text. Answers 1, 0 when it was a member already, or -1. */
int OLIBCSzHashSetAdd(OLIBCSzHashSet* set, const char* text);
/** 1 when the text is a member, else 0. */
int OLIBCSzHashSetContains(const OLIBCSzHashSet* set, const char* text);
/** Appends the members to a list, sorted. Answers their number, or -1. */
int OLIBCSzHashSetToList(const OLIBCSzHashSet* set, OLIBCSzList** list);

ORVA_END_DECLS

#endif
