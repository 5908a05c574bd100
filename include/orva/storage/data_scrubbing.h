/** @file
 *  Data scrubbing: the scrubbing configuration and status files, their schedule, and the scrubbing of one space.
 *
 *  All state of data scrubbing lives in two ini-style section files, reached only through the functions here:
 *  /usr/orva/etc/datascrubbing.conf holds the administrator's choices, the seven keys "scheduleplan",
 *  "scheduleinterval", "schedulestarttime", "raid5datascrubbingschedule", "scrubbingscheduled",
 *  "scheduleruntimeoption" and "scheduleenabled", in whatever section they are given; and
 *  /var/lib/datascrubbing/datascrubbing.status holds every other key. One section name can so stand in both files, and
 *  a whole-section read gives the union of both. Sections: "ScrubbingGeneral" (the schedule and the queue), a
 *  top-level space's path, "md<N>" for an array, and the last component of a btrfs volume's path.
 *
 *  Readers read the copies /run/space/datascrubbing.conf.tmp and /run/space/datascrubbing.status.tmp, made from the
 *  real files when either is missing and rewritten after every write and removal. While this unit is the active node
 *  of a high-availability pair, the status file is also copied to /var/lib/datascrubbing/datascrubbing.status.ha for
 *  the peer. The md list /run/space/datascrubbingmd.conf (made outside this library) holds one key
 *  "datascrubbingmdlist": the names of the arrays that have a section, separated by single blanks.
 *
 *  Storage lock 7 (10 s) serialises every access to the two files, lock 9 (10 s) the md list; lock 9 is taken under
 *  lock 7 or alone, never the other way round. Files change with umask 022; the caller's umask is restored. Failures
 *  log a "Scrubbing:" line and answer -1. */
#ifndef ORVA_STORAGE_DATA_SCRUBBING_H
#define ORVA_STORAGE_DATA_SCRUBBING_H

#include <stddef.h>
#include <stdint.h>

#include <orva/platform/api.h>
#include <orva/platform/containers.h>

ORVA_BEGIN_DECLS

struct SpaceInfo;
struct RAIDList;

/** The key "scrubbingstatus". Values above 2 belong to space sections only. */
typedef enum ScrubbingStatus {
  SCRUBBING_STATUS_IDLE = 0,       /**< space: idle, cancelled or starting; md or btrfs: not started */
  SCRUBBING_STATUS_PAUSED_ALL = 1, /**< space: paused with the whole schedule; md or btrfs: started */
  SCRUBBING_STATUS_DONE = 2,
  SCRUBBING_STATUS_SUSPENDED = 3, /**< the current hour is not allowed by the plan */
  SCRUBBING_STATUS_MANUAL = 4,    /**< started by hand */
  SCRUBBING_STATUS_PAUSED = 5,
  SCRUBBING_STATUS_BY_SYSTEM = 6,    /**< started by the kernel's trigger */
  SCRUBBING_STATUS_PAUSED_AGAIN = 7, /**< paused by the second pause action */
} ScrubbingStatus;

/** The key "schedulestatus" of "ScrubbingGeneral". */
typedef enum ScrubbingScheduleStatus {
  SCRUBBING_SCHEDULE_RUNNING = 0,
  SCRUBBING_SCHEDULE_PAUSED = 1,
  SCRUBBING_SCHEDULE_WAITING = 2, /**< the round finished; waiting for the next start time */
  SCRUBBING_SCHEDULE_NONE = 4,
} ScrubbingScheduleStatus;

/** Merges the keys of the hash into a section, each into the file its key belongs to, adding the section to a file
 *  that lacks it (given values win, other stored keys stay); then rewrites both read copies (also for an empty hash),
 *  adds an "md..." name to the md list (a failure there is only logged) and, on the active HA node, copies the status
 *  file for the peer. Answers 0, or -1: NULL arguments, lock 7 not obtained, a real file missing ("Scrubbing:File '%s'
 *  doesn't exist"), a write or copy failed (the files keep what was written before the failure). */
int ORVASpaceDataScrubbingSetSection(const char* szSection, const OLIBCSzHash* pHash);

/** Adds the section's keys of both read copies to the caller's hash (*ppHash must be allocated). Answers the number
 *  of entries the hash holds afterwards (0: the section is in neither file), or -1 (NULL arguments, the read copies
 *  cannot be made, lock 7 not obtained, a read failed). */
int ORVASpaceDataScrubbingGetSection(const char* szSection, OLIBCSzHash** ppHash);

/** Copies one value of a section into the buffer (size at least 1), from the read copy of the file its key belongs
 *  to. Answers 0, or -1: when the key or the section is missing, the error slot holds 0x2000. */
int ORVASpaceDataScrubbingGetSectionValue(const char* szSection, const char* szKey, char* szBuffer, size_t cbBuffer);

