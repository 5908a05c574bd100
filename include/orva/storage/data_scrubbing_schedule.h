/** @file
 *  The data-scrubbing schedule: the plan of the week's hours and the start of rounds (section "ScrubbingGeneral"),
 *  the scheduler task that runs the hourly step, the rounds over the queue of scheduled spaces, the queue itself
 *  ("raid5datascrubbingschedule": space paths one blank apart, in the order of addition), the overview shown to the
 *  user, and the sync of the scrubbing files with the spaces that exist.
 *
 *  The plan "scheduleplan" has one character per hour of the week, index hour + 24 × weekday (0 Sunday) in local
 *  time: "1" scrubbing may run, "0" it may not. The interval codes of "scheduleinterval": "1" one month, "2" three,
 *  "3" six, "4" twelve; empty: no further round. Only one space of the queue scrubs at a time.
 *
 *  The caller supplies the command of the scheduler task, "orvaraidtool --method=sche-scrubbing --run", which calls
 *  ORVASpaceDataScrubbingScheRun. The caller also makes "/usr/orva/etc" and "/run/space" and calls
 *  ORVASpaceDataScrubbingConfigSync before the first space is made, at each boot after the volumes are mounted, and
 *  after a space vanished without being deleted. Messages begin with "Scrubbing:". */
#ifndef ORVA_STORAGE_DATA_SCRUBBING_SCHEDULE_H
#define ORVA_STORAGE_DATA_SCRUBBING_SCHEDULE_H

#include <stddef.h>
#include <time.h>

#include <orva/platform/api.h>
#include <orva/platform/scheduler.h>

ORVA_BEGIN_DECLS

struct SpaceInfo;

/* The plan and the scheduler task. */

/** Whether scrubbing may run in the current hour: 1 or 0 into *pAllowed. Answers 0, or -1 (the value untouched). */
int ORVASpaceDataScrubbingScheduleCanTrigger(int* pAllowed);
/** The start of the next round: the stored next start time, moved on by whole intervals in local time until it is
 *  not earlier than now (a day the month lacks carries into the next month, and each step goes on from there).
 *  Answers 0 (the value untouched when the schedule has no start time or no interval), or -1 (an unknown interval
 *  code). */
int ORVASpaceDataSrubbingNextScheTimeGet(time_t* pNext);
/** Sets the schedule from the user interface: enabled "0" resets it; otherwise the keys are stored, the plan made
 *  from the run-time option ("run_all_time": every hour; "run_setting_time": the plan given), the scheduler task
 *  registered anew, and, with newRound nonzero, a new round set up from the start time (the schedule's running
 *  scrubbing cancelled first); without it the next start time and the schedule status stay as stored, so a schedule
 *  first switched on without a new round has no round due. Answers 1, or 0 (nothing written for bad arguments: a NULL
 *  text, a plan longer than 168 characters where the plan is used, a line break in a stored text; the option may be
 *  NULL with enabled "0"). */
int ORVASpaceDataScrubbingSchedulePlanSet(const char* szStartTime, const char* szPlan, const char* szInterval,
                                          const char* szEnabled, const char* szRunTimeOption, unsigned char newRound);
/** Switches the schedule off: every queued space idle with its members cleaned and its scrubbing cancelled, the
 *  start times "0", no interval, no scheduler task; the queue, the plan and the run-time option stay. Answers 0, or
 *  -1 (it stops at the first queued space that fails, before the general section is written). */
int ORVASpaceDataScrubbingScheduleReset(void);
/** The filters of the setter and the reset: 1 for a task whose App field is "datascrubbing", else 0. */
int SchePlanSetTaskFilter(const ORVASchedTask* pTask);
int ScheResetTaskFilter(const ORVASchedTask* pTask);

/* The rounds. */

/** The hourly step: begins a round whose start time has come, and starts, suspends or resumes the first candidate of
 *  the queue as the plan's current hour allows; with no candidate left while every queued space is done, it applies
 *  the round-end rule. Does nothing on the passive node of an HA pair. A space that a reboot left at status 6 holds
 *  the round open until the caller restarts or cancels it. Answers 0 (also with nothing to do, and for a busy space,
 *  tried again an hour later), or -1. */
