/** @file
 *  Small text functions that work on C strings and the platform's string lists. */
#ifndef ORVA_PLATFORM_TEXT_H
#define ORVA_PLATFORM_TEXT_H

#include <stdio.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** Splits a text at any of the separator characters and appends the non-empty pieces to a list, which is made when
 *  *list is NULL. Answers the number of pieces appended, or -1 (0x0D00 for NULL arguments, 0x0200). */
int OLIBCStrTok(const char* text, const char* separators, OLIBCSzList** list);
/** Removes blanks, tabs and line ends at both ends of a text, in place. Answers the new length, or -1 for NULL. */
int OLIBCStrTrimSpace(char* text);
/** Writes the text with every occurrence of one piece replaced by another. Answers the length written, or -1 when it
 *  does not fit (0x2900) or an argument is NULL or the piece to replace is empty (0x0D00). */
int OLIBCStrReplace(const char* text, const char* from, const char* to, char* buffer, size_t size);
/** fgets that also fails (NULL, 0x0D00) on NULL arguments, and drops nothing. */
char* OLIBCFgets(char* buffer, int size, FILE* stream);

/** Sorts the entries of a list in byte order. Answers 0, or -1 for NULL. */
int OLIBCSzListSort(OLIBCSzList* list);

ORVA_END_DECLS

#endif
