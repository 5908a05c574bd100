/** @file
 *  Hooks: programs that run before and after an operation.
 *
 *  The programs of an event are the executables in /usr/orva/hooks/<category>/<event>.d/ (the event without its
 *  category: "space/create" runs /usr/orva/hooks/space/create.d/), run in name order with the arguments in their
 *  environment as ORVA_HOOK_<NAME>=value, with ORVA_HOOK_EVENT and ORVA_HOOK_ACTION ("pre" or "post"). A missing
 *  folder is an event without programs, which succeeds. */
#ifndef ORVA_PLATFORM_HOOKS_H
#define ORVA_PLATFORM_HOOKS_H

#include <orva/platform/api.h>

ORVA_BEGIN_DECLS

/** An open hook: 0 when not opened. */
typedef uintptr_t OLIBPluginHandle;

/** Actions. */
enum OLIBPluginAction {
  OLIBPLUGIN_ACTION_PRE = 4,  /**< before the work */
  OLIBPLUGIN_ACTION_POST = 5, /**< after it */
};

/** Opens the hook of an event ("space", "space/create"). Answers 0 and sets *handle, or -1 (0x0D00, 0x0200). */
int OLIBPluginSDKInit(const char* category, const char* event, OLIBPluginHandle* handle);
/** 1 when the handle is open, else 0. */
int OLIBPluginHasInit(OLIBPluginHandle handle);
/** Sets a named argument. Answers 0, or -1 (0x0D00 bad name or handle). */
int OLIBPluginSetArg(OLIBPluginHandle handle, const char* name, const char* value);
/** Sets a named argument to a number. Answers 0, or -1. */
int OLIBPluginSetArgByInt(OLIBPluginHandle handle, const char* name, int value);
/** Whether the action waits for the programs (1) or leaves them running (0, the default). Answers 0, or -1. */
int OLIBPluginSetBlocking(OLIBPluginHandle handle, int blocking);
/** Runs the programs of an action. Answers 0 when there is none or every one succeeded (or was started, when not
 *  blocking), 1 when a program failed, -1 on an error of its own (0x0D00: a bad action or handle; 0x0C00: a program
 * could not be started). A disabled hook runs nothing and answers 0. */
int OLIBPluginActionEx(int action, OLIBPluginHandle handle);
/** Switches the hook off: later actions run nothing and answer 0. Answers 0, or -1. */
int OLIBPluginDisable(OLIBPluginHandle handle);
/** Closes the hook; 0 is allowed. */
void OLIBPluginExit(OLIBPluginHandle handle);

ORVA_END_DECLS

#endif
