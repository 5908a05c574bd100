// Stand-ins for the functions of this service that are still being written.
#include <orva/platform/scheduler.h>
#include <orva/platform/system.h>

// Answers each call with a fixed value and neither reads nor changes an argument. Calls that give
// a number answer -1, apart from the last one, calls that give a task or a text answer a null
// pointer, and the two that free do nothing, as no list or task is handed out here to be freed. A
// caller therefore takes its failure path at the first listing, allocation, load or save. No state
// is kept, so the calls need no order.
int ORVASchedTaskListGet(ORVASchedTask**, ORVASchedTaskFilter) { return -1; }
ORVASchedTask* ORVASchedTaskNext(const ORVASchedTask*) { return nullptr; }
void ORVASchedTaskListFree(ORVASchedTask*) {}
ORVASchedTask* ORVASchedTaskAlloc(void) { return nullptr; }
void ORVASchedTaskFree(ORVASchedTask*) {}
int ORVASchedTaskLoad(long, ORVASchedTask*) { return -1; }
long ORVASchedTaskSave(ORVASchedTask*) { return -1; }
long ORVASchedTaskGetId(const ORVASchedTask*) { return -1; }
const char* ORVASchedTaskGetApp(const ORVASchedTask*) { return nullptr; }
const char* ORVASchedTaskGetAppName(const ORVASchedTask*) { return nullptr; }
const char* ORVASchedTaskGetCommand(const ORVASchedTask*) { return nullptr; }
int ORVASchedTaskGetState(const ORVASchedTask*) { return -1; }
int ORVASchedTaskGetRepeat(const ORVASchedTask*) { return -1; }
// The three results are left unset, so a caller may use them only after an answer of 0.
int ORVASchedTaskGetStartDate(const ORVASchedTask*, int*, int*, int*) { return -1; }
int ORVASchedCTaskSetState(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetSimpleEditForm(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetCanEditName(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetCanEditOwner(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetCanRunAppSameTime(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetCanRunFromUI(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetListable(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetRepeatHour(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetRunMin(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetLastWorkHour(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetApp(ORVASchedTask*, const char*) { return -1; }
int ORVASchedCTaskSetAppName(ORVASchedTask*, const char*) { return -1; }
int ORVASchedCTaskSetCommand(ORVASchedTask*, const char*) { return -1; }
int ORVASchedCTaskSetRepeat(ORVASchedTask*, int) { return -1; }
int ORVASchedCTaskSetStartDate(ORVASchedTask*, int, int, int) { return -1; }
// For starting a unit, service_manager.cpp uses 1 for done and 0 for not done.
int ORVACSystemdStartNoBlock(const char*) { return 0; }
