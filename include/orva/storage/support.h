/** @file
 *  The support functions under every other family: the command runner and its command log, the size of a block
 *  device, file names made from device paths, HTML encoding, the HA take-over notice, the fork with a bounded wait,
 *  run-time loading of outside libraries and flushing a file to disk. */
#ifndef ORVA_STORAGE_SUPPORT_H
#define ORVA_STORAGE_SUPPORT_H

#include <signal.h>
#include <stdio.h>

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** Limits of what the command runner writes to the system log. */
enum ORVAStgCoreCommandLogLimits {
  ORVA_COMMAND_LINE_LOG_MAX = 1023, /**< characters of the command line in the log line; the program gets them all */
  ORVA_COMMAND_LOG_TEXT_MAX = 2047, /**< characters of the whole log text after "SpaceCommand:" */
};

/** Runs a program directly (no shell) from its path and the arguments that follow, ended by NULL, with standard
 *  input from /dev/null, and waits for it. The path is also the program's first argument-vector element. Every run is
 *  logged at LOG_INFO by ORVAStgCoreSpaceErrorLog with the command line and the program's output and errors.
 *  Answers the program's exit code (0..255), or -1 when it was killed by a signal or could not be started (no error
 *  code is set for a program that ran: the caller judges the exit code), or for a NULL path (0x0D00). */
int ORVAStgCoreSpaceExecl(const char* szPath, ...);

/** Reads a command's output stream to its end and logs it as one LOG_INFO line,
 *  "SpaceCommand:command=\"<command line>\" Error=\"<output>\"", with each line end of the output turned into a blank
 *  and the whole text cut to ORVA_COMMAND_LOG_TEXT_MAX characters. The output beyond what is kept is read and
 *  dropped, so the program never blocks on a full pipe. The stream stays open. The command line may be NULL (logged
 *  empty). Answers 0, or -1 for a NULL stream (0x0D00, nothing logged). */
int ORVAStgCoreSpaceErrorLog(FILE* stream, const char* szCommand);

/** Writes the size of a block device, in bytes. Answers 0, or -1: NULL arguments (0x0D00, "Bad parameters"), the
 *  device cannot be opened (0x0900), the size cannot be read (logged; the out value is left alone). */
int ORVASpaceDevSizeGet(const char* szDevPath, uint64_t* pullBytes);

/** Makes a file name from a prefix and a device or volume path: the prefix, then "." and each "/"-separated piece
 *  of the path, a first piece beginning with "dev" left out. Prefix P and /dev/md2 give P.md2, /dev/vg1/lv gives
 *  P.vg1.lv, /volume1 gives P.volume1. Answers 0; -1 for NULL arguments or a path without any piece (0x0D00), or
 *  when the name does not fit in the buffer with its NUL (no error code; the buffer is left alone). */
int ORVASpaceFilePathGen(const char* szPrefix, const char* szPath, char* szBuffer, size_t cbBuffer);

/** Appends the HTML encoding of a text to the string already in the output buffer: "&" "<" ">" become "&amp;"
 *  "&lt;" "&gt;", a blank becomes "&nbsp;" when blAsNbsp is set; every other byte is copied. At most cchMax
 *  characters are appended (the NUL not counted), so the buffer holds its old string plus cchMax + 1 bytes. Answers
 *  0; -1 with "Exceed the size of the output array" logged when the next piece would go beyond cchMax (what was
 *  appended before it stays), or for NULL arguments (0x0D00). An empty text changes nothing. */
int ORVASpaceHtmlEncode(const char* szInput, char* szOutput, int cchMax, int blAsNbsp);

/** Told when this unit becomes the active node of a high-availability pair: while the HA service runs, takes over
 *  the peer's data-scrubbing status. Answers 0, or -1 when the take-over fails. */
int ORVASpaceHAActiveNotify(void);

/** What a timed fork keeps between Prepare and EndParent; owned by the caller, one per timed fork. Its layout is
 *  fixed, since callers outside the library allocate it: the system's sigaction record, then one int. C callers
 *  need the POSIX definitions (_POSIX_C_SOURCE 200809L or later) for struct sigaction. */