/** Removes a section from both files (a section that is not there is no failure), rewrites the read copies, drops an
 *  "md..." name from the md list and, on the active HA node, copies the status file for the peer. Answers 0, or -1
 *  (NULL: "Scrubbing:Bad parameter"; lock 7 or 9 not obtained, a real file missing, a write or copy failed). */
int ORVASpaceDataScrubbingRemoveSection(const char* szSection);

/** Writes "scrubbingstatus" of a section as a decimal ScrubbingStatus through ORVASpaceDataScrubbingSetSection.
 *  Answers 0, or -1. */
int ORVASpaceDataScrubbingConfigStatusSet(const char* szSection, int status);

/** Writes the default "ScrubbingGeneral" section through ORVASpaceDataScrubbingSetSection: an empty queue and
 *  interval, start times "0", a plan of 168 times "1", schedule status 4, "run_all_time", not enabled. Answers 0, or
 *  -1. */
int ORVASpaceDataScrubbingGeneralSectionReset(void);

/** Adds an md name as a whole word to the md list, under lock 9. Answers 0 (also when the list file does not exist:
 *  nothing is done), or -1. */
int AddMdToTmpConf(const char* szMdName);

/* Scrubbing of one space: the btrfs scrub of each btrfs volume of the space, then an md "repair" pass of each
 * RAID5, RAID6 and RAID Q4 array. A space's section is named by its path, an array's "md<N>", a btrfs volume's by the
 * last component of its path. Runs start through the unit "data-scrubbing@<space path>", whose program reads the
 * action marker "/run/space/ScrubbingAction-<space uuid>" (key: the space path; value "manual", "schedule" or
 * "kernel"), builds the space's lists and calls ORVASpaceDataScrubbingStart; the end of each md pass comes back
 * through ORVASpaceDataScrubbingUpdateAfterMdDone. Entries answer 1 for success and 0 for failure where they say
 * so; predicates 1 or 0 (0 also on failure); the others 0 or -1. */

/** Who started a run. */
typedef enum ScrubbingTrigger {
  SCRUBBING_TRIGGER_MANUAL = 0,   /**< by hand: the space's status becomes 4, marker word "manual" */
  SCRUBBING_TRIGGER_SCHEDULE = 1, /**< by the schedule: status 0, marker word "schedule" */
  SCRUBBING_TRIGGER_SYSTEM = 6,   /**< by the system: status 6, marker word "kernel" */
} ScrubbingTrigger;

/** How a run is stopped, and the space's status that each writes. */
typedef enum ScrubbingStopAction {
  SCRUBBING_STOP_PAUSE = 2,       /**< status 5, positions kept */
  SCRUBBING_STOP_PAUSE_ALL = 3,   /**< the whole schedule paused: status 1, positions kept */
  SCRUBBING_STOP_SUSPEND = 4,     /**< the hour is not allowed: status 3, positions kept */
  SCRUBBING_STOP_CANCEL = 5,      /**< status 0, positions and members reset */
  SCRUBBING_STOP_PAUSE_AGAIN = 7, /**< status 7, positions kept */
} ScrubbingStopAction;

/** Starts a run by hand or by the system (trigger 0 or 6) of an idle, normal space: writes the action marker and
 *  starts the unit without waiting. Answers 1, or 0 (a busy or abnormal space, an unknown trigger, a unit that did
 *  not start). */
int ORVADoDataScrubbingEntry(const struct SpaceInfo* pSpace, int trigger);
/** The run, in the unit's program: scrubs the btrfs volumes of the list one after the other (blocking), then starts
 *  the md passes of the RAID list (which may be NULL); a space without arrays is done at once. Answers 0 (also when a
 *  btrfs scrub ended unfinished: then nothing further is started), or -1. */
int ORVASpaceDataScrubbingStart(const struct SpaceInfo* pSpace, const OLIBCSzList* pslVolumes,
                                const struct RAIDList* pRAIDList, int trigger);
/** Starts the md pass of every parity array of the list that is not done, from its stored position. Answers 1, or
 *  0 when an array's pass could not be started (0x0900; the others are still started). */
int ORVADoDataScrubbing(const struct RAIDList* pRAIDList);
/** Stops the btrfs scrubs of the volumes and the md passes of the RAID list (may be NULL) and writes the space's
 *  status for the ScrubbingStopAction. Answers 0, or -1 (an unknown action changes nothing). */
int ORVASpaceDataScrubbingStop(const struct SpaceInfo* pSpace, const OLIBCSzList* pslVolumes,
                               const struct RAIDList* pRAIDList, int action);
/** ORVASpaceDataScrubbingStop over the space's own lists. Answers 1, or 0. */
int ORVACancelDataScrubbingEntry(const struct SpaceInfo* pSpace, int action);
/** Stops the md pass of every array of the list; unless keep is 1 its position and status go back to 0. Answers 1,
 *  or 0 when an array could not be stopped (0x0900; the others are still stopped). */
int ORVACancelDataScrubbing(const struct RAIDList* pRAIDList, int keep);
/** Marks the space done with the time; a top-level space other than an SSD cache also writes the event and sends
 *  "StgMgrScrubPoolDone". */
