/** @file
 *  Files, key files and section files.
 *
 *  A key file holds key=value lines. A section file holds [section] headers, each followed by its key=value lines.
 *  Readers trim blanks and tabs around key and value and strip one outer pair of double quotes from the value; a
 *  section name or key may hold "/" and inner blanks; an empty value is a value. Writers keep the other sections and
 *  keys, their order and the file's mode, write each line with the caller's line pattern (a printf pattern taking key
 *  and value, such as "\t%s=\"%s\"\n") or else key="value", and replace the file by rename under a lock of their own,
 *  so that concurrent writers lose nothing and readers never see half a file. A line break in a name, key or value is
 *  refused (-1, 0x0D00).
 *
 *  Unless a function says otherwise: "not there" answers 0 and sets the error slot (0x0900 no file, 0x2200 no section,
 *  0x2000 no key); a negative answer is a real failure (an unreadable file, bad arguments: 0x0D00). */
#ifndef ORVA_PLATFORM_FILES_H
#define ORVA_PLATFORM_FILES_H

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

/** 1 when the path exists (a program path of the appliance is looked up where this system keeps that program). */
int OLIBCFileExist(const char* path);
/** Creates an empty file when it is missing. Answers 0, or -1 (0x0D00, 0x0C00). */
int OLIBCFileTouch(const char* path);
/** read() that retries interrupted and short reads; answers the bytes moved, which is count unless end of file came
 *  first or it failed (-1). */
ssize_t OLIBCRead(int fd, void* buffer, size_t count);
/** write() that retries interrupted and short writes; answers count, or -1. */
ssize_t OLIBCWrite(int fd, const void* buffer, size_t count);

/** Replaces the destination by a full copy of a regular file, with the source's mode, through a fresh temporary file
 *  and a rename: readers see the old or the new content, never half of it. Answers 0, or -1 (0x0D00, 0x0900 the
 *  source cannot be read, 0x0B00 the copy cannot be written; the destination is then unchanged). */
int ORVAFileCopy(const char* source, const char* destination);

/* Key files. */

/** Reads a key's value into a buffer. 1 found; 0 no key (0x2000) or no file (0x0900); -1 unreadable file or bad
 *  arguments, or a value that does not fit (0x2900), the buffer then untouched. Flags are reserved (0). */
int OLIBCFileGetKeyValue(const char* file, const char* key, char* buffer, size_t size, int flags);
/** Sets or adds a key, creating a missing file. Answers 1, or -1. */
int OLIBCFileSetKeyValue(const char* file, const char* key, const char* value, const char* linePattern);
/** Removes a key. 1 removed; 0 no key or no file (0x2000); -1. */
int OLIBCFileRemoveKey(const char* file, const char* key);
/** 1 when the key holds exactly that value, else 0, also on every failure. Flags are reserved (0). */
int OLIBCFileCheckKeyValue(const char* file, const char* key, const char* value, int flags);
/** Adds every key=value pair of the file to a hash (made when *pairs is NULL). Answers the number read; 0 with 0x0900
 *  for a missing file; -1. */
int OLIBCFileGetPair(const char* file, OLIBCSzHash** pairs);
/** For every key already in the hash, reads its value from the file, whose lines are key, separator, value. Answers the
 *  number of keys read; 0 with 0x0900 for a missing file; -1. */
int OLIBCFileGetKeys(const char* file, const char* separator, OLIBCSzHash** keys);

/* Section files. */

/** Adds the keys of a section to a hash (made when *hash is NULL). 1 when the section exists, even without keys; 0 no
 *  section (0x2200) or no file (0x0900), the hash untouched; -1. */
int OLIBCFileGetSection(const char* file, const char* section, OLIBCSzHash** hash);
/** Replaces a section's keys by the hash's: afterwards the section holds exactly those keys (an empty hash leaves the
 *  header alone). 1 done; 0 no section (0x2200) or no file (0x0900), nothing written; -1. */
int OLIBCFileSetSection(const char* file, const char* section, const OLIBCSzHash* hash, const char* linePattern);
/** Appends a section with the hash's keys, creating a missing file. 1 added; 0 when the section exists, even without
 *  keys, nothing changed; -1. */
