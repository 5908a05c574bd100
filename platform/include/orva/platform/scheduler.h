/** @file
 *  The task scheduler: commands that run at set times, each task known by its id. Tasks are kept in files, so they
 *  live across processes and boots, and a saved task's command runs as root at its minute of the hours it names,
 *  every day while it is enabled.
 *
 *  A task record is handed out by ORVASchedTaskAlloc or ORVASchedTaskListGet and freed by ORVASchedTaskFree or
 *  ORVASchedTaskListFree. Setters answer 0, or -1 for NULL or a value out of range (0x0D00). */
#ifndef ORVA_PLATFORM_SCHEDULER_H
#define ORVA_PLATFORM_SCHEDULER_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** One task; a list is walked with ORVASchedTaskNext. */
typedef struct ORVASchedTask ORVASchedTask;

/** Chooses the tasks of a listing: 1 takes the task, 0 leaves it. */
typedef int (*ORVASchedTaskFilter)(const ORVASchedTask* task);

/** Lists the saved tasks that the filter takes (every task for NULL), in the order of their ids, into *ppList (which
 *  must hold NULL; it stays NULL when none is taken). Answers their number, or -1 (0x0D00, 0x0A00 a task that cannot
 *  be read; nothing is listed then). */
int ORVASchedTaskListGet(ORVASchedTask** ppList, ORVASchedTaskFilter filter);
/** The task after this one in a listing, or NULL. */
ORVASchedTask* ORVASchedTaskNext(const ORVASchedTask* task);
/** Frees a listing; NULL is allowed. */
void ORVASchedTaskListFree(ORVASchedTask* list);

/** An empty task record, or NULL. */
ORVASchedTask* ORVASchedTaskAlloc(void);
/** Frees one task record; NULL is allowed. */
void ORVASchedTaskFree(ORVASchedTask* task);
ORVA_FREED_BY(ORVASchedTask, ORVASchedTaskFree)

/** Fills a record with the saved task of an id, or with a new task (id -1): enabled, no command, every hour at minute
 *  0, repeat code 0, no start date. Answers 0, or -1 (0x0D00; 0x0600 no task of that id; 0x0A00 its file cannot be
 *  read as a task). */
int ORVASchedTaskLoad(long taskId, ORVASchedTask* task);
/** Saves a task: a new one (id -1) gets the id after the highest saved, taken under a lock so that no two processes
 *  get the same, and the record gets it too; a loaded one is written over. From then on its command runs at its times
 *  while it is enabled. Answers the id, or -1 (0x0D00 a task without a command, 0x0B00 it cannot be written: a new
 *  task is then not saved at all). */
long ORVASchedTaskSave(ORVASchedTask* task);
/** Removes a task by its id; a task that does not exist is already removed. Answers 0, or -1 (0x0D00 for an id
 *  below 1). */
int ORVASchedTaskRemove(long taskId);

/** The fields of a task. Texts are the record's own; they live as long as it. */
long ORVASchedTaskGetId(const ORVASchedTask* task);
const char* ORVASchedTaskGetApp(const ORVASchedTask* task);
const char* ORVASchedTaskGetAppName(const ORVASchedTask* task);
const char* ORVASchedTaskGetCommand(const ORVASchedTask* task);
/** 1 when the task is enabled, 0 when not, -1 for NULL. */
int ORVASchedTaskGetState(const ORVASchedTask* task);
/** The repeat code of the task (0 every day; other codes are the user interface's, kept with the task: the scheduler
 *  runs every task every day), -1 for NULL. */
int ORVASchedTaskGetRepeat(const ORVASchedTask* task);
/** The start date kept with the task, for the user interface: year, month (1 to 12) and day, or 0, 0, 0 when none
 *  was set. The scheduler runs a task from the day it is saved. Answers 0, or -1 for NULL. */
int ORVASchedTaskGetStartDate(const ORVASchedTask* task, int* pYear, int* pMonth, int* pDay);

int ORVASchedCTaskSetState(ORVASchedTask* task, int enabled);
int ORVASchedCTaskSetSimpleEditForm(ORVASchedTask* task, int value);
int ORVASchedCTaskSetCanEditName(ORVASchedTask* task, int value);
int ORVASchedCTaskSetCanEditOwner(ORVASchedTask* task, int value);
int ORVASchedCTaskSetCanRunAppSameTime(ORVASchedTask* task, int value);
int ORVASchedCTaskSetCanRunFromUI(ORVASchedTask* task, int value);
/** Whether the user interface lists the task. */
int ORVASchedCTaskSetListable(ORVASchedTask* task, int value);
/** Runs the task every that many hours (1 to 24) from hour 0 of the day. */
int ORVASchedCTaskSetRepeatHour(ORVASchedTask* task, int hours);
/** The minute of the hour at which it runs (0 to 59). */
int ORVASchedCTaskSetRunMin(ORVASchedTask* task, int minute);
/** The last hour of the day in which it runs (0 to 23). */
int ORVASchedCTaskSetLastWorkHour(ORVASchedTask* task, int hour);
int ORVASchedCTaskSetApp(ORVASchedTask* task, const char* app);
int ORVASchedCTaskSetAppName(ORVASchedTask* task, const char* appName);
/** The command line, run by the shell of root as cron runs it; it holds no line break. */
int ORVASchedCTaskSetCommand(ORVASchedTask* task, const char* command);
/** A repeat code of 0 or more. */
int ORVASchedCTaskSetRepeat(ORVASchedTask* task, int repeat);
/** A date of the calendar, year 1 to 9999. */
int ORVASchedCTaskSetStartDate(ORVASchedTask* task, int year, int month, int day);

ORVA_END_DECLS

#endif
