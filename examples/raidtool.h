/* The decisions of orvaraidtool, the appliance's side of data scrubbing: its command line, the action marker of a
 * space's run, the kernel's word on the end of an md pass and what the end of a pass asks for. Pure functions over
 * values; the program does the reading and the writing. */
#ifndef ORVA_EXAMPLES_RAIDTOOL_H
#define ORVA_EXAMPLES_RAIDTOOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kRaidToolPathSize = 512,
  kRaidToolWordSize = 16,
};

typedef enum RaidToolMethod {
  RAIDTOOL_USAGE = 0,          /* an unknown or incomplete command line */
  RAIDTOOL_SCHEDULE_RUN = 1,   /* --method=sche-scrubbing --run: the schedule's hourly step */
  RAIDTOOL_SCRUBBING_UNIT = 2, /* --method=scrubbing-unit <space path>: the program of "data-scrubbing@" */
} RaidToolMethod;

/* The method of a command line; for the unit's method the space path is set to the argument that follows. */
RaidToolMethod RaidToolMethodOf(int argc, char* const argv[], const char** pSpacePath);

/* The trigger that the marker's word names ("manual" 0, "schedule" 1, "kernel" 6), or -1 for any other word. */
int RaidToolTriggerOfWord(const char* word);

/* The space's "scrubbingstatus" that a run of that trigger writes as it starts (4, 0 or 6), or -1. */
int RaidToolStartStatusOf(int trigger);

/* "/run/space/ScrubbingAction-<uuid>" into the buffer; -1 when the UUID is empty or the path does not fit. */
int RaidToolMarkerPath(const char* uuid, char* buffer, size_t size);

/* What the kernel said about the end of an md pass. */
typedef enum RaidToolKernelWord {
  RAIDTOOL_KERNEL_SILENT = 0, /* nothing heard (the kernel log could not be read, or the line was missed) */
  RAIDTOOL_KERNEL_DONE = 1,
  RAIDTOOL_KERNEL_INTERRUPTED = 2,
} RaidToolKernelWord;

/* The word of one kernel log record ("<prefix>;md: md<N>: requested-resync done." or "... interrupted.") about the
 * repair pass of array N; SILENT for any other record. */
RaidToolKernelWord RaidToolKernelWordOf(const char* record, int mdNumber);

/* 1 when the text of sync_action (with or without its newline) names a running repair pass. */
int RaidToolIsRepairing(const char* syncAction);

/* What the program saw when an array's pass had ended. */
typedef struct RaidToolPassEnd {
  RaidToolKernelWord kernel;
  uint64_t syncMin; /* sync_min after the end: the sector reached by a stopped pass, 0 after a completed one */
  int startStatus;  /* the space's "scrubbingstatus" as the run wrote it */
  int statusAfter;  /* the space's "scrubbingstatus" once a stop had time to write it; -1 unreadable */
} RaidToolPassEnd;

typedef enum RaidToolPassOutcome {
  RAIDTOOL_PASS_LEAVE = 0,     /* cancelled, or stopped by someone unknown: the stored position stays */
  RAIDTOOL_PASS_COMPLETED = 1, /* the array is done */
  RAIDTOOL_PASS_KEEP = 2,      /* paused: sync_min becomes the array's "scrubbingprogress" */
} RaidToolPassOutcome;

RaidToolPassOutcome RaidToolPassOutcomeOf(const RaidToolPassEnd* end);

/* 1 when a stop action with that space status keeps the positions (pause, pause of the schedule, suspend). */
int RaidToolStatusKeepsPosition(int status);

#ifdef __cplusplus
}
#endif

#endif