int OLIBCFileAddSection(const char* file, const char* section, const OLIBCSzHash* hash, const char* linePattern);
/** As OLIBCFileAddSection; kept for callers that name the atomic form (every writer here replaces the file whole). */
int OLIBCFileAddSectionAtomic(const char* file, const char* section, const OLIBCSzHash* hash, const char* linePattern);
/** Removes a section with its keys. 1 removed; 0 no section or no file (0x2200); -1. */
int OLIBCFileRemoveSection(const char* file, const char* section);
/** Appends the section names to a list (made when *list is NULL), in file order. Answers their number; 0 with 0x0900
 *  for a missing file; -1. */
int OLIBCFileEnumSection(const char* file, OLIBCSzList** list);
/** Reads one key of a section. 1 found; -1 no key or no section (0x2000), no file (0x0900), a value that does not fit
 *  (0x2900), bad arguments (0x0D00). */
int OLIBCFileGetSectionValue(const char* file, const char* section, const char* key, char* buffer, size_t size);
/** Sets or adds one key of a section and keeps the others. 1 done; -1 no section (0x2200), no file (0x0900), bad
 *  arguments (0x0D00). */
int OLIBCFileSetSectionValue(const char* file, const char* section, const char* key, const char* value,
                             const char* linePattern);

/* Line files: plain lines, each found by its whole text or by one of its fields (separated by blanks or tabs). */

/** How OLIBCFileReplaceLine and OLIBCFileRemoveLine choose among the lines found. */
enum OLIBCFileLineFlag {
  OLIBC_LINE_FIRST = 1, /**< only the first line found; without it, every one */
};

/** Inserts a line (given without its line break) before the line at a position counted from 1; 0, or a position past
 *  the end, appends it. Creates a missing file. Flags are reserved (0). Answers 1, or -1 (0x0D00 for NULL or a line
 *  break in the line). */
int OLIBCFileAddLine(const char* file, const char* line, int position, int flags);
/** Puts a line in place of the lines found: those whose text equals the match (field 0), or whose field of that
 *  number, counted from 1, equals it. Answers the number of lines replaced; 0 when none is found (0x0600) or there is
 *  no file (0x0900); -1 (0x0D00 for NULL, a negative field or a line break). */
int OLIBCFileReplaceLine(const char* file, int field, const char* match, const char* line, int flags);
/** Removes the lines found, as OLIBCFileReplaceLine finds them. Answers the number removed; 0 when none is found
 *  (0x0600) or there is no file (0x0900); -1. */
int OLIBCFileRemoveLine(const char* file, int field, const char* match, int flags);
/** Replaces the whole file by a text, under the lock that every writer of this header takes: an edit of another writer
 *  lands wholly before or wholly after it. The text goes through a sibling "<file>.whole.tmp" that no other writer
 *  uses, is flushed and renamed over the file, with the file's mode (0644 for a new file); the old content is not read,
 *  so a damaged file is replaced too. Answers 0, or -1 (0x0D00 for NULL, 0x0A00 the lock cannot be taken, 0x0B00 the
 *  text cannot be written, 0x0C00 the file cannot be created; the file is then unchanged, errno telling why). */
int OLIBCFileReplaceContent(const char* file, const char* text);

/** The first line of a file without its line end ("\n" or "\r\n"), cut to fit the buffer. Answers its length, or -1:
 * bad arguments (0x0D00), the file cannot be opened (0x0900, errno telling why), it cannot be read (0x0A00). An empty
 * file answers 0 with an empty text. */
int OLIBCFileGetLine(const char* file, char* buffer, size_t size);

/** Makes a metadata folder ("@eaDir"), which the appliance hides from its shares, at a path: mode 0777, an existing
 *  folder is fine and keeps its mode. Answers 0, or -1: bad arguments (0x0D00), something else is there, a link
 *  too (0xA000), it cannot be made (0x0C00, errno telling why). */
int ORVAEAMKDir(const char* path);

/** Sets an extended attribute of a path (following links) to size bytes of value. Answers 0, or -1: bad arguments
 *  (0x0D00), the file system refuses it (0x0B00, errno telling why). */
int ORVAEAXattrSet(const char* path, const char* name, const void* value, size_t size);

ORVA_END_DECLS

#endif