int ORVASpaceDataScrubbingSpaceSetDone(const struct SpaceInfo* pSpace);
/** Writes status and position 0 into the sections of the space's btrfs volumes (not on the passive node of an HA
 *  pair) and arrays. */
int ORVASpaceDataScrubbingAllMemberStatusClean(const struct SpaceInfo* pSpace);
/** Records a new status of array md<mdNumber>'s pass (2: it ended); the last array done closes the space. An array
 *  without a section is left alone (0). */
int ORVASpaceDataScrubbingUpdateAfterMdDone(const struct SpaceInfo* pSpace, int mdNumber, int status);
/** The status word of the space's scrubbing for the user interface ("busy", "crashed", "degrade", "attention",
 *  "kernel_running", "manual_running", "schedule_running", "paused", "schedule_paused", "schedule_done", "finished",
 *  "suspend", "waiting", "ready") into a buffer, cut to its size. Answers 0, or -1: NULL arguments, the space's
 *  section without "scrubbingstatus", "scrubbingscheduled" or "scrubbingtimestamp", "ScrubbingGeneral" without
 *  "schedulestarttime", "scheduleinterval", "scheduleenabled" or "schedulestatus", or no summary of the space. */
int ORVASpaceDataScrubbingStatusGet(const struct SpaceInfo* pSpace, char* szBuffer, size_t cbBuffer);
/** 1 when the section's "scrubbingstatus" is 2. */
int ORVASpaceDataScrubbingIsDone(const char* szSection);
/** 1 when a parity array of the space runs an md "repair" pass or a btrfs volume of it is being scrubbed; 0 also
 *  when a sync state or a scrub status cannot be read. */
int ORVASpaceDataScrubbingIsRunning(const struct SpaceInfo* pSpace);
/** 1 when the space was started by hand (status 4) and its scrubbing runs. */
int ORVASpaceDataScrubbingIsManualRunning(const struct SpaceInfo* pSpace);
/** 1 when every parity array of the space is done (also when it has none); 0 when a status cannot be read. */
int ORVASpaceDataScrubbingIsAllMemberDone(const struct SpaceInfo* pSpace);
/** The scrubbing lists of a space: its parity arrays (nodes pointing into the record, NULL when there is none; free
 *  with RAIDListFreeKeepRAIDInfo) and the paths of its btrfs volumes (always a list, free with OLIBCSzListFree).
 *  *ppRAIDList and *ppVolumes must hold NULL. */
int ORVASpaceDataScrubbingListGetBySpace(const struct SpaceInfo* pSpace, struct RAIDList** ppRAIDList,
                                         OLIBCSzList** ppVolumes);
/** As ORVASpaceDataScrubbingListGetBySpace for the space at a path, whose record is handed out too (free it with
 *  ORVASpaceInfoFree, after the RAID list). */
int ORVASpaceDataScrubbingListGetBySpaceName(const char* szSpacePath, struct SpaceInfo** ppSpace,
                                             struct RAIDList** ppRAIDList, OLIBCSzList** ppVolumes);

/** Removes a space from the scrubbing queue of the current round. Answers 0, or -1 (NULL: "Scrubbing:Bad
 *  parameters"). */
int ORVASpaceDataScrubbingRemoveSpaceFromSchedule(const char* szSpacePath);

/** 1 when the key "scrubbingscheduled" of the section is "1" (the space waits in the schedule queue), else 0, also
 *  when it cannot be read or the name is NULL. */
int ORVASpaceDataScrubbingIsScheduled(const char* szSection);

/** Zeroes both outputs, then sums the scrubbing progress of a space over its parity arrays and btrfs volumes, in
 *  bytes: an array counts its size, done when its section says so, else the part of it that a running md pass has
 *  covered; a btrfs volume counts its used bytes, done when its section says so, else what its running scrub has
 *  scrubbed. A member whose status cannot be read counts as not done. Answers 0, or -1 (NULL: "Scrubbing:Bad
 *  Parameter"; a volume's file-system information or scrub status that cannot be read), the outputs then 0. */
int ORVASpaceDataScrubbingProgressGet(const struct SpaceInfo* pSpace, uint64_t* pullDone, uint64_t* pullTotal);

/** Takes over the peer's scrubbing status when this unit becomes the active node of a high-availability pair,
 *  logging "Scrubbing:Migrate ha data scrubbing config". When the copy of the status file kept for the peer exists,
 *  its "ScrubbingGeneral" and btrfs-volume ("volume...") sections are set into the status file, all read before the
 *  first write, and local volume sections that the copy lacks are dropped; spaces and arrays keep this node's own
 *  sections. Then the status file is copied for the peer, also when there was no copy. Answers 0, or -1 (a file
 *  without sections or unreadable, a section of the copy without keys, a write or the copy failed). */
int ORVASpaceDataScrubbingConfigMigrate(void);

ORVA_END_DECLS

#endif