typedef struct ORVAStgCoreTimedForkContext {
  struct sigaction saChild; /**< the process's SIGCHLD action as it was before Prepare */
  int blNoCldWait;          /**< 1 when Prepare took SA_NOCLDWAIT away, so that the child can be reaped */
} ORVAStgCoreTimedForkContext;

/** Prepares a timed fork in the parent: saves the SIGCHLD action (clearing SA_NOCLDWAIT while the fork runs) and
 *  makes the process's completion pipe, both ends non-blocking. A process runs one timed fork at a time:
 *  Prepare, DoFork; the child does its work, calls EndChild and exits; the parent calls Wait, then EndParent.
 *  Answers 0; -1 for a NULL context ("Bad parameters", 0x0D00) or when the pipe cannot be made or made
 *  non-blocking (the SIGCHLD action is then put back). */
int ORVAStgCoreTimedForkPrepare(ORVAStgCoreTimedForkContext* pContext);

/** Forks the timed child; it starts with default signal actions and no blocked signal. Answers as fork: the child's
 *  pid in the parent, 0 in the child, -1 on failure. */
pid_t ORVAStgCoreTimedForkDoFork(void);

/** In the child, when its bounded work is done: writes one zero byte to the pipe. Answers the result of that write
 *  (1, or -1). */
int ORVAStgCoreTimedForkEndChild(void);

/** In the parent: waits up to the given whole seconds (0 looks once) for the child to call EndChild, then reaps it.
 *  A signal that interrupts the wait does not end it early. On time-out, and when the pipe cannot be watched, the
 *  child is left unreaped, after SIGTERM, 500 microseconds and SIGKILL when blKill is set. The error slot is cleared
 * first. Answers the child's exit code (0..255); 0 when it was reaped already; -1 on time-out or an unwatchable pipe
 * (0x2E00), when the child was killed by a signal or could not be waited for, or for a negative time, a pid below 1 or
 * no prepared pipe (0x0D00). */
int ORVAStgCoreTimedForkWait(int seconds, pid_t pid, int blKill);

/** Ends a timed fork in the parent: puts back the SIGCHLD action saved by Prepare and closes the pipe. Answers 0, or
 *  -1 for a NULL context ("Bad parameters", 0x0D00). */
int ORVAStgCoreTimedForkEndParent(ORVAStgCoreTimedForkContext* pContext);

/** Looks a symbol up in an outside library loaded at run time. The caller holds one handle per library, NULL until
 *  the first successful lookup: with a NULL handle the library at szLibrary is opened (lazily, never unloaded from
 *  the process) and the handle is set once the symbol is found; with a handle, szLibrary is not used and the library
 *  is not opened again. Answers the symbol's address, or NULL: NULL handle place or symbol name, or no library path
 *  for a NULL handle (0x0D00); the library cannot be opened (0x0900, logged); no such symbol (0x8000, logged; a
 *  library opened by this call is closed again, a handle the caller held is kept). */
void* ORVAStgCoreDlOpen(void** ppHandle, const char* szLibrary, const char* szSymbol);

/** Closes a handle of ORVAStgCoreDlOpen. Answers the result of dlclose, or 0 for NULL. */
int ORVAStgCoreDlClose(void* pHandle);

/** Flushes an existing file and then its directory to disk with /bin/sync; failures are logged. A NULL or missing
 *  path does nothing. */
void ORVAStgCoreFileSync(const char* szPath);

/** Kept for programs outside the library: does nothing and answers 0. */
int ORVAStgCoreDiskReserve(void);
/** Kept for programs outside the library: does nothing and answers 0. */
int ORVAStgCoreDiskReserveAll(void);
/** Kept for programs outside the library: does nothing and answers 0. */
int ORVARootBackupRaidCreateOrJoin(void);
/** Kept for programs outside the library: does nothing and answers 0. */
int ORVARootBackupRaidUUIDLoad(void);
/** Kept for programs outside the library: does nothing and answers 0. */
int ORVARootBackupRaidUUIDStore(void);

ORVA_END_DECLS

#endif