int ORVASpaceDataScrubbingScheRun(void);
/** The first queued space that is normal and not done, held, or scrubbed by someone else, into a buffer, cut to its
 *  size. Answers 1 found, 0 none, -1 failure (also for a queued space without a status). */
int ORVASpaceDataScrubbingNextSpaceGet(char* szBuffer, size_t cbBuffer);
/** Begins a new round: every queued space idle with its members cleaned, the schedule running. Answers 0, or -1 (a
 *  queued space that no longer exists fails it; the spaces before it stay changed). */
int ORVASpaceDataScrubbingAllSpaceStatusClean(void);
/** The round-end rule: when no top-level normal scheduled space is left undone, the round ends. Answers 0 (also when
 *  the round goes on), or -1. */
int ORVASpaceDataScrubbingConfigUpdate(void);
/** Ends the round: the next start time moved on ("0" without a start time or an interval: no further round), the
 *  schedule waiting. Answers 0, or -1. */
int ORVASpaceDataScrubbingScheSetDone(void);
/** 1 when every queued space is done (or the queue is empty or missing), else 0, also on failure; a queued space
 *  without a status is not done. */
int ORVASpaceDataScrubbingScheIsDone(void);
/** Pauses the whole schedule (status text "1": running scrubs are stopped, positions kept; runs by hand or by the
 *  system are left alone) or resumes it in the state given (any other text: the hourly step runs, then a wait of 2 s).
 *  Answers 1, or 0 (also for a queued space that no longer exists). */
int ORVASpaceDataScrubbingScheduleStatusSet(const char* szStatus);
/** Called after a volume was removed: queued spaces that no longer support scrubbing leave the schedule,
 *  then the round-end rule and the hourly step. Answers 0 (an empty queue: nothing is done), or -1 (also for a
 *  queued space that no longer exists). */
int ORVASpaceDataScrubbingScheduleSyncAfterRemoveVolume(void);
/** Called when a space degraded (crashed 0) or crashed (nonzero): its scrubbing is cancelled, a crashed
 *  one leaves the schedule while a degraded one stays queued and is passed over until it is normal, the user is told
 *  and the next space started. A space outside the schedule only has its members cleaned; one that is not top level
 *  is left alone. Answers 0 (also when nothing was to be done), or -1. */
int ORVASpaceDataScrubbingAbnormalSpaceRemove(const struct SpaceInfo* pSpace, int crashed);

/* The queue and the overview. */

/** Puts a space into the schedule (value "1") or takes it out ("0"): its flag "scrubbingscheduled" and the queue.
 *  Putting in cancels its running scrubbing and sets it idle. Answers 1 (also when nothing changes), or 0. */
int ORVASpaceDataScrubbingScheduleSet(const struct SpaceInfo* pSpace, const char* szValue);
/** Appends a space path to the queue. Answers 0 (also when it is queued already), or -1 (nothing written when the
 *  queue would not fit in 1023 characters). */
int ORVASpaceDataScrubbingAddSpaceToSchedule(const char* szSpacePath);
/** The overview of the schedule as JSON ({"tasks": [{"status", "target", "next_run_time"}]}) into a buffer, cut to
 *  its size. Answers 0 (also when cut), or -1 with the buffer untouched (a schedule key, the next start time or the
 *  queue cannot be read). */
int ORVASpaceDataScrubbingScheOverviewListGet(char* szBuffer, size_t cbBuffer);
/** Asks the user interface to refresh its list of scheduled tasks; a failure is only logged. */
void ORVASpaceDataScrubbingScheEmitToUI(void);

/* The sync. */

/** Brings the scrubbing files in line with the spaces, arrays and volumes that exist, and takes over the schedule of
 *  the earlier scheduler task. Answers 0, or -1 (the steps done before the failure stay done). */
int ORVASpaceDataScrubbingConfigSync(void);

ORVA_END_DECLS

#endif
